// JPEG files: read into the Color part (grey, RGB or CMYK) with the embedded
// ICC profile and the JFIF resolution, written from one part at quality 100.
//
// libjpeg reports errors by a jump out of its calls: every libjpeg call
// runs inside one of the small functions below that set the jump point and
// hold no C++ objects of their own, and the jump turns into a false result
// there.  A warning that means pixel data was lost (the file or a data
// segment ends early, bad entropy codes, a lost restart marker) fails at
// once: a JPEG that decodes with a grey bottom is not a good load, and a
// header that promises far more than the file holds stops at its first
// missing row.  Warnings that leave every row decoded (stray bytes before a
// marker, an unknown JFIF revision or Adobe transform, a damaged ICC
// marker) are kept for the log and the file loads.

#include "image/image_io.h"
#include "image/jpeg_loader.h"

#include "image/resample.h"
#include "image_log.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Velbrook {
namespace Image {

namespace {

using Units::kDpi;
using Units::kPixelsPerCm;
// Rows decoded before the Color part is allocated.
constexpr int kFirstRows = 16;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool failed;
    char warning[JMSG_LENGTH_MAX]; // the first harmless warning, for the log
};

// Warnings after which every row still holds the file's own data.
bool LeavesRowsDecoded(int code)
{
    switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    err->failed = true;
    std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    cinfo->err->num_warnings++;
    if (LeavesRowsDecoded(cinfo->err->msg_code)) {
        if (!err->warning[0])
            (*cinfo->err->format_message)(cinfo, err->warning);
        return;
    }
    (*cinfo->err->format_message)(cinfo, err->message);
    err->failed = true;
    std::longjmp(err->jump, 1);
}

void InitErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.message[0] = '\0';
    err.warning[0] = '\0';
    err.failed = false;
}

// One decompression: the libjpeg state and its file, released together.
struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    std::FILE* file = nullptr;

    explicit Decoder(std::FILE* f) : file(f)
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        InitErrors(err);
        cinfo.err = &err.pub;
        jpeg_create_decompress(&cinfo);
    }
    ~Decoder()
    {
        jpeg_destroy_decompress(&cinfo);
        if (file)
            std::fclose(file);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// Reads the header and chooses the output colour space.
bool ReadHeader(Decoder& d)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_stdio_src(&d.cinfo, d.file);
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d.cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d.cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        d.cinfo.out_color_space = JCS_RGB;
        break;
    }
    jpeg_calc_output_dimensions(&d.cinfo);
    return !d.err.failed;
}

// Starts the decompression and decodes the first rows (up to the size of
// `first`, whole rows of `rowBytes`), so that a file whose pixel data is
// missing fails before the part is allocated.
bool DecodeFirstRows(Decoder& d, std::vector<unsigned char>& first, std::size_t rowBytes)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_start_decompress(&d.cinfo);
    const JDIMENSION rows = static_cast<JDIMENSION>(first.size() / rowBytes);
    while (d.cinfo.output_scanline < rows) {
        JSAMPROW row = first.data() + static_cast<std::size_t>(d.cinfo.output_scanline) * rowBytes;
        if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1)
            return false;
    }
    return !d.err.failed;
}

// Decodes the remaining rows into `pixels`.  `keepGoing` is asked every 64
// rows.
bool DecodeRows(Decoder& d, unsigned char* pixels, std::size_t rowBytes, bool (*keepGoing)(void*, JDIMENSION, JDIMENSION),
                void* context)
{
    if (setjmp(d.err.jump))
        return false;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        if ((d.cinfo.output_scanline & 63) == 0 && !keepGoing(context, d.cinfo.output_scanline, d.cinfo.output_height)) {
            std::strcpy(d.err.message, "Loading was cancelled");
            d.err.failed = true;
            jpeg_abort_decompress(&d.cinfo);
            return false;
        }
        JSAMPROW row = pixels + static_cast<std::size_t>(d.cinfo.output_scanline) * rowBytes;
        if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&d.cinfo);
    return !d.err.failed;
}

bool ReportRows(void*, JDIMENSION row, JDIMENSION height)
{
    return ReportProgress("Loading JPEG", row, height, nullptr) != 0;
}

