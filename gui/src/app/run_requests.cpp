/*
 * Queues run requests and carries them out one at a time in the order they came, and words the
 * messages for those that failed or were never started. The queue has its own lock, but the busy
 * flag is outside it, so CarryOutNext has to stay on one thread.
 */
#include "gui/app/run_requests.h"

#include <utility>

#include <wx/intl.h>

namespace Velbrook {

void RunRequests::Add(const DesignInfo& info)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_waiting.push_back(info);
}

bool RunRequests::Take(DesignInfo& info)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_waiting.empty())
        return false;
    info = std::move(m_waiting.front());
    m_waiting.pop_front();
    return true;
}

bool RunRequests::Waiting() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return !m_waiting.empty();
}

bool RunRequests::CarryOutNext(const std::function<void(const DesignInfo&)>& carryOut)
{
    // Carrying out a request may show a message box, whose loop runs idle processing and comes
    // back here; the next request then stays queued.
    if (m_busy)
        return false;
    DesignInfo info;
    if (!Take(info))
        return false;
    // Clears the flag on every way out, also when carryOut throws; otherwise no later request
    // would run.
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(m_busy);
    carryOut(info);
    return true;
}

namespace {

// The translated text `format` with its one "%s" replaced by `what`, the
// bytes of `what` kept.
std::string FillIn(const wxString& format, const std::string& what)
{
    const std::string text = format.utf8_string();
    const std::size_t at = text.find("%s");
    // A translation that lost its "%s" still names the file, at the end.
    if (at == std::string::npos)
        return text + " " + what;
    return text.substr(0, at) + what + text.substr(at + 2);
}

std::string Subject(const DesignInfo& info)
{
    // A request without an image is known by its settings file.
    return info.image.empty() ? info.settings : info.image;
}

} // namespace

std::string RunRequestFailedText(const DesignInfo& info, const std::string& why)
{
    std::string text = FillIn(_("The run request to print \"%s\" failed"), Subject(info));
    if (!why.empty())
        text += ": " + why;
    return text;
}

std::string RunRequestNotCarriedOutText(const DesignInfo& info, NotCarriedOut why)
{
    return FillIn(why == NotCarriedOut::OnlyReport
                      ? _("The run request to print \"%s\" was not carried out: this start of the program shows "
                          "only a crash report, and then ends")
                      : _("The run request to print \"%s\" was not carried out: the program ended first"),
                  Subject(info));
}

} // namespace Velbrook
