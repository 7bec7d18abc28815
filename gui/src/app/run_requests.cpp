#include "gui/app/run_requests.h"

#include <utility>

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
    if (m_busy)
        return false;
    DesignInfo info;
    if (!Take(info))
        return false;
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(m_busy);
    carryOut(info);
    return true;
}

} // namespace Velbrook