// The ICC profile of the APP2 "ICC_PROFILE" markers: every marker gives the
// same count, the sequence numbers run from 1 to the count, each exactly
// once; otherwise there is none.
std::shared_ptr<ICC> AssembleProfile(const jpeg_decompress_struct& cinfo)
{
    static const char kId[] = "ICC_PROFILE"; // with its terminating zero: 12 bytes
    std::vector<const jpeg_marker_struct*> chunks;
    int count = -1;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 2 || m->data_length < 14 || std::memcmp(m->data, kId, 12) != 0)
            continue;
        const int seq = m->data[12], n = m->data[13];
        if (count == -1)
            count = n;
        if (n != count || seq < 1 || seq > count)
            return nullptr;
        chunks.push_back(m);
    }
    if (count <= 0 || static_cast<int>(chunks.size()) != count)
        return nullptr;
    std::vector<const jpeg_marker_struct*> ordered(count, nullptr);
    std::size_t total = 0;
    for (const jpeg_marker_struct* m : chunks) {
        const jpeg_marker_struct*& slot = ordered[m->data[12] - 1];
        if (slot)
            return nullptr; // repeated
        slot = m;
        total += m->data_length - 14;
    }
    if (total == 0)
        return nullptr;
    std::vector<unsigned char> bytes;
    bytes.reserve(total);
    for (const jpeg_marker_struct* m : ordered)
        bytes.insert(bytes.end(), m->data + 14, m->data + m->data_length);
    return std::make_shared<ICC>(bytes.data(), bytes.size());
}

Dimension JfifResolution(const jpeg_decompress_struct& cinfo)
{
    Quantity h(72.0, kDpi), v(72.0, kDpi);
    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2)) {
        const Quantity::QUnit& unit = cinfo.density_unit == 1 ? kDpi : kPixelsPerCm;
        if (cinfo.X_density)
            h = Quantity(double(cinfo.X_density), unit);
        if (cinfo.Y_density)
            v = Quantity(double(cinfo.Y_density), unit);
    }
    return Dimension(h, v);
}

const char* ColorspaceName(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE:
        return "Gray";
    case JCS_RGB:
        return "RGB";
    case JCS_CMYK:
        return "CMYK";
    default:
        return nullptr;
    }
}

// Steps of the header that both ReadInfo and Load write on the Color part.
void WriteHeaderMetadata(const jpeg_decompress_struct& cinfo, Part& color, int width, int height)
{
    color["SamplesPerPixel"] = int(cinfo.num_components);
    color["PixWidth"] = width;
    color["PixHeight"] = height;
    const Dimension resolution = JfifResolution(cinfo);
    const Dimension size =
        Dimension(double(width), double(height), Quantity::QUnit(Quantity::Pixels)) / resolution;
    color["Size"].SetDimension(size);
    color["Resolution"].SetDimension(resolution);
    if (const char* name = ColorspaceName(cinfo.out_color_space))
        SetMetadataString(color, "Colorspace", name);
}

std::FILE* OpenForReading(const std::wstring& path)
{
    return std::fopen(NarrowPath(path).c_str(), "rb");
}

std::shared_ptr<Part> ColorPartOf(const std::shared_ptr<Class>& printClass)
{
    std::shared_ptr<Part> color = printClass->GetPart(Part::Color);
    if (!color) {
        color = std::make_shared<Part>();
        color->SetKind(Part::Color);
        printClass->SetPart(Part::Color, color, 0xffff);
    }
    return color;
}

// One compression to a file.
struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    std::FILE* file = nullptr;

    explicit Encoder(std::FILE* f) : file(f)
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        InitErrors(err);
        cinfo.err = &err.pub;
        jpeg_create_compress(&cinfo);
    }
    ~Encoder()
    {
        jpeg_destroy_compress(&cinfo);
        if (file)
            std::fclose(file);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

bool EncodeRows(Encoder& e, const unsigned char* pixels, std::size_t rowBytes, int width, int height, int components,
                J_COLOR_SPACE space, unsigned xDpi, unsigned yDpi, bool invert, unsigned char* scratch)
{
    if (setjmp(e.err.jump))
        return false;
    jpeg_stdio_dest(&e.cinfo, e.file);
    e.cinfo.image_width = static_cast<JDIMENSION>(width);
    e.cinfo.image_height = static_cast<JDIMENSION>(height);
    e.cinfo.input_components = components;
    e.cinfo.in_color_space = space;
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, 100, TRUE);
    if (xDpi && yDpi && xDpi <= 65535 && yDpi <= 65535) {
        // The JFIF marker carries the resolution for CMYK files too (libjpeg
        // leaves it out of them by default).
        e.cinfo.write_JFIF_header = TRUE;
        e.cinfo.density_unit = 1;
        e.cinfo.X_density = static_cast<UINT16>(xDpi);
        e.cinfo.Y_density = static_cast<UINT16>(yDpi);
    }
    jpeg_start_compress(&e.cinfo, TRUE);
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        const unsigned char* src = pixels + static_cast<std::size_t>(e.cinfo.next_scanline) * rowBytes;
        JSAMPROW row;
        if (invert) {
            for (std::size_t i = 0; i < rowBytes; ++i)
                scratch[i] = static_cast<unsigned char>(255 - src[i]);
            row = scratch;
        } else {
            row = const_cast<JSAMPROW>(src);
        }
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    return !e.err.failed;
}

} // namespace

