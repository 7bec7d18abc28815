#pragma once
// Helpers of the configuration tests: a scratch folder per test, a test run
// again in a child process, and a small configuration class whose "file
// format" is a few text lines.

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "config/indexed_class.h"
#include "run_test_in_child.h"

namespace VelbrookTest {

namespace fs = boost::filesystem;

// A fresh folder below the temporary folder, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        m_path = fs::temp_directory_path() / fs::unique_path("velbrook-config-%%%%-%%%%-%%%%");
        fs::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        boost::system::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

inline void WriteText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file.string(), std::ios::binary);
    out << text;
}

inline std::string ReadText(const fs::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using TestChild::RunTestInChild;

// Test objects: data is accepted when its first line is "note"; a line
// "name=X" gives the parser's name, "key=X" the content key (X padded to 16
// bytes). Each N is a class of its own, so tests do not share registry state.
template <int N>
class Note : public Velbrook::IndexedClass<Note<N>> {
public:
    bool ParseData(std::string& name, const Velbrook::LoadOptions&) override
    {
        const Velbrook::Blob& blob = this->GetData();
        std::string text(blob.GetData() ? blob.GetData() : "", blob.GetSize());
        std::istringstream in(text);
        std::string line;
        if (!std::getline(in, line) || line != "note")
            return false;
        while (std::getline(in, line)) {
            if (line.compare(0, 5, "name=") == 0)
                name = line.substr(5);
            if (line.compare(0, 4, "key=") == 0) {
                m_key = line.substr(4);
                m_key.resize(16, '.');
            }
        }
        ++ParseCount();
        return true;
    }
    bool GetContentKey(unsigned char key[16]) const override
    {
        if (m_key.empty())
            return false;
        std::copy(m_key.begin(), m_key.end(), key);
        return true;
    }
    static int& ParseCount()
    {
        static int count = 0;
        return count;
    }

private:
    std::string m_key;
};

} // namespace VelbrookTest
