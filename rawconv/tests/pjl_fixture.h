// Builds PJL raster jobs in memory and takes the converter's page-language
// output apart again, for the converter tests.
#pragma once

#include "quire/raster_format.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace RawConvTest {

using Bytes = std::string;

// Low byte first, whatever the host's order: 1000000 is 0x000F4240 and goes out as 40 42 0F 00.
inline void PutLE32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += char((v >> (8 * i)) & 0xff);
}

// The values go into the job text unchecked, so a test can ask for a negative width or an unknown
// mode.
struct JobSpec {
    std::string JobName = "job";
    int PrintMode = 2;
    int Direction = 0;
    int Width = 1000;   // as written; padded by the converter
    int Height = 500;
    int ColorNum = 8;
    int DotFamily = 2;
    int MainRes = 600;
    int SubRes = 600;
    int BitPerPixel = 2;
    int PrintWidth = 4318;
    int MediaWidth = 4064;
    int MediaHeight = 4980;
    int TotalLayer = 1;
    int CurrLayer = 1;
    int LayerType = 2;
    int ColorKeys = -1;        // number of COLOR keys written; -1: ColorNum
    int Mode = 0;              // compression mode sent with "M"; -1: no "M"
    std::vector<uint8_t> Thumbnail;
    bool WithHeaderKeys = true;

    // 1000 gives 1255 / 256 = 4, so 1024 pixels and 256 bytes a line. LineBytes counts four pixels
    // a byte whatever BitPerPixel says.
    int PaddedWidth() const { return (Width + 255) / 256 * 256; }
    int LineBytes() const { return PaddedWidth() / 4; }
};

// Planes[p] holds Height rows of LineBytes() bytes.
using Planes = std::vector<std::vector<uint8_t>>;

// The same spec and seed give the same planes, so a test can compare the output with what it sent.
// A line stays blank with the chance blankShare; otherwise one span gets a mix of runs and single
// bytes, to exercise both kinds of run-length code. Width must be at least 1, as the span's start
// is a remainder by used.
inline Planes MakePlanes(const JobSpec& spec, unsigned seed, double blankShare = 0.4)
{
    std::mt19937 rng(seed);
    size_t L = size_t(spec.LineBytes());
    // Only the first Width/4 bytes of a line carry pixels; the rest is the
    // padding, zero as the writer leaves it.
    size_t used = size_t(spec.Width + 3) / 4;
    Planes planes(size_t(spec.ColorNum), std::vector<uint8_t>(L * size_t(spec.Height), 0));
    std::uniform_real_distribution<double> share(0, 1);
    for (auto& plane : planes) {
        for (int r = 0; r < spec.Height; ++r) {
            if (share(rng) < blankShare)
                continue;
            uint8_t* line = plane.data() + size_t(r) * L;
            size_t start = rng() % used;
            // start is below used, so the divisor is at least 2. With used 64 and start 60, end
            // lies in 60 to 64; an end equal to start leaves the line blank after all.
            size_t end = start + rng() % (used - start + 1);
            for (size_t i = start; i < end;) {
                if (rng() % 3 == 0) {
                    size_t run = 1 + rng() % 200;
                    uint8_t v = uint8_t(rng());
                    for (size_t k = 0; k < run && i < end; ++k)
                        line[i++] = v;
                } else {
                    line[i++] = uint8_t(rng());
                }
            }
        }
    }
    return planes;
}

inline void SetLine(Bytes& b, const std::string& key, const std::string& value)
{
    b += "@PJL SET " + key + " = " + value + "\r\n";
}

