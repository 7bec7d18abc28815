/*
 * An object of this class gives the thread a log client of its own for as long as it lives: the
 * constructor builds the client, gives it a sink and a route, and pushes it, and the destructor
 * pops it. The pop names no client, so objects on one thread have to end in the reverse order of
 * their creation. The sink appends each message's text to the owner's vector, and the queries read
 * it under the same mutex.
 */
#pragma once
// Collects the log lines of the calling thread for the back-end tests.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/log_client.h"
#include "jobs/log_record.h"

namespace Velbrook {
namespace Zentro {
namespace Testing {

// Collects what is logged on this thread while alive.
class LogLines {
public:
    LogLines()
    {
        m_client = std::make_shared<CVLFClient>();
        m_client->AddDestination(new Sink(this));
        // The last name here matches the one Sink passes to its base class.
        m_client->AddRoute(CVLFRoute(RegisteredString<char>("all"), "", RegisteredString<char>("lines")));
        CVLFClient::PushClient(m_client);
    }
    ~LogLines() { CVLFClient::PopClient(); }

    bool Contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::string all;
        for (const auto& line : m_lines)
            all += line + "\n";
        return all;
    }

private:
    class Sink : public CVLFDestination {
    public:
        explicit Sink(LogLines* owner) : CVLFDestination(RegisteredString<char>("lines")), m_owner(owner) {}
        bool Log(CVLFClient*, const std::shared_ptr<const CVLFMessage>& message) override
        {
            std::lock_guard<std::mutex> hold(m_owner->m_lock);
            m_owner->m_lines.push_back(std::string(message->GetString(VLFKey::Message())));
            return true;
        }

    private:
        // Not owned. The mutex makes LogLines neither copyable nor movable, so this address holds
        // for the owner's whole life.
        LogLines* m_owner;
    };

    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::shared_ptr<CVLFClient> m_client;
};

} // namespace Testing
} // namespace Zentro
} // namespace Velbrook
