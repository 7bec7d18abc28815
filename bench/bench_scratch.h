// The benchmarks' folder for their made inputs.
#pragma once

#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

// A new folder below $TMPDIR (or /tmp), named by `pattern` ("%" stands for
// a random character), removed with all it holds at the end.
class BenchScratch {
public:
    explicit BenchScratch(const std::string& pattern)
    {
        const char* tmp = std::getenv("TMPDIR");
        m_path = boost::filesystem::path(tmp && *tmp ? tmp : "/tmp") / boost::filesystem::unique_path(pattern);
        boost::filesystem::create_directories(m_path);
    }
    ~BenchScratch()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(m_path, ec);
    }
    BenchScratch(const BenchScratch&) = delete;
    BenchScratch& operator=(const BenchScratch&) = delete;
    const boost::filesystem::path& Path() const { return m_path; }

private:
    boost::filesystem::path m_path;
};
