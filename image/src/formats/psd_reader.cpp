// Photoshop files: the merged image.
//
// Layout (all numbers big-endian):
//   header         "8BPS", version 2 bytes (1; 2 for large documents),
//                  6 reserved, channels 2, height 4, width 4, depth 2, mode 2
//   colour mode    length 4, data
//   resources      length 4, blocks: signature 4, id 2, Pascal name padded
//                  to even, size 4, data padded to even
//   layers, masks  length 4 (8 in version 2), data (skipped)
//   merged image   compression 2 (0 raw, 1 PackBits), then planar data:
//                  every row of channel 0, then channel 1, ...; PackBits
//                  data starts with the byte count of every row of every
//                  channel (2 bytes each; 4 in version 2)

#include "image/psd_reader.h"

#include "image/conversions.h"

#include "image_log.h"

#include <Magick++.h>

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Velbrook {
namespace Image {

namespace {

using Units::kDpi;
using Units::kInch;

// Throws the ImageError that every format check below ends in. Load catches that type by name,
// logs the reason and returns false. Being noreturn, it lets callers go on without an else branch.
[[noreturn]] void FailPsd(const std::string& reason) { throw ImageError(ImageError::kConversion, reason); }

// A file read with pread.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            FailPsd(std::string("Cannot open the file: ") + std::strerror(errno));
        struct stat st;
        // A constructor that throws never gets its destructor run, so this failure path has to
        // close the descriptor itself.
        if (::fstat(m_fd, &st) != 0) {
            ::close(m_fd);
            FailPsd(std::string("Cannot read the file: ") + std::strerror(errno));
        }
        // Taken once on opening. All later bounds checks use this value, whatever happens to the
        // file afterwards.
        m_size = std::uint64_t(st.st_size);
    }
    ~FileSource() override { ::close(m_fd); }
    std::uint64_t Size() const override { return m_size; }
    // All or nothing: true means the whole range is in the buffer. On false the buffer may be
    // partly filled and must not be used.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const override
    {
        // The offset is tested first so that the unsigned subtraction cannot wrap. Adding offset
        // and length instead could overflow on a huge offset.
        if (offset > m_size || length > m_size - offset)
            return false;
        auto* out = static_cast<char*>(buffer);
        while (length > 0) {
            ssize_t got = ::pread(m_fd, out, length, off_t(offset));
            // A signal may interrupt the read before any byte arrives; the same range is simply
            // asked for again.
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means end of file, which can still happen inside the checked range if the file
            // shrank after it was opened.
            if (got <= 0)
                return false;
            // pread may deliver less than asked for, so all three values advance by what really
            // came and the loop fetches the rest.
            out += got;
            offset += std::uint64_t(got);
            length -= std::size_t(got);
        }
        return true;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// Sequential reads with bounds.
class Cursor {
public:
    explicit Cursor(const ByteSource& source) : m_source(source), m_size(source.Size()) {}

    std::uint64_t Position() const { return m_pos; }
    std::uint64_t Remaining() const { return m_pos <= m_size ? m_size - m_pos : 0; }
    // The end itself is a valid target, since a section may finish exactly where the file does.
    void Seek(std::uint64_t pos)
    {
        if (pos > m_size)
            FailPsd("The Photoshop file is truncated");
        m_pos = pos;
    }
    void Skip(std::uint64_t n)
    {
        if (n > Remaining())
            FailPsd("The Photoshop file is truncated");
        m_pos += n;
    }
    // The position moves only after the whole read has succeeded.
    void Read(void* buffer, std::size_t n)
    {
        if (n > Remaining() || !m_source.ReadAt(m_pos, buffer, n))
            FailPsd("The Photoshop file is truncated");
        m_pos += n;
    }
    // Builds a big-endian number, first byte highest: 00 00 01 2C gives 300. The buffer limits
    // `bytes` to 8, which the 64-bit length fields of version 2 need.
    std::uint64_t Number(int bytes)
    {
        unsigned char b[8];
        Read(b, std::size_t(bytes));
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | b[i];
        return value;
    }
    std::uint32_t U8() { return std::uint32_t(Number(1)); }
    std::uint32_t U16() { return std::uint32_t(Number(2)); }
    std::uint32_t U32() { return std::uint32_t(Number(4)); }

private:
    const ByteSource& m_source;
    std::uint64_t m_size;
    std::uint64_t m_pos = 0;
};

// What ReadPsd needs from the resources section. Each field keeps its default when the block is
// absent, so absence can be told from a stored value.
struct Resources {
    std::vector<unsigned char> icc;
    bool hasResolution = false;
    double xResolution = 0, yResolution = 0; // pixels per inch
    int realMergedData = -1; // -1 not said, 0 no, 1 yes
};

// Walks the blocks from the current position and leaves the cursor exactly at the end of the
// section. The caller must already have checked `length` against the file, so that `end` lies
// inside it.
Resources ReadResources(Cursor& in, std::uint64_t length)
{
    Resources res;
    const std::uint64_t end = in.Position() + length;
    // The smallest block takes 12 bytes: signature 4, id 2, empty name with padding 2, size 4. A
    // shorter remainder is stepped over by the final Seek.
    while (in.Position() + 12 <= end) {
        char signature[4];
        in.Read(signature, 4);
        const std::uint32_t id = in.U16();
        const std::uint32_t nameLength = in.U8();
        // The length byte is already consumed. Length 3 skips 3 (4 with its length byte), length 4
        // skips 5 (6 in all), and an empty name skips its one padding byte.
        in.Skip(nameLength + ((nameLength + 1) % 2)); // padded to even, with its length byte
        const std::uint64_t size = in.U32();
        // The first test guards the subtraction in the second: a long name may have moved the
        // position past `end`. It also bounds the profile allocation below by the size of the
        // section.
        if (in.Position() > end || size > end - in.Position())
            FailPsd("A resource of the Photoshop file is damaged");
        const std::uint64_t dataStart = in.Position();
        if (id == 1039 && size > 0) {
            res.icc.resize(std::size_t(size));
            in.Read(res.icc.data(), res.icc.size());
        } else if (id == 1005 && size >= 16) {
            // Fixed-point pixels per inch, each followed by the unit the
            // resolution is shown in (1 inch, 2 centimetre) and the unit of
            // the width or height: the stored value is per inch whatever
            // unit is shown.
            const double h = double(in.U32()) / 65536.0;
            // Steps over the two 2-byte units between the horizontal and the vertical value.
            in.Skip(4);
            const double v = double(in.U32()) / 65536.0;
            res.hasResolution = true;
            res.xResolution = h;
            res.yResolution = v;
        } else if (id == 1057 && size >= 5) {
            // The flag is the fifth byte, after a 4-byte version number.
            in.Skip(4);
            res.realMergedData = in.U8() ? 1 : 0;
        }
        // Counted from the start of the data, so it does not matter how much of the block a branch
        // above has read. Odd sizes carry one padding byte: 5 bytes of data advance by 6.
        in.Seek(dataStart + size + (size % 2));
        if (in.Position() > end)
            FailPsd("A resource of the Photoshop file is damaged");
    }
    in.Seek(end);
    return res;
}

// PackBits: one row of exactly `out.size()` bytes from `in`.
void Unpack(const unsigned char* in, std::size_t inLength, std::vector<unsigned char>& out)
{
    std::size_t i = 0, o = 0;
    const std::size_t n = out.size();
    while (o < n) {
        if (i >= inLength)
            FailPsd("The compressed data of the Photoshop file is damaged");
        // The signed cast makes 0xFE read as -2, which means 1 - (-2) = 3 copies.
        const int code = static_cast<signed char>(in[i++]);
        if (code >= 0) {
            const std::size_t count = std::size_t(code) + 1;
            // Both sides are checked before copying: the input must hold the literal bytes, and a
            // run may not cross the end of the row.
            if (count > inLength - i || count > n - o)
                FailPsd("The compressed data of the Photoshop file is damaged");
            std::memcpy(&out[o], &in[i], count);
            i += count;
            o += count;
        } else if (code != -128) {
            const std::size_t count = std::size_t(1 - code);
            if (i >= inLength || count > n - o)
                FailPsd("The compressed data of the Photoshop file is damaged");
            std::memset(&out[o], in[i++], count);
            o += count;
        }
    }
}

// 8-bit samples of one row.
void ToBytes(const std::vector<unsigned char>& row, int depth, std::uint32_t width, bool invert,
             unsigned char* out, std::size_t stride)
{
    if (depth == 1) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5. A
            // set bit is black.
            const bool black = (row[x >> 3] >> (7 - (x & 7))) & 1;
            out[std::size_t(x) * stride] = black ? 0 : 255;
        }
    } else if (depth == 8) {
        for (std::uint32_t x = 0; x < width; ++x)
            out[std::size_t(x) * stride] = invert ? static_cast<unsigned char>(255 - row[x]) : row[x];
    } else {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t v = (std::uint32_t(row[2 * x]) << 8) | row[2 * x + 1];
            // Rounds to the nearest value instead of dropping the low byte: 32768 gives 128 and
            // 65535 gives 255. The largest intermediate value, 16744192, fits in 32 bits.
            const auto b = static_cast<unsigned char>((v * 255 + 32767) / 65535);
            out[std::size_t(x) * stride] = invert ? static_cast<unsigned char>(255 - b) : b;
        }
    }
}