// The ENTER LANGUAGE line has to stay last and keep its 27 bytes, since a test inserts a line
// before it by counting back from the end.
inline Bytes JobHead(const JobSpec& s)
{
    Bytes b = "\x1b%-12345X@PJL JOB\r\n";
    if (s.WithHeaderKeys) {
        SetLine(b, "JOBNAME", s.JobName);
        SetLine(b, "DATE", "2026-12-1608:00:00");
        SetLine(b, "PRINTWIDTH", std::to_string(s.PrintWidth));
        SetLine(b, "PRINTMODE", std::to_string(s.PrintMode));
        SetLine(b, "DIRECTION", std::to_string(s.Direction));
        SetLine(b, "WIDTH", std::to_string(s.Width));
        SetLine(b, "HEIGHT", std::to_string(s.Height));
        SetLine(b, "MEDIAWIDTH", std::to_string(s.MediaWidth));
        SetLine(b, "MEDIAHEIGHT", std::to_string(s.MediaHeight));
        SetLine(b, "MAINRES", std::to_string(s.MainRes));
        SetLine(b, "SUBRES", std::to_string(s.SubRes));
        SetLine(b, "BITPERPIXEL", std::to_string(s.BitPerPixel));
        SetLine(b, "COLORNUM", std::to_string(s.ColorNum));
        // ColorKeys 4 writes COLOR0 to COLOR3, each with its own index as the value. Fewer keys
        // than ColorNum leave colour entries unset.
        int keys = s.ColorKeys < 0 ? s.ColorNum : s.ColorKeys;
        for (int i = 0; i < keys; ++i)
            SetLine(b, "COLOR" + std::to_string(i), std::to_string(i));
        SetLine(b, "DOTFAMILY", std::to_string(s.DotFamily));
        SetLine(b, "TOTALLAYER", std::to_string(s.TotalLayer));
        SetLine(b, "CURRLAYER", std::to_string(s.CurrLayer));
        SetLine(b, "DRYTIME", "0");
        SetLine(b, "LAYERTYPE", std::to_string(s.LayerType));
    }
    b += "@PJL ENTER LANGUAGE = RTL\r\n";
    return b;
}

// ESC "E", the compression record, the thumbnail and ESC "*r0A".
inline Bytes RasterStart(const JobSpec& s)
{
    // The literal is split because a hex escape takes in all the hex digits after it: "\x1bE"
    // would be the single value 0x1BE, not ESC and E.
    Bytes b = "\x1b" "E";
    if (s.Mode >= 0) {
        b += "\x1b*b";
        PutLE32(b, uint32_t(s.Mode));
        b += "M";
    }
    if (!s.Thumbnail.empty()) {
        b += "\x1b*b";
        PutLE32(b, uint32_t(s.Thumbnail.size()));
        b += "T";
        b.append(s.Thumbnail.begin(), s.Thumbnail.end());
    }
    b += "\x1b*r0A";
    return b;
}

// The count is of the bytes sent, so for a run-length line it is the coded size. "W" marks the
// last plane and ends the row. data may be null when n is 0.
inline Bytes PlaneRecord(int plane, bool last, const uint8_t* data, size_t n)
{
    Bytes b = "\x1b*b";
    PutLE32(b, uint32_t(n));
    b += last ? 'W' : 'V';
    b += char(plane);
    if (n)
        b.append(reinterpret_cast<const char*>(data), n);
    return b;
}

// One row of every plane, coded as the job's compression mode says.
inline Bytes Row(const JobSpec& s, const Planes& planes, int r)
{
    Bytes b;
    size_t L = size_t(s.LineBytes());
    std::vector<uint8_t> code(Quire::PackBitsBound(L));
    for (int p = 0; p < s.ColorNum; ++p) {
        const uint8_t* line = planes[size_t(p)].data() + size_t(r) * L;
        // Zeros at the end of a line aren't sent, as the reader blanks what is missing: a 64-byte
        // line whose last nonzero byte is at index 9 goes out as 10 bytes. A blank line still gets
        // its empty record, because the last plane's "W" has to end the row.
        size_t last = L;
        while (last > 0 && line[last - 1] == 0)
            --last;
        bool lastPlane = p == s.ColorNum - 1;
        if (last == 0) {
            b += PlaneRecord(p, lastPlane, nullptr, 0);
        } else if (s.Mode == 1) {
            size_t n = Quire::PackBitsEncode(line, last, code.data());
            b += PlaneRecord(p, lastPlane, code.data(), n);
        } else {
            b += PlaneRecord(p, lastPlane, line, last);
        }
    }
    return b;
}

inline Bytes RasterEnd() { return "\x1b*rC\x1b%-12345X@PJL EOJ\r\n"; }

