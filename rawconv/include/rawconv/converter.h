// Kestrelconv's reader: one job in PJL raster form at a time, converted to
// the page language (page_output.h).
#pragma once

#include "rawconv/job_settings.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Velbrook {
namespace RawConv {

// Default of ConverterOptions::PictureByteLimit (16 GiB), and the environment
// variable that sets it for the program (a number of bytes).
constexpr uint64_t kDefaultPictureByteLimit = uint64_t(16) << 30;
#define KESTRELCONV_PICTURE_LIMIT_ENV "KESTRELCONV_PICTURE_LIMIT"

// The eight pictures' size in bytes for a job (heads included).
uint64_t PictureBytes(const RawJobSettings& settings);

struct ConverterOptions {
    bool Log = false;      // keep the raw input of each job in a log file
    bool Pictures = false; // dump each plane as a greyscale BMP picture
    // Folder of the log and picture files; empty means the current folder.
    std::string SideFileFolder;
    // Largest size of one job's eight pictures together, in bytes: a job
    // whose pictures would be larger is refused before anything is written.
    uint64_t PictureByteLimit = kDefaultPictureByteLimit;
};

class Converter {
public:
    // Reads jobs from in, writes the page language to out and messages to
    // err. The streams stay open and owned by the caller.
    Converter(std::FILE* in, std::FILE* out, std::FILE* err, ConverterOptions options = {});
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Reads one job and writes its page-language job. False when the job
    // failed; the input then stays where reading stopped.
    bool ConvertJob();
    // The job loop: converts jobs until the input ends. Returns the number
    // of jobs converted.
    int Run();
    bool InputAtEnd() const;

    const RawJobSettings& Settings() const { return m_Settings; }

private:
    bool ReadJob();
    size_t ReadRaw(void* buffer, size_t count);
    bool ReadByte(uint8_t& byte);
    bool FindUniversalExit();
    bool ReadPjlHeader();
    // Reads the rest of a line (at most 1023 bytes, with its line end).
    bool ReadLine(std::string& line);
    bool Fail(const char* message);
    std::string SidePath(const std::string& name) const;
    void OpenLog();
    void CloseLog(bool success);

    std::FILE* m_In;
    std::FILE* m_Out;
    std::FILE* m_Err;
    ConverterOptions m_Options;
    RawJobSettings m_Settings;

    std::FILE* m_Log = nullptr;
    std::string m_LogPath;
    std::string m_LogStamp;
};

} // namespace RawConv
} // namespace Velbrook
