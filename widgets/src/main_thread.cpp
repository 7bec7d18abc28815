/*
 * Passes actions to a replaceable poster, which decides where and when they run. The toolkit
 * poster queues them on the wxWidgets application, while QueuedPoster keeps them until RunPending
 * is called. A poster has to be installed before the first CallAfter, which otherwise throws.
 */
#include "widgets/main_thread.h"

#include <stdexcept>

#include <wx/app.h>

namespace Velbrook {
namespace MainThread {
namespace {

std::mutex& InstallMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Poster>& Installed()
{
    static std::shared_ptr<Poster> poster;
    return poster;
}

class ToolkitPoster final : public Poster {
public:
    void CallAfter(Action action) override
    {
        if (wxAppConsole* app = wxAppConsole::GetInstance())
            app->CallAfter(std::move(action));
    }
};

} // namespace

Poster::~Poster() = default;

std::shared_ptr<Poster> Install(std::shared_ptr<Poster> poster)
{
    std::lock_guard<std::mutex> lock(InstallMutex());
    std::shared_ptr<Poster> previous = std::move(Installed());
    Installed() = std::move(poster);
    return previous;
}

std::shared_ptr<Poster> Get()
{
    std::lock_guard<std::mutex> lock(InstallMutex());
    return Installed();
}

void CallAfter(Action action)
{
    // The copy keeps the poster alive if another one is installed meanwhile. The lock is already
    // released, so the poster may itself call Install or Get without deadlock.
    std::shared_ptr<Poster> poster = Get();
    if (!poster)
        throw std::logic_error("No main-thread poster installed");
    poster->CallAfter(std::move(action));
}

std::shared_ptr<Poster> MakeToolkitPoster()
{
    return std::make_shared<ToolkitPoster>();
}

void QueuedPoster::CallAfter(Action action)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_actions.push_back(std::move(action));
}

std::size_t QueuedPoster::RunPending()
{
    std::size_t count = 0;
    for (;;) {
        // Taken out under the lock but run without it, so an action may post another one, which
        // then runs and is counted in this same call.
        Action action;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_actions.empty())
                return count;
            action = std::move(m_actions.front());
            m_actions.pop_front();
        }
        action();
        ++count;
    }
}

std::size_t QueuedPoster::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_actions.size();
}

} // namespace MainThread
} // namespace Velbrook
