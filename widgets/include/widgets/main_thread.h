#pragma once
// The one way for other threads to reach the main (GUI) thread.
//
// Worker threads (the viewer's render runner, message-bus receivers, job
// threads) never touch windows. They copy what they need under their own
// lock, release it, and post an action with MainThread::CallAfter; the
// action runs later on the main thread, in the order posted.
//
// A poster is installed once per process. The program installs the toolkit
// poster (MakeToolkitPoster, backed by the application's CallAfter); tests
// install a QueuedPoster and run the queued actions themselves. Without an
// installed poster CallAfter throws std::logic_error: a post that would be
// lost silently is a programming error.
//
// Threads: CallAfter may be called from any thread; Install and Get are
// thread-safe. Actions run on the main thread (toolkit poster) or on the
// thread that calls RunPending (queued poster).

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace Velbrook {
namespace MainThread {

using Action = std::function<void()>;

class Poster {
public:
    virtual ~Poster();
    virtual void CallAfter(Action action) = 0;
};

// Installs the process-wide poster; answers the previous one.
std::shared_ptr<Poster> Install(std::shared_ptr<Poster> poster);
// The installed poster, or null.
std::shared_ptr<Poster> Get();
// Posts through the installed poster; std::logic_error when none.
void CallAfter(Action action);

// The toolkit's poster: the action is queued to the application object
// (wxTheApp->CallAfter) and runs at its next event dispatch. Actions posted
// while no application exists are dropped.
std::shared_ptr<Poster> MakeToolkitPoster();

// A poster that keeps actions until RunPending runs them (tests).
class QueuedPoster : public Poster {
public:
    void CallAfter(Action action) override;
    // Runs the actions queued so far (and those they queue); answers how many.
    std::size_t RunPending();
    std::size_t Pending() const;

private:
    mutable std::mutex m_mutex;
    std::deque<Action> m_actions;
};

} // namespace MainThread
} // namespace Velbrook
