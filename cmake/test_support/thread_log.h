#pragma once
// The log records made on the calling thread while a ThreadLog lives: it
// pushes a log client of its own, which keeps each record's message, and
// pops it at the end. For the tests of folders that log through jobs/.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/registered_string.h"
#include "jobs/log_client.h"

namespace TestLog {

class ThreadLog {
public:
    ThreadLog()
    {
        client_.AddDestination(new Sink(messages_));
        client_.AddRoute(Velbrook::CVLFRoute(Velbrook::RegisteredStringA("all"), "",
                                             Velbrook::RegisteredStringA("messages")));
        Velbrook::CVLFClient::PushClient(&client_);
    }
    ~ThreadLog() { Velbrook::CVLFClient::PopClient(); }
    ThreadLog(const ThreadLog&) = delete;
    ThreadLog& operator=(const ThreadLog&) = delete;

    // How many messages hold `text`.
    int Count(const std::string& text) const
    {
        return int(std::count_if(messages_.begin(), messages_.end(),
                                 [&](const std::string& m) { return m.find(text) != std::string::npos; }));
    }
    // Every message, a line each.
    std::string All() const
    {
        std::string all;
        for (const std::string& m : messages_)
            all += m + "\n";
        return all;
    }

private:
    class Sink : public Velbrook::CVLFDestination {
    public:
        explicit Sink(std::vector<std::string>& messages)
            : Velbrook::CVLFDestination(Velbrook::RegisteredStringA("messages")), messages_(messages)
        {
        }
        bool Log(Velbrook::CVLFClient*, const std::shared_ptr<const Velbrook::CVLFMessage>& message) override
        {
            messages_.push_back(message->GetString(Velbrook::RegisteredStringA("_Message")));
            return true;
        }

    private:
        std::vector<std::string>& messages_;
    };

    std::vector<std::string> messages_;   // outlives the client and its sink
    Velbrook::CVLFClient client_;
};

} // namespace TestLog
