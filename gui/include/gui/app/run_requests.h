#pragma once
// The run requests that wait to be carried out: the start's own command
// line, and those that second starts hand over. A second start whose
// request was taken has ended with success, so each request added is
// carried out once, in the order they came, and none replaces another.
// They are carried out one at a time: a request is never carried out from
// inside the carrying out of another one (a new design started there, which
// serves waiting requests, or the idle processing of a message box shown
// there); it waits for the next call.
//
// Threads: Add, Take and Waiting from any thread (the requests have their
// own mutex); CarryOutNext and Busy on the main thread.

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "gui/app/command_line.h"

namespace Velbrook {

class RunRequests {
public:
    // Adds a request behind those that wait.
    void Add(const DesignInfo& info);
    // Takes the first waiting request out; false when none waits.
    bool Take(DesignInfo& info);
    bool Waiting() const;
    // Takes the first waiting request and hands it to `carryOut`, unless a
    // request is being carried out already; false when none was handed.
    bool CarryOutNext(const std::function<void(const DesignInfo&)>& carryOut);
    // Whether a request is being carried out now.
    bool Busy() const { return m_busy; }

private:
    mutable std::mutex m_mutex;
    std::deque<DesignInfo> m_waiting;
    bool m_busy = false;
};

// What the running program tells the operator of a run request that it
// took but that did not print: the second start that handed it over ended
// with success as soon as it was taken, so nobody else hears of it. The
// picture the request names comes first, then why (`why`: the reason the
// submission gave). Bytes of the names that are not UTF-8 stay as they are
// (the text is shown with them replaced).
std::string RunRequestFailedText(const DesignInfo& info, const std::string& why);
// A request the program ends without carrying out: one handed to a start
// that shows only a crash report and then ends, or one still waiting when
// the program quits.
enum class NotCarriedOut { OnlyReport, Ended };
std::string RunRequestNotCarriedOutText(const DesignInfo& info, NotCarriedOut why);

} // namespace Velbrook
