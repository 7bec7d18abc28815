// Helpers of the image tests: a temporary folder and a log collector.
#pragma once

#include "jobs/log_client.h"
#include "sanitizer_build.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ImageTest {

// A fresh folder below the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir()
    {
        m_path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("image-test-%%%%%%%%");
        boost::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(m_path, ec);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(File(name), std::ios::binary) << bytes;
        return File(name);
    }

private:
    boost::filesystem::path m_path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects the formatted lines logged on this thread while alive.
class LogCapture {
public:
    LogCapture()
    {
        m_client = std::make_shared<Velbrook::CVLFClient>();
        m_client->AddStandardFormatters();
        m_client->AddDestination(new Sink(this));
        m_client->AddRoute(Velbrook::CVLFRoute(Velbrook::RegisteredString<char>("all"), "",
                                               Velbrook::RegisteredString<char>("capture")));
        Velbrook::CVLFClient::PushClient(m_client);
    }
    ~LogCapture() { Velbrook::CVLFClient::PopClient(); }

    // Every line with its fields filled in.
    const std::vector<std::string>& Lines() const { return m_lines; }
    bool Contains(const std::string& text) const
    {
        for (const auto& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string all;
        for (const auto& line : m_lines)
            all += line + "\n";
        return all;
    }

private:
    class Sink : public Velbrook::CVLFDestination {
    public:
        explicit Sink(LogCapture* owner)
            : Velbrook::CVLFDestination(Velbrook::RegisteredString<char>("capture")), m_owner(owner) {}
        bool Log(Velbrook::CVLFClient*, const std::shared_ptr<const Velbrook::CVLFMessage>& message) override
        {
            std::string text = message->GetString(Velbrook::RegisteredString<char>("_Format"));
            // Fill "%[name]" from the record's fields.
            std::string out;
            for (std::size_t i = 0; i < text.size();) {
                if (text.compare(i, 2, "%[") == 0) {
                    std::size_t end = text.find(']', i);
                    if (end != std::string::npos) {
                        out += message->GetString(Velbrook::RegisteredString<char>(text.substr(i + 2, end - i - 2)));
                        i = end + 1;
                        continue;
                    }
                }
                out += text[i++];
            }
            m_owner->m_lines.push_back(out);
            return true;
        }

    private:
        LogCapture* m_owner;
    };

    std::shared_ptr<Velbrook::CVLFClient> m_client;
    std::vector<std::string> m_lines;
};

// The processor time the calling thread has used, in seconds: unlike the
// time on the clock, a busy machine does not lengthen it.
inline double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs `body` in a fresh child process (a GoogleTest death-test child that
// starts the test program anew) and checks there that it returns within
// `seconds` of processor time with a peak resident size below `megabytes`
// (in plain builds: a sanitizer's shadow memory fills the peak).  `body`
// runs the hostile case and returns false when the file was not refused;
// the child prints its time and peak, which show when the check fails.
inline void ExpectRefusedWithin(double seconds, long megabytes, const std::function<bool()>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const double start = ThreadCpuSeconds();
            const bool refused = body();
            const double took = ThreadCpuSeconds() - start;
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            const long peak = usage.ru_maxrss / 1024;
            std::fprintf(stderr, "refused %d, %.2f s, peak %ld MB\n", int(refused), took, peak);
            std::fflush(stderr);
            std::_Exit(refused && took <= seconds && (kSanitizedBuild || peak < megabytes) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace ImageTest
