#include "rawconv/converter.h"
#include "rawconv/page_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace Velbrook {
namespace RawConv {

namespace {

const uint8_t kUel[9] = {0x1b, '%', '-', '1', '2', '3', '4', '5', 'X'};
constexpr int32_t kMaxThumbnailBytes = 64 * 1024 * 1024;

int32_t LittleEndian32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

void PutLE16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The per-plane greyscale pictures of one job: eight 8-bit BMP files whose
// lines are appended as they are read (two bits per pixel become 0, 85, 170
// or 255; the palette shows 0 as white). A picture is left only whole: a job
// that succeeds fills every picture up to the height its head gives (planes
// the job does not use are blank), and the pictures of a job that fails are
// removed, so that no file's head claims pixels the file does not hold.
class PlanePictures {
public:
    ~PlanePictures() { Discard(); }

    void Open(const RawJobSettings& s, const std::string& prefix)
    {
        m_Width = uint32_t(s.Width);
        m_Pixels.assign(m_Width, 0);
        uint8_t head[1078] = {};
        head[0] = 'B';
        head[1] = 'M';
        uint64_t size = uint64_t(uint32_t(s.Width)) * uint64_t(uint32_t(s.Height)) + 1078;
        PutLE32(head + 2, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size));
        PutLE32(head + 10, 1078);
        PutLE32(head + 14, 40);
        PutLE32(head + 18, uint32_t(s.Width));
        PutLE32(head + 22, uint32_t(s.Height));
        PutLE16(head + 26, 1);
        PutLE16(head + 28, 8);
        PutLE32(head + 38, uint32_t(s.MainRes * 10000u / 254u));
        PutLE32(head + 42, uint32_t(s.SubRes * 10000u / 254u));
        PutLE32(head + 46, 256);
        for (int i = 0; i < 256; ++i) {
            uint8_t v = uint8_t(255 - i);
            head[54 + 4 * i] = v;
            head[55 + 4 * i] = v;
            head[56 + 4 * i] = v;
        }
        m_Height = uint32_t(s.Height);
        for (int p = 0; p < 8; ++p) {
            m_Lines[p] = 0;
            m_Names[p] = prefix + "_" + std::to_string(p) + ".bmp";
            m_Files[p] = std::fopen(m_Names[p].c_str(), "wb");
            if (m_Files[p])
                std::fwrite(head, 1, sizeof head, m_Files[p]);
        }
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 4; ++k)
                m_Expand[b][k] = uint8_t(((b >> (6 - 2 * k)) & 3) * 85);
    }

    // Appends one plane line of width / 4 bytes; null appends a blank line.
    void Append(int plane, const uint8_t* line)
    {
        if (plane < 0 || plane >= 8 || !m_Files[plane])
            return;
        if (line) {
            for (uint32_t i = 0; i < m_Width / 4; ++i)
                std::memcpy(&m_Pixels[4 * size_t(i)], m_Expand[line[i]], 4);
        } else {
            std::memset(m_Pixels.data(), 0, m_Pixels.size());
        }
        std::fwrite(m_Pixels.data(), 1, m_Pixels.size(), m_Files[plane]);
        ++m_Lines[plane];
    }

    // Ends the pictures of a job that succeeded: every picture that got
    // fewer lines than HEIGHT (all of a plane the job does not use) is filled
    // up with blank lines, so that it holds as many lines as its head says.
    // A picture that could not be written whole is removed.
    void Finish()
    {
        std::memset(m_Pixels.data(), 0, m_Pixels.size());
        for (int p = 0; p < 8; ++p) {
            if (!m_Files[p])
                continue;
            for (; m_Lines[p] < m_Height; ++m_Lines[p])
                if (std::fwrite(m_Pixels.data(), 1, m_Pixels.size(), m_Files[p]) != m_Pixels.size())
                    break;
            const bool whole = m_Lines[p] >= m_Height && !std::ferror(m_Files[p]);
            if (std::fclose(m_Files[p]) != 0 || !whole)
                std::remove(m_Names[p].c_str());
            m_Files[p] = nullptr;
        }
    }

