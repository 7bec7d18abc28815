// PDF files: the first page rendered by Poppler into a CMYK or RGB Color
// part and an 8-bit Alpha part (what the page paints: 255, paper: 0).

#include "image/pdf_loader.h"

#include "image/conversions.h"
#include "pdf_kit.h"
#include "image_log.h"

#include <GfxState.h>
#include <GlobalParams.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>
#include <splash/SplashTypes.h>

#include <lcms2.h>

#include <boost/format.hpp>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Velbrook {
namespace Image {

namespace {

using Units::kDpi;
using Units::kInch;
constexpr std::size_t kMaxOutputIntentBytes = 64u << 20;

std::unique_ptr<PDFDoc> OpenDocument(const std::wstring& path)
{
    PdfKit::EnsureInitialised();
    auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(NarrowPath(path)), GooString(""), GooString(""));
    if (!doc->isOk())
        return nullptr;
    return doc;
}

struct Parts {
    std::shared_ptr<Part> color, alpha;
};

Parts PartsOf(const std::shared_ptr<Class>& printClass)
{
    Parts p;
    p.color = printClass->GetPart(Part::Color);
    if (!p.color) {
        p.color = std::make_shared<Part>();
        p.color->SetKind(Part::Color);
        printClass->SetPart(Part::Color, p.color, 0xffff);
    }
    p.alpha = printClass->GetPart(Part::Alpha);
    if (!p.alpha) {
        p.alpha = std::make_shared<Part>();
        p.alpha->SetKind(Part::Alpha);
        printClass->SetPart(Part::Alpha, p.alpha, 0xffff);
    }
    return p;
}

// The bytes of the catalog's PDF/X output intent profile ("GTS_PDFX"
// entry's "DestOutputProfile" stream); empty when there is none.
std::vector<unsigned char> OutputIntentProfile(PDFDoc& doc)
{
    std::vector<unsigned char> bytes;
    Object catalog = doc.getXRef()->getCatalog();
    if (!catalog.isDict())
        return bytes;
    Object intents = catalog.dictLookup("OutputIntents");
    if (!intents.isArray())
        return bytes;
    for (int i = 0; i < intents.arrayGetLength(); ++i) {
        Object entry = intents.arrayGet(i);
        if (!entry.isDict())
            continue;
        Object s = entry.dictLookup("S");
        if (!s.isName())
            continue;
        if (!s.isName("GTS_PDFX"))
            continue;
        Object profile = entry.dictLookup("DestOutputProfile");
        if (!profile.isStream())
            return bytes;
        Stream* stream = profile.getStream();
        stream->reset();
        unsigned char buffer[4096];
        int n;
        while ((n = stream->doGetChars(sizeof buffer, buffer)) > 0) {
            if (bytes.size() + static_cast<std::size_t>(n) > kMaxOutputIntentBytes) {
                bytes.clear();
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        stream->close();
        return bytes;
    }
    return bytes;
}

cmsHPROFILE OpenProfileFile(const std::string& path)
{
    return path.empty() ? nullptr : cmsOpenProfileFromFile(path.c_str(), "r");
}

// Colour management of one render, from the calling thread's settings:
// output (display) profile for the render's colour mode and the default
// input profiles of device grey, RGB and CMYK colours.  Profiles that do
// not open are reported and left out; the renderer then uses its own
// conversions for those colours.
void ApplyColorManagement(SplashOutputDev& out, PDFDoc& doc, bool rgb)
{
    const PdfKit::Settings& s = PdfKit::ThreadSettings();
    if (!s.enableColorManagement)
        return;
    auto report = [](const char* what, const std::string& path) {
        detail::Log(4, "Couldn't open %[what] profile '%[file]'", {{"what", what}, {"file", path}});
    };
    cmsHPROFILE display = nullptr;
    if (rgb) {
        if (!s.rgbOutputProfile.empty() && s.rgbOutputProfile != "sRGB") {
            display = OpenProfileFile(s.rgbOutputProfile);
            if (!display)
                report("RGB output", s.rgbOutputProfile);
        }
        if (!display)
            display = cmsCreate_sRGBProfile();
    } else {
        if (!s.cmykOutputProfile.empty()) {
            display = OpenProfileFile(s.cmykOutputProfile);
            if (!display)
                report("CMYK output", s.cmykOutputProfile);
        }
        if (!display) {
            std::vector<unsigned char> intent = OutputIntentProfile(doc);
            if (!intent.empty()) {
                display = cmsOpenProfileFromMem(intent.data(), static_cast<cmsUInt32Number>(intent.size()));
                if (!display)
                    detail::Log(4, "Couldn't read DestOutputProfile");
            }
        }
    }
    if (display)
        out.setDisplayProfile(make_GfxLCMSProfilePtr(display));

    if (!s.defaultGrayInputProfile.empty()) {
        if (cmsHPROFILE p = OpenProfileFile(s.defaultGrayInputProfile))
            out.setDefaultGrayProfile(make_GfxLCMSProfilePtr(p));
        else
            report("default gray input", s.defaultGrayInputProfile);
    }
    if (!s.defaultRGBInputProfile.empty()) {
        cmsHPROFILE p = s.defaultRGBInputProfile == "sRGB" ? cmsCreate_sRGBProfile()
                                                           : OpenProfileFile(s.defaultRGBInputProfile);
        if (p)
            out.setDefaultRGBProfile(make_GfxLCMSProfilePtr(p));
        else
            report("default RGB input", s.defaultRGBInputProfile);
    }
    if (!s.defaultCMYKInputProfile.empty()) {
        if (cmsHPROFILE p = OpenProfileFile(s.defaultCMYKInputProfile))
            out.setDefaultCMYKProfile(make_GfxLCMSProfilePtr(p));
        else
            report("default CMYK input", s.defaultCMYKInputProfile);
    }
}

// Refuses a render that needs more memory than the process may have: more
// than the machine's physical memory resident at once (`resident`), or more
// address space (`mapped`) than its limit leaves beside what is mapped
// already.  A page within the pixel limit may still be far too large for the
// machine it runs on; it fails here, before anything is allocated.
void CheckRenderMemory(std::uint64_t resident, std::uint64_t mapped)
{
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t physical = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * page;
    std::uint64_t addressSpace = std::numeric_limits<std::uint64_t>::max();
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            continue;
        std::uint64_t used = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            unsigned long long pages = 0;
            if (std::fscanf(statm, "%llu", &pages) == 1)
                used = pages * page;
            std::fclose(statm);
        }
        addressSpace = std::min<std::uint64_t>(addressSpace, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
    }
    if (resident > physical || mapped > addressSpace)
        throw ImageError(ImageError::kConversion,
                         (boost::format("Not enough memory to render the page: it needs %1% MB, %2% MB are available") %
                          (mapped >> 20) % (std::min(physical, addressSpace) >> 20))
                             .str());
}

// Bytes of the renderer's alpha plane taken over at a time.
constexpr std::size_t kBandBytes = 4u << 20;

// Gives the pages of [begin, end) back to the system: the memory stays
// allocated (its owner frees it later) but reads as zeros and no longer
// counts as resident.  Only whole pages inside the range are given back.
void ReleasePages(const unsigned char* begin, const unsigned char* end)
{
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// Gives the pixels of one row that the page leaves untouched (alpha 0) the
// paper colour (`paper` in every byte: white in RGB, no ink in CMYK), in
// place.  Works on runs: most pages are long stretches of paper and long
// stretches of paint.
void FillPaper(unsigned char* row, const unsigned char* alpha, std::size_t count, std::size_t channels,
               unsigned char paper)
{
    // Eight alpha bytes at a time: a word without a zero byte is all paint,
    // a zero word all paper.
    auto word = [alpha](std::size_t i) {
        std::uint64_t w;
        std::memcpy(&w, alpha + i, sizeof w);
        return w;
    };
    auto hasZeroByte = [](std::uint64_t w) {
        return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
    };
    std::size_t x = 0;
    while (x < count) {
        while (x + 8 <= count && !hasZeroByte(word(x)))
            x += 8;
        while (x < count && alpha[x] != 0)
            ++x;
        std::size_t end = x;
        while (end + 8 <= count && word(end) == 0)
            end += 8;
        while (end < count && alpha[end] == 0)
            ++end;
        if (end > x)
            std::memset(row + x * channels, paper, (end - x) * channels);
        x = end;
    }
}

// Moves the rendered bitmap into the Color and Alpha parts.  The Color part
// takes over the renderer's pixel memory (no copy); the paper is filled in
// it, and the alpha plane copied, in one pass of bands, each band of the
// renderer's alpha plane given back to the system once copied.
void TakeOverBitmap(std::unique_ptr<SplashBitmap> bitmap, bool rgb, Part& color, Part& alpha,
                    Progress::Worker* progress)
{
    const int width = bitmap->getWidth(), height = bitmap->getHeight();
    const std::size_t channels = rgb ? 3 : 4;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    if (bitmap->getRowSize() != static_cast<int>(rowBytes) || !bitmap->getDataPtr())
        throw ImageError(ImageError::kConversion, "Unexpected layout of the rendered page");
    Gray8Image alphaPixels = MakeImage<Gray8Image>(width, height);
    const unsigned char* srcAlpha = bitmap->getAlphaPtr();
    unsigned char* a = RawData(alphaPixels);
    PixelImage pixels;
    unsigned char* block = bitmap->takeData();
    if (rgb)
        pixels = AdoptPixels<Rgb8Image>(block, width, height);
    else
        pixels = AdoptPixels<Cmyk8Image>(block, width, height);
    unsigned char* dst = PixelData(pixels);
    const unsigned char paper = rgb ? 255 : 0;
    const int bandRows = static_cast<int>(std::max<std::size_t>(1, kBandBytes / std::max<std::size_t>(width, 1)));
    for (int y0 = 0; y0 < height; y0 += bandRows) {
        const int y1 = std::min(height, y0 + bandRows);
        for (int y = y0; y < y1; ++y) {
            const std::size_t row = static_cast<std::size_t>(y);
            FillPaper(dst + row * rowBytes, srcAlpha + row * width, std::size_t(width), channels, paper);
        }
        const std::size_t alphaBegin = static_cast<std::size_t>(y0) * width, alphaEnd = static_cast<std::size_t>(y1) * width;
        std::memcpy(a + alphaBegin, srcAlpha + alphaBegin, alphaEnd - alphaBegin);
        ReleasePages(srcAlpha + alphaBegin, srcAlpha + alphaEnd);
        if (progress)
            progress->SetProgress(double(y1) / height);
    }
    bitmap.reset();
    color.GetPixels() = std::move(pixels);
    alpha.GetPixels() = std::move(alphaPixels);
}

// Blocks while the job is paused; true once it is cancelled (asked of the
// rendering step and of the document's whole progress).
struct AbortState {
    Progress::Worker* step = nullptr;
    Progress::Worker* document = nullptr;
    bool aborted = false;
};

bool AbortCheck(void* data)
{
    auto* state = static_cast<AbortState*>(data);
    if ((state->step && state->step->CheckPause()) || (state->document && state->document->CheckPause()))
        state->aborted = true;
    return state->aborted;
}

} // namespace

PDFLoader::PDFLoader() = default;

bool PDFLoader::ReadInfo(const std::wstring& path, const std::string&, ImageAPI&,
                         const std::shared_ptr<Class>& printClass)
{
    Parts parts = PartsOf(printClass);
    std::unique_ptr<PDFDoc> doc = OpenDocument(path);
    if (!doc)
        return false;
    (*parts.color)["Pages"] = doc->getNumPages();
    SetFilename(*parts.color, path);
    SetFilename(*parts.alpha, path);
    Page* page = doc->getNumPages() >= 1 ? doc->getPage(1) : nullptr;
    if (!page)
        return false;
    const Dimension size(page->getMediaWidth() / 72.0, page->getMediaHeight() / 72.0, kInch);
    const Dimension resolution(300.0, kDpi);
    const int w = static_cast<int>(std::lround(page->getMediaWidth() / 72.0 * 300.0));
    const int h = static_cast<int>(std::lround(page->getMediaHeight() / 72.0 * 300.0));
    for (Part* p : {parts.color.get(), parts.alpha.get()}) {
        (*p)["PixWidth"] = w;
        (*p)["PixHeight"] = h;
        (*p)["Size"].SetDimension(size);
        (*p)["Resolution"].SetDimension(resolution);
    }
    (*parts.color)["SamplesPerPixel"] = 4;
    SetMetadataString(*parts.color, "Colorspace", "CMYK");
    return true;
}

bool PDFLoader::Load(const std::wstring& path, const std::string&, ImageAPI& document,
                     const std::shared_ptr<Class>& printClass, const ValueList& options)
{
    // Options: "-res" (a resolution) and "-colorspace" ("rgb"/"RGB" renders
    // RGB, anything else CMYK).
    Dimension resolution(300.0, kDpi);
    bool rgb = false;
    for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
        const std::string* name = std::get_if<std::string>(&options[i]);
        if (!name)
            continue;
        if (*name == "-res") {
            if (const Dimension* d = std::get_if<Dimension>(&options[i + 1]))
                resolution = *d;
        } else if (*name == "-colorspace") {
            if (const std::string* v = std::get_if<std::string>(&options[i + 1]))
                rgb = *v == "rgb" || *v == "RGB";
        }
    }
    double xDpi = resolution.GetHorizontal().ValueIn(kDpi), yDpi = resolution.GetVertical().ValueIn(kDpi);
    if (!(xDpi > 0) || !std::isfinite(xDpi))
        xDpi = 300.0;
    if (!(yDpi > 0) || !std::isfinite(yDpi))
        yDpi = 300.0;
    resolution = Dimension(Quantity(xDpi, kDpi), Quantity(yDpi, kDpi));

    Parts parts = PartsOf(printClass);
    std::shared_ptr<Progress::Worker> opening, rendering, loading, loadingAlpha;
    if (document.mProgress) {
        opening = document.mProgress->NewChild(0.05);
        rendering = document.mProgress->NewChild(0.85);
        loading = document.mProgress->NewChild(0.07);
        loadingAlpha = document.mProgress->NewChild(0.03);
        opening->SetText("Opening PDF");
        rendering->SetText("Rendering PDF");
        loading->SetText("Loading PDF");
        loadingAlpha->SetText("Loading Alpha");
    }
    auto finish = [](const std::shared_ptr<Progress::Worker>& w) {
        if (w)
            w->SetFinished();
    };

    std::unique_ptr<PDFDoc> doc = OpenDocument(path);
    finish(opening);
    if (!doc || doc->getNumPages() < 1 || !doc->getPage(1))
        return false;
    Page* page = doc->getPage(1);

    // The bitmap's size is known before rendering: refuse absurd pages
    // before anything is allocated.
    const double cropW = page->getCropWidth(), cropH = page->getCropHeight();
    if (!(cropW > 0) || !(cropH > 0) || !std::isfinite(cropW) || !std::isfinite(cropH))
        return false;
    const double pixelsW = std::ceil(cropW * xDpi / 72.0) + 1, pixelsH = std::ceil(cropH * yDpi / 72.0) + 1;
    if (pixelsW > 2147483647.0 || pixelsH > 2147483647.0)
        throw ImageError(ImageError::kConversion, "Image too large");
    CheckImageSize(static_cast<std::int64_t>(pixelsW), static_cast<std::int64_t>(pixelsH));
    const int channels = rgb ? 3 : 4;
    // The renderer's bitmap with its alpha plane, and the Alpha part copied
    // from that plane, are mapped together at the peak (the Color part is
    // the renderer's own pixel memory).
    const std::uint64_t planeBytes = static_cast<std::uint64_t>(pixelsW) * static_cast<std::uint64_t>(pixelsH);
    const std::uint64_t pageBytes = planeBytes * static_cast<std::uint64_t>(channels + 1);
    CheckRenderMemory(pageBytes + planeBytes, pageBytes + planeBytes);

    // No paper colour: the renderer then leaves the page unfilled and keeps
    // its alpha plane, which marks exactly what the page paints.  Pixels
    // the page leaves untouched get the paper colour below (white in RGB,
    // no ink in CMYK).
    auto color = std::make_shared<Part>(*parts.color);
    auto alpha = std::make_shared<Part>(*parts.alpha);

    SplashOutputDev out(rgb ? splashModeRGB8 : splashModeCMYK8, 1, false, nullptr, true, splashThinLineDefault,
                        !rgb /* overprint preview in CMYK */);
    out.setEnableFreeType(true);
    out.setFontAntialias(true);
    out.setVectorAntialias(true);
    ApplyColorManagement(out, *doc, rgb);
    out.startDoc(doc.get());
    AbortState abort;
    abort.step = rendering.get();
    abort.document = document.mProgress.get();
    if (AbortCheck(&abort))
        return false;
    doc->displayPage(&out, 1, xDpi, yDpi, 0, false, true, true, AbortCheck, &abort);
    const bool cancelled = abort.aborted;
    finish(rendering);
    std::unique_ptr<SplashBitmap> bitmap(out.takeBitmap());
    if (cancelled || !bitmap || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0 || !bitmap->getAlphaPtr())
        return false;
    // The renderer falls back to a 1 x 1 bitmap when it cannot allocate the
    // page's.
    const int width = bitmap->getWidth(), height = bitmap->getHeight();
    if (width == 1 && height == 1 && (pixelsW > 3 || pixelsH > 3))
        throw ImageError(ImageError::kConversion, "Not enough memory to render the page");
    // The new parts are swapped in only when complete.
    TakeOverBitmap(std::move(bitmap), rgb, *color, *alpha, loading.get());
    finish(loading);
    finish(loadingAlpha);

    const Dimension size = PixelsOver(width, height, resolution);
    for (Part* p : {color.get(), alpha.get()}) {
        SetFilename(*p, path);
        (*p)["PixWidth"] = width;
        (*p)["PixHeight"] = height;
        (*p)["Size"].SetDimension(size);
        (*p)["Resolution"].SetDimension(resolution);
    }
    (*color)["SamplesPerPixel"] = channels;
    SetMetadataString(*color, "Colorspace", rgb ? "RGB" : "CMYK");
    (*alpha)["SamplesPerPixel"] = 1;
    SetMetadataString(*alpha, "Colorspace", "Gray");
    color->SetKind(Part::Color);
    alpha->SetKind(Part::Alpha);
    printClass->SetPart(Part::Color, color, 0xffff);
    printClass->SetPart(Part::Alpha, alpha, 0xffff);
    return true;
}

bool PDFLoader::SaveClassPart(const std::wstring&, const std::string&, ImageAPI&, std::int32_t, std::int32_t)
{
    return false;
}

void RegisterPdfFormat()
{
    static PDFLoader loader;
    ImageIO::Register("application/pdf", &loader);
}

} // namespace Image
} // namespace Velbrook