// Jobs built here can be put one behind the other in one input. planes must hold ColorNum planes
// of Height rows, as Row reads them by index.
inline Bytes BuildJob(const JobSpec& s, const Planes& planes)
{
    Bytes b = JobHead(s) + RasterStart(s);
    for (int r = 0; r < s.Height; ++r)
        b += Row(s, planes, r);
    return b + RasterEnd();
}

// One page-language job taken apart.
struct ParsedJob {
    std::vector<std::string> HeaderLines; // without CR LF, after the UEL
    std::vector<uint8_t> Thumbnail;
    std::vector<uint8_t> Preamble;
    std::vector<uint8_t> RasterHeader;
    std::vector<Quire::DecodedPage> Pages;
    std::vector<uint8_t> EndBlock;
    // Set when the closing PJL follows the end block. Look here as well as at error: output that
    // stops right after the pages leaves the error text unset.
    bool Trailer = false;
};

// Takes as many jobs as it can from out; a job without its trailer ends the
// parse (and is returned with Trailer false).
inline std::vector<ParsedJob> ParseOutput(const Bytes& out, std::string& error)
{
    std::vector<ParsedJob> jobs;
    size_t pos = 0;
    const std::string uel = "\x1b%-12345X";
    while (pos < out.size()) {
        ParsedJob job;
        if (out.compare(pos, 9, uel) != 0) {
            error = "no UEL at " + std::to_string(pos);
            return jobs;
        }
        pos += 9;
        for (;;) {
            size_t eol = out.find("\r\n", pos);
            if (eol == std::string::npos) {
                error = "header line without end";
                jobs.push_back(job);
                return jobs;
            }
            std::string line = out.substr(pos, eol - pos);
            pos = eol + 2;
            job.HeaderLines.push_back(line);
            // The prefix is 17 characters, and the byte count follows it. Stepping over that many
            // raw bytes keeps a CR LF inside the thumbnail from being taken for the end of a
            // header line.
            if (line.rfind("@PJL THUMBNAIL = ", 0) == 0) {
                size_t n = std::stoul(line.substr(17));
                job.Thumbnail.assign(out.begin() + long(pos), out.begin() + long(pos + n));
                pos += n;
            }
            if (line == "@PJL ENTER LANGUAGE = DUVR")
                break;
        }
        // 66 is the 14-byte preamble plus the 52-byte raster header.
        if (out.size() - pos < 66) {
            error = "raster header missing";
            jobs.push_back(job);
            return jobs;
        }
        job.Preamble.assign(out.begin() + long(pos), out.begin() + long(pos + 14));
        job.RasterHeader.assign(out.begin() + long(pos + 14), out.begin() + long(pos + 66));
        pos += 66;
        size_t used = 0;
        if (!Quire::DecodeRaster(reinterpret_cast<const uint8_t*>(out.data()) + pos, out.size() - pos, job.Pages,
                                 used, error)) {
            jobs.push_back(job);
            return jobs;
        }
        pos += used;
        if (out.size() - pos < 9) {
            jobs.push_back(job);
            return jobs;
        }
        job.EndBlock.assign(out.begin() + long(pos), out.begin() + long(pos + 9));
        pos += 9;
        if (out.compare(pos, 19, uel + "@PJL EOJ\r\n") == 0) {
            job.Trailer = true;
            pos += 19;
        }
        jobs.push_back(job);
        if (!job.Trailer)
            return jobs;
    }
    return jobs;
}

// The size test comes first because the subtraction would wrap for an output shorter than the
// trailer.
inline bool EndsWithTrailer(const Bytes& out)
{
    const std::string t = "\x1b%-12345X@PJL EOJ\r\n";
    return out.size() >= t.size() && out.compare(out.size() - t.size(), t.size(), t) == 0;
}

// C asks for a flush or a reposition between writing a stream and reading it. The rewind also
// makes the result the whole file, wherever the position stood.
inline Bytes ReadAll(std::FILE* f)
{
    Bytes b;
    std::fflush(f);
    std::rewind(f);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.append(buf, n);
    return b;
}

inline Bytes ReadFile(const std::string& path)
{
    Bytes b;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return b;
    b = ReadAll(f);
    std::fclose(f);
    return b;
}

// Binary mode keeps CR LF and zero bytes as they are; an existing file is replaced.
inline void WriteFile(const std::string& path, const Bytes& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

} // namespace RawConvTest