    // Removes the pictures of a job that failed.
    void Discard()
    {
        for (int p = 0; p < 8; ++p) {
            if (!m_Files[p])
                continue;
            std::fclose(m_Files[p]);
            m_Files[p] = nullptr;
            std::remove(m_Names[p].c_str());
        }
    }

private:
    std::FILE* m_Files[8] = {};
    std::string m_Names[8];
    uint32_t m_Lines[8] = {};
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    std::vector<uint8_t> m_Pixels;
    uint8_t m_Expand[256][4] = {};
};

} // namespace

uint64_t PictureBytes(const RawJobSettings& s)
{
    uint64_t width = s.Width > 0 ? uint64_t(s.Width) : 0;
    uint64_t height = s.Height > 0 ? uint64_t(s.Height) : 0;
    return 8 * (1078 + width * height);
}

Converter::Converter(std::FILE* in, std::FILE* out, std::FILE* err, ConverterOptions options)
    : m_In(in), m_Out(out), m_Err(err), m_Options(std::move(options))
{
}

Converter::~Converter()
{
    if (m_Log)
        std::fclose(m_Log);
}

bool Converter::InputAtEnd() const
{
    return std::feof(m_In) || std::ferror(m_In);
}

int Converter::Run()
{
    int converted = 0;
    do {
        if (ConvertJob())
            ++converted;
    } while (!InputAtEnd());
    return converted;
}

size_t Converter::ReadRaw(void* buffer, size_t count)
{
    size_t got = std::fread(buffer, 1, count, m_In);
    if (m_Log && got)
        std::fwrite(buffer, 1, got, m_Log);
    return got;
}

bool Converter::ReadByte(uint8_t& byte)
{
    return ReadRaw(&byte, 1) == 1;
}

bool Converter::Fail(const char* message)
{
    std::fputs(message, m_Err);
    std::fflush(m_Err);
    return false;
}

std::string Converter::SidePath(const std::string& name) const
{
    if (m_Options.SideFileFolder.empty())
        return name;
    std::string path = m_Options.SideFileFolder;
    if (path.back() != '/')
        path += '/';
    return path + name;
}

void Converter::OpenLog()
{
    if (!m_Options.Log)
        return;
    if (m_Log) {
        std::fclose(m_Log);
        m_Log = nullptr;
    }
    std::time_t now = std::time(nullptr);
    std::tm utc = {};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    m_LogStamp = stamp;
    m_LogPath = SidePath("Kestrelconv_LOG_" + m_LogStamp + ".log");
    m_Log = std::fopen(m_LogPath.c_str(), "wb");
}

void Converter::CloseLog(bool success)
{
    if (!m_Log)
        return;
    std::fclose(m_Log);
    m_Log = nullptr;
    if (success) {
        std::string renamed = SidePath(SafeFileComponent(m_Settings.JobName) + "_RAW_" + m_LogStamp + ".log");
        std::rename(m_LogPath.c_str(), renamed.c_str());
    }
}

bool Converter::ConvertJob()
{
    OpenLog();
    m_Settings.ResetForJob();
    bool ok = ReadJob();
    CloseLog(ok);
    return ok;
}

bool Converter::FindUniversalExit()
{
    // After a broken job the next UEL need not be aligned with what was read
    // so far, so the window slides byte by byte until it holds one.
    uint8_t window[9];
    if (ReadRaw(window, 9) != 9)
        return false;
    while (std::memcmp(window, kUel, 9) != 0) {
        std::memmove(window, window + 1, 8);
        if (!ReadByte(window[8]))
            return false;
    }
    return true;
}

bool Converter::ReadLine(std::string& line)
{
    line.clear();
    while (line.size() < 1023) {
        uint8_t c;
        if (!ReadByte(c))
            return false;
        line += char(c);
        if (c == '\n')
            break;
    }
    return true;
}

bool Converter::ReadPjlHeader()
{
    std::string line;
    for (;;) {
        uint8_t c = 0;
        do {
            if (!ReadByte(c))
                return false;
        } while (c != '@');
        char word[4];
        if (ReadRaw(word, 4) != 4 || std::memcmp(word, "PJL ", 4) != 0)
            return false;
        if (ReadRaw(word, 4) != 4)
            return false;
        if (std::memcmp(word, "SET ", 4) == 0) {
            if (!ReadLine(line))
                return false;
            m_Settings.ApplySetLine(line.data(), line.size());
        } else if (std::memcmp(word, "ENTE", 4) == 0) {
            return ReadLine(line);
        }
    }
}

