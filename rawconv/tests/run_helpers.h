// Runs the converter in process on byte strings, and gives tests a private
// folder for side files.
#pragma once

#include "pjl_fixture.h"
#include "rawconv/converter.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace RawConvTest {

struct RunResult {
    Bytes Output;
    std::string Messages;
    int Converted = 0;
};

inline RunResult Convert(const Bytes& input, Velbrook::RawConv::ConverterOptions options = {})
{
    RunResult result;
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    {
        Velbrook::RawConv::Converter converter(in, out, err, options);
        result.Converted = converter.Run();
    }
    result.Output = ReadAll(out);
    result.Messages = ReadAll(err);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return result;
}

// A fresh, empty folder under the system's temporary folder, removed with
// its files at the end of the test.
class TempFolder {
public:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrelconv-test-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        char* made = mkdtemp(buf.data());
        m_Path = made ? made : "";
    }
    ~TempFolder()
    {
        if (!m_Path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_Path, ec);
        }
    }
    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

} // namespace RawConvTest
