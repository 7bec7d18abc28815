// The PGM dump back-end.
#include "printers/pgm_backend.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <new>
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem.hpp>

#include "backends/backend_private.h"
#include "backends/layer_file_scan.h"
#include "core/private_temp_folder.h"
#include "core/progress.h"
#include "core/serialization.h"
#include "jobs/log_client.h"

namespace Velbrook {
namespace Zentro {

namespace fs = boost::filesystem;
using Backend::LogLine;

namespace {

// Replaces each character other than letters, digits, "-" and "_" by "_", so "Light Cyan/2" gives
// "Light_Cyan_2" and no path separator reaches the file name; an empty name gives "_". The cast
// matters: isalnum is undefined for a negative char.
std::string SafeName(const std::string& name)
{
    std::string out;
    for (char c : name)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return out.empty() ? std::string("_") : out;
}

} // namespace

PBMPrinter::PBMPrinter() : ZentroPrinter("PBM file printer", "PBM file printer", "PBM", kCode, kFile, "") {}

PBMPrinter::PBMPrinter(const std::string& id, const std::string& name, const std::string& type)
    : ZentroPrinter(id, name, type, kCode, kFile, "")
{
}

PBMPrinter::~PBMPrinter() = default;

// Base "job", index 2, colour "Light Cyan" and 4 bits give "job_img2_Light_Cyan.pgm"; only 1-bit
// layers take the .pbm ending, to match the P4 header that WriteImages writes for them.
std::string PBMPrinter::ImageName(const std::string& base, int32_t index, const std::string& colour, uint32_t bits)
{
    return base + "_img" + std::to_string(index) + "_" + SafeName(colour) + (bits == 1 ? ".pbm" : ".pgm");
}

// Forgets the file and records of an earlier job, so SendLayer refuses every index until
// OpenLayerFile has run again.
int32_t PBMPrinter::Attach(const std::shared_ptr<Progress::Worker>&)
{
    m_stream.reset();
    m_path.clear();
    m_narrowPath.clear();
    mStatus = 0;
    m_layer = 0;
    m_layers.clear();
    return 0;
}

// There is no device to ask, so the answer is ready with a UTC time. Asking also clears the stored
// result of an earlier failure.
int32_t PBMPrinter::GetStatus(PrinterStatus& status)
{
    status.Code = m_code;
    status.Type = m_Type;
    status.State = PrinterStatus::kReady;
    status.Time = boost::posix_time::second_clock::universal_time();
    mStatus = 0;
    return 0;
}

// WriteImages reads the output path from these options, so they must be set before the first
// SendLayer.
int32_t PBMPrinter::Connect(const PrinterJobOptions& options)
{
    m_options = options;
    return mStatus;
}

int32_t PBMPrinter::Log(const std::string& text)
{
    LogLine(6, text);
    return mStatus;
}

int32_t PBMPrinter::OpenLayerFile(const std::wstring& path)
{
    m_path = path;
    m_narrowPath = SerializationHelper::NarrowPath(path);
    // Only this file's images: a job's second layer file must not send the
    // first one's again.
    m_layers.clear();
    m_stream = std::make_unique<std::ifstream>(m_narrowPath, std::ios::binary);
    if (!*m_stream) {
        // errno is taken first, because building and logging the message may change it.
        const int error = errno;
        LogLine(3, "Error: File " + m_narrowPath + " failed to open: " + std::strerror(error));
        m_stream.reset();
        mStatus = 2;
        return 2;
    }
    boost::system::error_code ec;
    const std::uint64_t size = fs::file_size(m_narrowPath, ec);
    bool global = false;
    // On an error file_size answers the largest value, which any header would fit into; 0 is
    // passed instead.
    const int32_t result = ScanLayerFile(*m_stream, ec ? 0 : size, m_narrowPath, m_layers, global, LogLine);
    // Only a failure is stored: a good scan leaves an earlier error in mStatus, and that is what
    // the call then returns.
    if (result != 0)
        mStatus = result;
    return mStatus;
}

// The records stay readable, but without the stream SendLayer answers 1.
int32_t PBMPrinter::CloseLayerFile()
{
    m_stream.reset();
    return mStatus;
}

int32_t PBMPrinter::SendLayer(int32_t index, const std::shared_ptr<Progress::Worker>& worker)
{
    const std::string sub = " subimage " + std::to_string(index);
    const LayerRecord* record = Layer(index);
    if (!m_stream || !record) {
        LogLine(3, "Error: Request to print invalid image for " + m_narrowPath + sub);
        mStatus = 1;
        return 1;
    }
    LogLine(6, "Sending Data for " + m_narrowPath + sub);
    m_layer = index;
    const LayerRecord r = *record;
    const uint64_t b = r.BitsPerPixel;
    // WriteImages relies on this range: it divides by the bits, divides by the whole dots per byte
    // (0 above 8 bits) and stores each dot in one char.
    if (b < 1 || b > 8) {
        LogLine(3, "Error: " + m_narrowPath + sub + " has " + std::to_string(b) +
                       " bits per pixel; only layers of 1 to 8 bits can be written");
        mStatus = 2;
        return 2;
    }
    std::string why;
    // The buffers in WriteImages are sized from the record's own numbers, so these must agree with
    // the file's data before anything is allocated.
    if (!LayerDataChecked(r, why)) {
        LogLine(3, "Error: " + m_narrowPath + sub + " cannot be written: " + why);
        mStatus = 2;
        return 2;
    }
    try {
        return WriteImages(index, r, worker);
    } catch (const std::bad_alloc&) {
        // A vector asked for more than it can ever hold throws length_error, not bad_alloc; both
        // end as status 2 instead of leaving the back-end as an exception.
        LogLine(3, "Error: " + m_narrowPath + sub + " cannot be written: not enough memory");
    } catch (const std::length_error&) {
        LogLine(3, "Error: " + m_narrowPath + sub + " cannot be written: not enough memory");
    }
    mStatus = 2;
    return 2;
}

// Writes one image per colour. The data holds line after line, each with one row per colour in the
// order of Colors. Expects a record that passed the checks in SendLayer and an open m_stream.
int32_t PBMPrinter::WriteImages(int32_t index, const LayerRecord& r, const std::shared_ptr<Progress::Worker>& worker)
{
    const std::string sub = " subimage " + std::to_string(index);
    const uint64_t w = r.HDots, h = r.VDots, b = r.BitsPerPixel, n = r.Colors.size();
    // Rows are padded to whole bytes: 10 dots of 3 bits are 30 bits, so (30 + 7) / 8 = 4 bytes.
    const uint64_t rowBytes = (b * w + 7) / 8;
    fs::path folder;
    std::string base;
    const std::string finalPath = SerializationHelper::NarrowPath(m_options.FinalOutputPath);
    // With a final path of "out/job.pgm" the images go to "out" with the base "job"; without one
    // they go to a private temporary folder and are named after the layer file.
    if (!finalPath.empty()) {
        base = fs::path(finalPath).stem().string();
        folder = fs::path(finalPath).parent_path();
    } else {
        base = fs::path(m_narrowPath).stem().string();
        std::string why;
        folder = PrivateTemporaryFolder("tintora-pgm", &why);
        if (folder.empty()) {
            LogLine(3, "Failed to create the folder for the images: " + why);
            mStatus = 2;
            return 2;
        }
    }
    const std::string layerName = fs::path(m_narrowPath).filename().string();
    const unsigned maxval = (1u << b) - 1;
    const unsigned perByte = static_cast<unsigned>(8 / b);
    // Rows hold the dots at b bits each, the first in the highest bits. When
    // b divides 8 each byte holds p = 8 / b whole dots: a row decodes one
    // table entry per byte. Other widths (3, 5, 6, 7 bits) have dots that
    // cross bytes; they are read by their bit offset (the p-dots-per-byte
    // reading would run past the row).
    const bool whole = 8 % b == 0;
    std::vector<std::array<char, 8>> levels(b == 1 || !whole ? 0 : 256);
    // Entry v holds the dots of byte v, highest bits first. With 2 bits, v = 180 (10110100) is
    // shifted by 6, 4, 2 and 0 and gives 2, 3, 1, 0.
    for (std::size_t v = 0; v < levels.size(); ++v)
        for (unsigned k = 0; k < perByte; ++k)
            levels[v][k] = static_cast<char>((v >> ((8 - b) - k * b)) & maxval);
    // The scan checked rows x colours x row bytes against the file size; a
    // layer without rows or colours holds nothing in memory, whatever width
    // it claims. A row is read with the other colours' rows up to the same
    // colour of the next line, so the file is read in order without seeking.
    const bool hasRows = h > 0 && n > 0;
    const uint64_t lineBytes = hasRows ? rowBytes * n : 0;
    const uint64_t usedBytes = b == 1 ? 0 : (w + perByte - 1) / perByte;   // bytes holding the w dots
    // The extra byte is for the bit-offset reading, which also looks at the byte after a dot's
    // first one. With 8 dots of 3 bits and one colour, the last dot starts in byte 2 of 3 and byte
    // 3 is touched.
    std::vector<char> line(static_cast<std::size_t>(hasRows ? lineBytes + 1 : 0));
    // The table copy writes 8 bytes each time but advances by perByte only, so the last copy can
    // run up to 7 bytes past the decoded dots; the 8 spare bytes take that.
    std::vector<char> dots(static_cast<std::size_t>(hasRows && b != 1 ? std::max(usedBytes * perByte + 8, w) : 0));
    for (uint64_t c = 0; c < n; ++c) {
        // With 4 colours and rows of 100 bytes, colour 2 starts 200 bytes into the data and its
        // next row follows 400 bytes later.
        const uint64_t offset = r.DataStart + c * rowBytes;
        // A fail bit left by an earlier read would make the seek fail as well.
        m_stream->clear();
        m_stream->seekg(static_cast<std::streamoff>(offset));
        if (!*m_stream) {
            LogLine(3, "Error: Read of " + m_narrowPath + sub + " at offset " + std::to_string(offset) + " Failed");
            mStatus = 2;
            return 2;
        }
        const fs::path out = folder / ImageName(base, index, r.Colors[c], static_cast<uint32_t>(b));
        boost::system::error_code ec;
        // The error code is not looked at here: a folder that could not be made shows when the
        // file does not open.
        fs::create_directories(out.parent_path(), ec);
        std::ofstream file(out.string(), std::ios::binary | std::ios::trunc);
        if (!file) {
            LogLine(3, "Failed to create " + out.string());
            mStatus = 2;
            return 2;
        }
        file << (b == 1 ? "P4" : "P5") << "\n# Channel " << r.Colors[c] << " for image " << layerName << "\n"
             << w << " " << h;
        // The P4 header has no maximum value; P5 needs one, such as 15 for 4 bits.
        if (b != 1)
            file << " " << maxval;
        file << "\n";
        for (uint64_t y = 0; y < h; ++y) {
            // This colour's row, then (but after the last line) the rows
            // up to its next one.
            const uint64_t take = y + 1 < h ? lineBytes : rowBytes;
            // Reading a full line after the last row would, for every colour but the first, run
            // past the layer's data and perhaps the end of the file.
            if (!m_stream->read(line.data(), static_cast<std::streamsize>(take))) {
                const bool rowRead = static_cast<uint64_t>(m_stream->gcount()) >= rowBytes;
                LogLine(3, rowRead ? "Error: Seek of " + m_narrowPath + sub + " for offset " +
                                         std::to_string(rowBytes * (n - 1)) + " Failed"
                                   : "Error: Read of " + m_narrowPath + sub + " at offset " +
                                         std::to_string(offset + y * lineBytes) + " Failed");
                // The incomplete image is closed and then removed, as some platforms refuse to
                // delete an open file. Images of colours already written stay.
                file.close();
                fs::remove(out, ec);
                mStatus = 2;
                return 2;
            }
            if (b == 1) {
                file.write(line.data(), static_cast<std::streamsize>(rowBytes));
            } else if (whole) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
                char* to = dots.data();
                for (uint64_t i = 0; i < usedBytes; ++i, to += perByte)
                    std::memcpy(to, levels[bytes[i]].data(), 8);
                file.write(dots.data(), static_cast<std::streamsize>(w));
            } else {
                const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
                for (uint64_t j = 0; j < w; ++j) {
                    const uint64_t bit = j * b;
                    // Two bytes are enough: a dot starts at most 7 bits into the first and is at
                    // most 7 bits wide here. Dot 2 of 3 bits starts at bit 6, so the pair is
                    // shifted right by 16 - 3 - 6 = 7 and masked.
                    const unsigned pair = static_cast<unsigned>(bytes[bit / 8]) << 8 | bytes[bit / 8 + 1];
                    dots[static_cast<std::size_t>(j)] =
                        static_cast<char>((pair >> (16 - b - bit % 8)) & maxval);
                }
                file.write(dots.data(), static_cast<std::streamsize>(w));
            }
            // Progress counts rows over all colours: with 4 colours of 200 rows, row 100 of colour
            // 1 is 300 / 800 = 0.375.
            if (worker && y % 100 == 0)
                worker->SetProgress(static_cast<double>(c * h + y) / static_cast<double>(h * n));
        }
        // The row writes are not checked one by one. A failed write leaves its mark on the stream
        // and close flushes the rest, so the test after it catches a full disk too.
        file.close();
        if (!file) {
            LogLine(3, "Failed to write " + out.string());
            mStatus = 2;
            return 2;
        }
    }
    if (worker)
        worker->SetFinished(true);
    mStatus = 0;
    return 0;
}

} // namespace Zentro
} // namespace Velbrook