bool Converter::ReadJob()
{
    if (!FindUniversalExit())
        return false;
    if (!ReadPjlHeader())
        return false;
    m_Settings.PadWidth();
    if (!CheckJobSettings(m_Settings, m_Err))
        return false;

    const RawJobSettings& s = m_Settings;
    const uint32_t lineBytes = s.LineBytes();
    const int colors = s.ColorNum;
    const uint32_t height = uint32_t(s.Height);

    PlanePictures pictures;
    if (m_Options.Pictures) {
        uint64_t pictureBytes = PictureBytes(s);
        if (pictureBytes > m_Options.PictureByteLimit) {
            char message[160];
            std::snprintf(message, sizeof message, "Out of range : Pictures of %llu bytes exceed the limit of %llu",
                          static_cast<unsigned long long>(pictureBytes),
                          static_cast<unsigned long long>(m_Options.PictureByteLimit));
            return Fail(message);
        }
        pictures.Open(s, SidePath(SafeFileComponent(s.JobName)));
    }

    ConversionContext context(s, m_Out, m_Err);
    if (!context.SetupConversion())
        return false;
    const size_t rowBytes = size_t(colors) * lineBytes;

    uint8_t reset[2];
    if (ReadRaw(reset, 2) != 2 || reset[0] != 0x1b || reset[1] != 'E')
        return false;

    int32_t mode = 0;
    std::vector<uint8_t> thumbnail;
    std::vector<uint8_t> source;
    // Rows past HEIGHT are read into this line and dropped.
    std::vector<uint8_t> dropped;
    uint32_t rowCount = 0;
    uint32_t bandNumber = 0;
    // The slot the current band's lines are stored in, in place.
    uint8_t* band = context.SlotFor(bandNumber);
    unsigned planesSent = 0;
    bool headerWritten = false;
    bool end = false;
    char message[160];

    while (!end) {
        uint8_t cmd[3];
        if (ReadRaw(cmd, 3) != 3)
            return Fail("RTL command - Too short.");
        if (cmd[0] == 0x1b && cmd[1] == '*' && cmd[2] == 'b') {
            uint8_t size[4];
            if (ReadRaw(size, 4) != 4)
                return Fail("*b size - Too short.");
            int32_t n = LittleEndian32(size);
            uint8_t letter;
            if (!ReadByte(letter))
                return Fail("*b command - Too short.");
            if (letter == 'M') {
                if (n != 0 && n != 1) {
                    std::snprintf(message, sizeof message, "Unknown compression mode : %d", int(n));
                    return Fail(message);
                }
                mode = n;
            } else if (letter == 'T') {
                if (n < 0 || n > kMaxThumbnailBytes)
                    return Fail("*bT size - Out of range.");
                // Read in pieces, so that a lying count cannot claim memory
                // the input does not back.
                thumbnail.clear();
                size_t left = size_t(n);
                while (left) {
                    size_t piece = left < 65536 ? left : 65536;
                    size_t at = thumbnail.size();
                    thumbnail.resize(at + piece);
                    if (ReadRaw(thumbnail.data() + at, piece) != piece)
                        return Fail("Thumbnail data - Too short.");
                    left -= piece;
                }
            } else if (letter == 'V' || letter == 'W') {
                uint8_t plane;
                if (!ReadByte(plane))
                    return Fail("*bV, *bW command - Too short.");
                if (plane >= colors) {
                    std::snprintf(message, sizeof message, "Out of range : Plane Number %d", int(plane));
                    return Fail(message);
                }
                if (!headerWritten)
                    return Fail("Raster data before *r0A.");
                // A row past HEIGHT is read like any other (so that reading
                // stays in step with the input) and then dropped.
                const bool keep = rowCount < height;
                uint8_t* line;
                if (keep) {
                    line = band + size_t(rowCount % kBandLines) * rowBytes + size_t(plane) * lineBytes;
                } else {
                    dropped.resize(lineBytes);
                    line = dropped.data();
                }
                if (n < 0)
                    return Fail("Line data - Too long.");
                if (n == 0) {
                    if (keep)
                        std::memset(line, 0, lineBytes);
                } else if (mode == 0) {
                    if (uint32_t(n) > lineBytes)
                        return Fail("Line data - Too long.");
                    if (ReadRaw(line, size_t(n)) != size_t(n))
                        return Fail("Line data - Too short.");
                    std::memset(line + n, 0, lineBytes - uint32_t(n));
                } else {
                    // A valid code for one line is at most twice its length.
                    if (uint64_t(n) > 2 * uint64_t(lineBytes))
                        return Fail("Line data - Too long.");
                    source.resize(size_t(n));
                    if (ReadRaw(source.data(), size_t(n)) != size_t(n))
                        return Fail("Line data - Too short.");
                    long produced = DecodeRunLength(line, lineBytes, source.data(), size_t(n));
                    if (produced == kRunLengthOverflow)
                        return Fail("Run-length data - Too long.");
                    if (produced < 0)
                        return Fail("Run-length data - Too short.");
                    std::memset(line + produced, 0, lineBytes - size_t(produced));
                }
                if (m_Options.Pictures && keep)
                    pictures.Append(plane, n == 0 ? nullptr : line);
                planesSent |= 1u << plane;

                if (letter == 'W') {
                    if (keep) {
                        // Planes the row left out are blank, not the band before.
                        for (int q = 0; q < colors; ++q) {
                            if (planesSent & (1u << q))
                                continue;
                            std::memset(band + size_t(rowCount % kBandLines) * rowBytes + size_t(q) * lineBytes, 0,
                                        lineBytes);
                            if (m_Options.Pictures)
                                pictures.Append(q, nullptr);
                        }
                    }
                    planesSent = 0;
                    ++rowCount;
                    if (keep) {
                        bool submitted = false;
                        if (rowCount % kBandLines == 0) {
                            context.SubmitBand(band, context.BandSize(), bandNumber);
                            if (++bandNumber == context.SlotCount())
                                bandNumber = 0;
                            band = context.SlotFor(bandNumber);
                            submitted = true;
                        }
                        if (rowCount == height && !submitted) {
                            context.SubmitBand(band, context.BandSize(), bandNumber);
                            ++bandNumber;
                            band = context.SlotFor(bandNumber);
                        }
                    }
                }
            }
        } else if (cmd[0] == 0x1b && cmd[1] == '*' && cmd[2] == 'r') {
            uint8_t c;
            if (!ReadByte(c))
                return Fail("*r command - Too short.");
            if (c == '0') {
                uint8_t a;
                if (!ReadByte(a))
                    return Fail("*r command - Too short.");
                if (a != 'A' || headerWritten)
                    return Fail("*r0A command Error");
                context.WritePageHeader(thumbnail);
                context.WriteRasterPreamble();
                context.WriteRasterHeader();
                thumbnail.clear();
                headerWritten = true;
            } else if (c == 'C') {
                end = true;
            }
        }
    }

    if (rowCount != height) {
        // Reported, but the page is still finished: the printer's host may
        // rely on getting it. Rows past HEIGHT were dropped; rows that never
        // came are blank.
        std::fprintf(m_Err, "Line count ERROR : @PJL SET HEIGHT=%d, Actual Line Count : %u\n", int(s.Height),
                     rowCount);
        std::fflush(m_Err);
        if (rowCount < height && rowCount % kBandLines != 0) {
            // The rows of the last, partial band that did come are printed
            // too; the rest of that band is blank.
            uint32_t first = rowCount % kBandLines;
            uint32_t last = std::min<uint32_t>(kBandLines, first + (height - rowCount));
            std::memset(band + size_t(first) * rowBytes, 0, size_t(last - first) * rowBytes);
            context.SubmitBand(band, context.BandSize(), bandNumber);
            ++bandNumber;
        }
    }
    context.FinishJob(bandNumber);
    if (m_Options.Pictures)
        pictures.Finish();
    if (std::fflush(m_Out) != 0 || !context.OutputGood() || std::ferror(m_Out)) {
        std::snprintf(message, sizeof message, "Output write error (%d)", errno);
        return Fail(message);
    }
    return true;
}

} // namespace RawConv
} // namespace Velbrook