void SetGeometry(Metadata& target, const Dimension& resolution, const Dimension& size, std::uint32_t w,
                 std::uint32_t h)
{
    target["Resolution"].SetDimension(resolution);
    target["Size"].SetDimension(size);
    target["PixWidth"] = int(w);
    target["PixHeight"] = int(h);
}

} // namespace

// Parses the sections in file order, since each one is found only by the length of the one before.
// The header, resources and layers are checked before printClass is touched; then the metadata is
// set, and with `pixels` the samples are decoded into the parts. Any failure throws.
PsdHeader ReadPsd(const ByteSource& source, Class& printClass, bool pixels)
{
    Cursor in(source);
    PsdHeader header;
    char signature[4];
    in.Read(signature, 4);
    if (std::memcmp(signature, "8BPS", 4) != 0)
        FailPsd("Not a Photoshop file");
    header.version = int(in.U16());
    if (header.version != 1 && header.version != 2)
        FailPsd((boost::format("Photoshop file version %1% is not supported") % header.version).str());
    in.Skip(6);
    header.channels = int(in.U16());
    header.height = in.U32();
    header.width = in.U32();
    header.depth = int(in.U16());
    header.mode = int(in.U16());
    // The side limit depends on the version. It also keeps the row and plane products below well
    // within 64 bits.
    const std::uint32_t maxSide = header.version == 1 ? 30000 : 300000;
    if (header.channels < 1 || header.channels > 56)
        FailPsd((boost::format("Bad channel count %1% in the Photoshop file") % header.channels).str());
    if (header.width < 1 || header.height < 1 || header.width > maxSide || header.height > maxSide)
        FailPsd((boost::format("Bad image size %1% x %2% in the Photoshop file") % header.width % header.height).str());

    int colorChannels = 0;
    const char* colorspace = nullptr;
    PixelType type = kGray8;
    // Maps the file's mode to the pixel layout of the Color part. Bitmap files (mode 0) are
    // widened to 8-bit grey. The default branch throws, so `colorspace` is never null after the
    // switch.
    switch (header.mode) {
    case 0: colorChannels = 1, colorspace = "Gray", type = kGray8; break;
    case 1: colorChannels = 1, colorspace = "Gray", type = kGray8; break;
    case 3: colorChannels = 3, colorspace = "RGB", type = kRgb8; break;
    case 4: colorChannels = 4, colorspace = "CMYK", type = kCmyk8; break;
    default: FailPsd((boost::format("Photoshop colour mode %1% is not supported") % header.mode).str());
    }
    // One bit a sample goes only with mode 0, and mode 0 only with one bit; the other modes take 8
    // or 16.
    if (header.mode == 0 ? header.depth != 1 : (header.depth != 8 && header.depth != 16))
        FailPsd((boost::format("Photoshop files of %1% bits a sample are not supported") % header.depth).str());
    if (header.channels < colorChannels)
        FailPsd("The Photoshop file has fewer channels than its colour mode needs");
    // The first channel after the colour channels is taken as alpha; further ones are not read. An
    // RGB file with 5 channels uses 4.
    const bool hasAlpha = header.channels > colorChannels;
    CheckImageSize(header.width, header.height);

    in.Skip(in.U32()); // colour mode data
    // Checked against the file here because ReadResources relies on it.
    const std::uint64_t resourceLength = in.U32();
    if (resourceLength > in.Remaining())
        FailPsd("The Photoshop file is truncated");
    Resources res = ReadResources(in, resourceLength);

    const std::uint64_t layerLength = in.Number(header.version == 1 ? 4 : 8);
    bool layered = false;
    if (layerLength > 0) {
        const std::uint64_t layerStart = in.Position();
        if (layerLength > in.Remaining())
            FailPsd("The Photoshop file is truncated");
        const std::uint64_t infoLength = in.Number(header.version == 1 ? 4 : 8);
        if (infoLength >= 2) {
            // The count is signed and may be negative in layered files, so it is compared with
            // zero and not tested for being positive.
            const auto count = static_cast<std::int16_t>(in.U16());
            layered = count != 0;
        }
        // Returns to the end of the section from its start, however much of it was looked at
        // above.
        in.Seek(layerStart + layerLength);
    }
    // Refused only when the file says outright that there is no merged image. When the resource is
    // absent (-1) the merged data is read, and a flat file is not held to the flag at all.
    if (layered && res.realMergedData == 0)
        FailPsd("The Photoshop file has layers but no merged image (it was saved without maximised compatibility)");
    if (in.Remaining() < 2)
        FailPsd(layered ? "The Photoshop file has layers but no merged image" : "The Photoshop file is truncated");

    // Metadata.
    Dimension resolution(72, kDpi);
    // 72 per inch stays in force unless both axes are positive; one zero axis discards the other
    // too.
    if (res.hasResolution && res.xResolution > 0 && res.yResolution > 0)
        resolution = Dimension(res.xResolution, res.yResolution, kDpi);
    const Dimension size = PixelsOver(header.width, header.height, resolution);
    // Parts that printClass already has are reused and their metadata overwritten; a new part
    // takes over the state id of the class.
    std::shared_ptr<Part> color = printClass.GetPart(Part::Color);
    if (!color) {
        color = std::make_shared<Part>();
        color->SetStateId(printClass.GetStateId());
        printClass.SetPart(Part::Color, color, 0xffff);
    }
    color->SetKind(Part::Color);
    // The part and the class get the same values. Load repeats this pairing after scaling.
    for (Metadata* target : {static_cast<Metadata*>(color.get()), static_cast<Metadata*>(&printClass)}) {
        SetMetadataString(*target, "Colorspace", colorspace);
        (*target)["SamplesPerPixel"] = colorChannels;
        SetGeometry(*target, resolution, size, header.width, header.height);
    }
    if (!res.icc.empty())
        color->SetICC(std::make_shared<ICC>(res.icc.data(), res.icc.size()));
    // Stays null when there is no extra channel; the allocation below tests for that.
    std::shared_ptr<Part> alpha;
    if (hasAlpha) {
        alpha = printClass.GetPart(Part::Alpha);
        if (!alpha) {
            alpha = std::make_shared<Part>();
            alpha->SetStateId(printClass.GetStateId());
            printClass.SetPart(Part::Alpha, alpha, 0);
        }
        alpha->SetKind(Part::Alpha);
        SetMetadataString(*alpha, "Colorspace", "Gray");
        SetGeometry(*alpha, resolution, size, header.width, header.height);
    }

    // Read before the early return, so that ReadInfo refuses an unsupported compression just as
    // Load does.
    const std::uint32_t compression = in.U16();
    if (compression > 1)
        FailPsd((boost::format("Photoshop compression %1% is not supported") % compression).str());
    if (!pixels)
        return header;

    const std::uint32_t w = header.width, h = header.height;
    // One-bit rows are padded to whole bytes: a width of 10 takes 2 bytes, against 20 at 16 bits.
    const std::size_t rowBytes =
        header.depth == 1 ? (std::size_t(w) + 7) / 8 : std::size_t(w) * std::size_t(header.depth / 8);
    const int used = colorChannels + (hasAlpha ? 1 : 0);

    // Where every used row starts and how long it is, checked against the
    // file before any pixel memory is taken.
    std::vector<std::uint64_t> rowOffset(std::size_t(used) * h), rowLength(std::size_t(used) * h, rowBytes);
    if (compression == 0) {
        const std::uint64_t plane = std::uint64_t(rowBytes) * h;
        if (plane * std::uint64_t(used) > in.Remaining())
            FailPsd("The Photoshop file is truncated");
        for (std::size_t i = 0; i < rowOffset.size(); ++i)
            rowOffset[i] = in.Position() + std::uint64_t(i) * rowBytes;
    } else {
        const int countBytes = header.version == 1 ? 2 : 4;
        // The table lists the rows of every channel in the file, including those that are not
        // used, and the data begins after all of it.
        const std::uint64_t tableBytes = std::uint64_t(header.channels) * h * std::uint64_t(countBytes);
        if (tableBytes > in.Remaining())
            FailPsd("The Photoshop file is truncated");
        std::vector<unsigned char> table(std::size_t(used) * h * std::size_t(countBytes));
        in.Read(table.data(), table.size());
        // Only the used part of the table was read, so the start of the data is worked out from
        // the table's start. With 5 channels, 4 used and 100 rows in version 1, 800 bytes are read
        // and the data starts 1000 after the table's start.
        std::uint64_t offset = in.Position() - table.size() + tableBytes;
        // Single-byte literals, at two bytes for each sample byte, double a row; 16 is slack. The
        // limit also bounds the memory one batch can ask for.
        const std::uint64_t longest = 2 * std::uint64_t(rowBytes) + 16;
        for (std::size_t i = 0; i < rowOffset.size(); ++i) {
            std::uint64_t count = 0;
            for (int b = 0; b < countBytes; ++b)
                count = (count << 8) | table[i * std::size_t(countBytes) + std::size_t(b)];
            if (count > longest)
                FailPsd("The compressed data of the Photoshop file is damaged");
            rowOffset[i] = offset;
            rowLength[i] = count;
            offset += count;
        }
        // The offsets only grow, so checking the end of the last used row covers all rows before
        // it.
        if (offset > source.Size())
            FailPsd("The Photoshop file is truncated");
    }

    Allocate(color->GetPixels(), type, w, h);
    unsigned char* colorData = PixelData(color->GetPixels());
    unsigned char* alphaData = nullptr;
    if (alpha) {
        Allocate(alpha->GetPixels(), kGray8, w, h);
        alphaData = PixelData(alpha->GetPixels());
    }
    // Rows are read in batches of about 4 MB (the rows of one channel lie
    // one after the other in the file).
    std::vector<unsigned char> chunk, row(rowBytes);
    // Divides 4 MB by the longest row allowed: at 1000 bytes a row, 4194304 / 2016 gives 2080
    // rows. It is never more than the height and never less than 1, without which the loop would
    // not advance.
    const std::uint32_t batch =
        std::max<std::uint32_t>(1, std::uint32_t(std::min<std::uint64_t>(h, (4u << 20) / (2 * rowBytes + 16))));
    const std::int64_t total = std::int64_t(used) * h;
    for (int c = 0; c < used; ++c) {
        const bool isAlpha = c >= colorChannels;
        // Colour channels are interleaved in one buffer, each starting at its own index: green of
        // pixel 2 in RGB lies at 1 + 2 * 3 = 7. Alpha has a separate buffer with stride 1.
        unsigned char* base = isAlpha ? alphaData : colorData + c;
        const std::size_t stride = isAlpha ? 1 : std::size_t(colorChannels);
        const bool invert = header.mode == 4 && !isAlpha; // Photoshop stores CMYK as 255 = no ink
        for (std::uint32_t y0 = 0; y0 < h; y0 += batch) {
            const std::uint32_t rows = std::min(batch, h - y0);
            const std::size_t first = std::size_t(c) * h + y0, last = first + rows - 1;
            const std::uint64_t start = rowOffset[first];
            // The rows of a batch are contiguous, so one read from the first row's start to the
            // last row's end covers them all.
            const std::uint64_t span = rowOffset[last] + rowLength[last] - start;
            chunk.resize(std::size_t(span));
            if (span > 0 && !source.ReadAt(start, chunk.data(), chunk.size()))
                FailPsd("The Photoshop file is truncated");
            for (std::uint32_t k = 0; k < rows; ++k) {
                const std::size_t i = first + k;
                const unsigned char* bytes = chunk.data() + (rowOffset[i] - start);
                const std::uint32_t y = y0 + k;
                unsigned char* out = base + std::size_t(y) * w * stride;
                // Raw 8-bit samples need no conversion and go straight from the chunk to the
                // pixels. Raw CMYK colour does not qualify, as it must be inverted.
                if (compression == 0 && header.depth == 8 && !invert) {
                    for (std::uint32_t x = 0; x < w; ++x)
                        out[std::size_t(x) * stride] = bytes[x];
                    continue;
                }
                if (compression == 0)
                    std::memcpy(row.data(), bytes, rowBytes);
                else
                    Unpack(bytes, std::size_t(rowLength[i]), row);
                ToBytes(row, header.depth, w, invert, out, stride);
            }
            // Counts rows over all used channels. With 3000 rows, the second batch of channel 1
            // gives 3000 + 2080 + 920 = 6000, and the last batch of the last channel reaches
            // `total`.
            const std::int64_t done = std::int64_t(c) * h + y0 + rows;
            // A false result from ReportProgress means cancel, which leaves by the same exception
            // as a damaged file.
            if (HasThreadProgressRecord() && GetThreadProgress() &&
                !ReportProgress("Reading Photoshop image", done, std::uint64_t(total), nullptr))
                FailPsd("Loading was cancelled");
        }
    }
    return header;
}