JpegLoader::JpegLoader() = default;

bool JpegLoader::ReadInfo(const std::wstring& path, const std::string&, ImageAPI&,
                          const std::shared_ptr<Class>& printClass)
{
    std::FILE* f = OpenForReading(path);
    if (!f)
        return false;
    Decoder d(f);
    if (!ReadHeader(d))
        return false;
    std::shared_ptr<Part> color = ColorPartOf(printClass);
    SetFilename(*color, path);
    const int width = static_cast<int>(d.cinfo.output_width), height = static_cast<int>(d.cinfo.output_height);
    WriteHeaderMetadata(d.cinfo, *color, width, height);
    (*printClass)["PixWidth"] = width;
    (*printClass)["PixHeight"] = height;
    if (std::shared_ptr<ICC> icc = AssembleProfile(d.cinfo))
        color->SetICC(icc);
    return true;
}

bool JpegLoader::Load(const std::wstring& path, const std::string&, ImageAPI&, const std::shared_ptr<Class>& printClass,
                      const ValueList& options)
{
    Dimension requested;
    bool resample = false;
    if (const Value* v = FindOption(options, "-res")) {
        if (const Dimension* res = std::get_if<Dimension>(v)) {
            requested = *res;
            resample = requested.GetHorizontal().GetValue() != 0 || requested.GetVertical().GetValue() != 0;
        }
    }

    std::FILE* f = OpenForReading(path);
    if (!f)
        return false;
    Decoder d(f);
    if (!ReadHeader(d)) {
        if (d.err.failed)
            throw ImageError(ImageError::kConversion, std::string("JPEG: ") + d.err.message);
        return false;
    }
    const int width = static_cast<int>(d.cinfo.output_width), height = static_cast<int>(d.cinfo.output_height);
    CheckImageSize(width, height);
    // The saved markers live only until the decompression finishes.
    std::shared_ptr<ICC> icc = AssembleProfile(d.cinfo);

    // The first rows are decoded before the part is allocated: a header
    // that claims a large image without the data for it fails here, having
    // cost a few rows.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(d.cinfo.output_components);
    std::vector<unsigned char> first(rowBytes * static_cast<std::size_t>(std::min(height, kFirstRows)));
    const auto fail = [&d]() {
        return ImageError(ImageError::kConversion,
                          std::string("JPEG: ") + (d.err.message[0] ? d.err.message : "decoding failed"));
    };
    if (!DecodeFirstRows(d, first, rowBytes))
        throw fail();

    std::shared_ptr<Part> color = ColorPartOf(printClass);
    switch (d.cinfo.out_color_space) {
    case JCS_GRAYSCALE:
        color->MakeGray8(width, height);
        break;
    case JCS_CMYK:
        color->MakeCmyk8(width, height);
        break;
    default:
        color->MakeRgb8(width, height);
        break;
    }
    unsigned char* pixels = PixelData(color->GetPixels());
    if (RowBytes(color->GetPixels()) != rowBytes) {
        color->GetPixels() = PixelImage();
        throw ImageError(ImageError::kConversion, "JPEG: unexpected number of components");
    }
    std::memcpy(pixels, first.data(), first.size());
    std::vector<unsigned char>().swap(first);
    if (!DecodeRows(d, pixels, rowBytes, ReportRows, nullptr)) {
        // Nothing half-decoded stays behind.
        color->GetPixels() = PixelImage();
        throw fail();
    }
    if (d.err.warning[0])
        detail::Log(4, "Warning: File %[image]: %[reason]", {{"image", NarrowPath(path)}, {"reason", d.err.warning}});
    // Adobe applications store CMYK inverted (0 = full ink); libjpeg hands
    // the samples over as stored.  Grey stays intensity (0 black).
    if (d.cinfo.out_color_space == JCS_CMYK && d.cinfo.saw_Adobe_marker) {
        const std::size_t n = rowBytes * static_cast<std::size_t>(height);
        for (std::size_t i = 0; i < n; ++i)
            pixels[i] = static_cast<unsigned char>(255 - pixels[i]);
    }

    SetFilename(*color, path);
    WriteHeaderMetadata(d.cinfo, *color, width, height);
    if (resample)
        color = ResampleColorPart(printClass, color, requested);
    if (icc)
        color->SetICC(icc);
    return true;
}