PsdReader& GetPsdReader()
{
    // Created on first use and never deleted, so the reference remains valid while other static
    // objects are destroyed at exit.
    static PsdReader* reader = new PsdReader;
    return *reader;
}

// Sets metadata without decoding pixels. Failures are logged and returned as false. ReadPsd has
// always set a Color part when it returns, so the part can be dereferenced without a test.
bool PsdReader::ReadInfo(const std::wstring& path, const std::string&, ImageAPI&,
                         const std::shared_ptr<Class>& printClass)
{
    const std::string narrow = NarrowPath(path);
    try {
        FileSource source(narrow);
        ReadPsd(source, *printClass, false);
        SetFilename(*printClass->GetPart(Part::Color), path);
        SetFilename(*printClass, path);
        return true;
    } catch (const std::exception& e) {
        detail::Log(3, "Error: File %[image] failed to load: %[reason]", {{"image", narrow}, {"reason", e.what()}});
        return false;
    }
}

// Decodes the pixels and, if "-res" asks for it, scales them to that resolution at the same
// physical size. Only the two exception types below become a false result; others go on to the
// caller.
bool PsdReader::Load(const std::wstring& path, const std::string&, ImageAPI& document,
                     const std::shared_ptr<Class>& printClass, const ValueList& options)
{
    const std::string narrow = NarrowPath(path);
    try {
        Dimension requested;
        if (const Value* res = FindOption(options, "-res")) {
            // An option holding another type than Dimension is ignored and `requested` keeps its
            // default.
            if (const auto* d = std::get_if<Dimension>(res))
                requested = *d;
        }
        const bool wantsResolution = !requested.IsZero();
        if (document.mProgress)
            ReportProgress("SetSpans", wantsResolution ? 2 : 1, wantsResolution ? 2 : 1, nullptr);

        FileSource source(narrow);
        PsdHeader header = ReadPsd(source, *printClass, true);
        std::shared_ptr<Part> color = printClass->GetPart(Part::Color);

        if (wantsResolution) {
            const Dimension size = color->GetDimension("Size");
            // Physical size times requested resolution: 3000 pixels at 300 per inch are 10 inches,
            // which at 150 makes 1500 pixels.
            const double tw = size.GetHorizontalValue(kInch) * requested.GetHorizontalValue(kDpi);
            const double th = size.GetVerticalValue(kInch) * requested.GetVerticalValue(kDpi);
            std::shared_ptr<Part> alpha = printClass->GetPart(Part::Alpha);
            const bool hasAlpha = alpha && alpha->HasPixels();
            const bool cmykWithAlpha = header.mode == 4 && hasAlpha;
            // Scales only if one side changes by more than 100 pixels. Those 3000 pixels requested
            // at 305 would become 3050, so the image and its stored resolution stay as they are.
            // CMYK with alpha is never scaled here.
            if (!cmykWithAlpha &&
                (std::fabs(tw - header.width) > 100 || std::fabs(th - header.height) > 100)) {
                const auto nw = static_cast<std::int64_t>(tw), nh = static_cast<std::int64_t>(th);
                // Tested before the conversion to unsigned in the geometry. The cast has cut the
                // fraction, so 0.9 pixels counts as 0.
                if (nw < 1 || nh < 1)
                    FailPsd("Image too small for the requested resolution");
                CheckImageSize(nw, nh);
                std::shared_ptr<Magick::Image> image = printClass->ToMagick(hasAlpha ? 5 : 1);
                Magick::Geometry geometry{static_cast<unsigned>(nw), static_cast<unsigned>(nh)};
                // Makes Magick use exactly this width and height. Otherwise it would keep the
                // proportions, which is wrong when the two axes change by different factors.
                geometry.aspect(true);
                image->scale(geometry);
                printClass->FromMagick(*image, hasAlpha ? 5 : 1, true);
                // The physical size is put back unchanged and only the resolution differs, so the
                // two again match the new pixel count.
                for (Metadata* target : {static_cast<Metadata*>(color.get()), static_cast<Metadata*>(printClass.get())}) {
                    (*target)["Size"].SetDimension(size);
                    (*target)["Resolution"].SetDimension(requested);
                }
            }
        }
        SetFilename(*color, path);
        SetFilename(*printClass, path);
        return true;
    } catch (const ImageError& e) {
        detail::Log(3, "Error: File %[image] failed to load: %[reason]", {{"image", narrow}, {"reason", e.what()}});
        return false;
    } catch (const Magick::Exception& e) {
        detail::Log(3, "Error: File %[image] failed to load: %[reason]", {{"image", narrow}, {"reason", e.what()}});
        return false;
    }
}

} // namespace Image
} // namespace Velbrook