std::shared_ptr<Part> JpegLoader::ResampleColorPart(const std::shared_ptr<Class>& printClass,
                                                    const std::shared_ptr<Part>& color, const Dimension& resolution)
{
    Dimension size;
    color->TryGetDimension("Size", size);
    const double w = size.GetHorizontal().ValueIn(Quantity::QUnit(Quantity::Inch)) *
                     resolution.GetHorizontal().ValueIn(kDpi);
    const double h =
        size.GetVertical().ValueIn(Quantity::QUnit(Quantity::Inch)) * resolution.GetVertical().ValueIn(kDpi);
    const std::int64_t targetW = static_cast<std::int64_t>(w + 0.5), targetH = static_cast<std::int64_t>(h + 0.5);
    if (targetW <= 0 || targetH <= 0)
        throw ImageError(ImageError::kConversion, "Resample to an empty size");
    CheckImageSize(targetW, targetH);

    auto part = std::make_shared<Part>();
    part->SetKind(Part::Color);
    part->Merge(*color);
    switch (color->GetPixelType()) {
    case kGray8:
        part->MakeGray8(int(targetW), int(targetH));
        break;
    case kRgb8:
        part->MakeRgb8(int(targetW), int(targetH));
        break;
    case kCmyk8:
        part->MakeCmyk8(int(targetW), int(targetH));
        break;
    default:
        throw ImageError(ImageError::kConversion, "Unknown colorspace in Resample");
    }
    const int channels = ChannelCount(color->GetPixels());
    PixelPlane source = PixelPlane::Packed(PixelData(color->GetPixels()), color->GetWidth(), color->GetHeight(), channels);
    PixelPlane dest = PixelPlane::Packed(PixelData(part->GetPixels()), int(targetW), int(targetH), channels);
    if (ResampleToFit(source, dest) != int(targetH))
        throw ImageError(ImageError::kConversion, "Resampling was cancelled");
    printClass->SetPart(Part::Color, part, 0xffff);
    (*part)["PixWidth"] = int(targetW);
    (*part)["PixHeight"] = int(targetH);
    (*part)["Resolution"].SetDimension(resolution);
    return part;
}

bool JpegLoader::SaveClassPart(const std::wstring& path, const std::string&, ImageAPI& document,
                               std::int32_t classMask, std::int32_t layerMask)
{
    std::shared_ptr<Image> state = document.GetImage(kLastState);
    std::shared_ptr<Class> cls = state ? state->GetClass(classMask) : nullptr;
    std::shared_ptr<Part> part = cls ? cls->GetPart(layerMask) : nullptr;
    if (!part || !part->HasPixels())
        return false;
    J_COLOR_SPACE space;
    int components;
    switch (part->GetPixelType()) {
    case kGray8:
        space = JCS_GRAYSCALE;
        components = 1;
        break;
    case kRgb8:
        space = JCS_RGB;
        components = 3;
        break;
    case kCmyk8:
        space = JCS_CMYK;
        components = 4;
        break;
    default:
        return false;
    }
    unsigned xDpi = 0, yDpi = 0;
    Dimension resolution;
    if (part->TryGetDimension("Resolution", resolution)) {
        xDpi = static_cast<unsigned>(std::lround(resolution.GetHorizontal().ValueIn(kDpi)));
        yDpi = static_cast<unsigned>(std::lround(resolution.GetVertical().ValueIn(kDpi)));
    }
    const std::string narrow = NarrowPath(path);
    std::FILE* f = std::fopen(narrow.c_str(), "wb");
    if (!f)
        return false;
    bool ok;
    {
        const std::size_t rowBytes = RowBytes(part->GetPixels());
        std::vector<unsigned char> scratch(space == JCS_CMYK ? rowBytes : 0);
        Encoder e(f);
        // CMYK is written the way Adobe applications store it (inverted),
        // as the Adobe marker that libjpeg writes with it announces, so
        // that the file reads back as it was.
        ok = EncodeRows(e, PixelData(part->GetPixels()), rowBytes, part->GetWidth(), part->GetHeight(), components,
                        space, xDpi, yDpi, space == JCS_CMYK, scratch.data());
        ok = ok && std::fflush(f) == 0 && !std::ferror(f);
        if (std::fclose(e.file) != 0)
            ok = false;
        e.file = nullptr;
    }
    if (!ok) {
        std::remove(narrow.c_str());
        detail::Log(3, "Error: Failed to write file %[image]", {{"image", narrow}});
    }
    return ok;
}

void RegisterJpegFormat()
{
    static JpegLoader loader;
    ImageIO::Register("image/jpeg", &loader);
}

} // namespace Image
} // namespace Velbrook
