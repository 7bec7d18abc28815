// The GUI print job: thumbnail and preview images, saved with the job.
#include "printjob/gui_print_job.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/gil.hpp>
#include <wx/log.h>
#include <wx/mstream.h>

#include "core/blob.h"
#include "image/image.h"
#include "image/png_walk.h"
#include "jobs/log_client.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"

namespace Velbrook {

namespace gil = boost::gil;

namespace {

// The colour part as an 8-bit RGB image of the toolkit.
bool ToWxImage(const Image::Part& color, wxImage& out)
{
    const int w = color.GetWidth(), h = color.GetHeight();
    // A part without pixels is refused here, before any image is allocated for it; SetImages then
    // posts nothing.
    if (w <= 0 || h <= 0)
        return false;
    Image::Rgb8Image rgb(w, h);
    // The pixels are a variant over several image types. The generic lambda is compiled for each
    // of them, so every pixel type the part can hold is converted to 8-bit RGB by the same line.
    std::visit(
        [&](const auto& img) {
            gil::copy_and_convert_pixels(gil::const_view(img), gil::view(rgb));
        },
        color.GetPixels());
    // The false leaves the new pixels unset, which is fine only because the copy below writes all
    // w * h * 3 bytes. Both buffers are taken as tightly packed rows of three bytes a pixel.
    out.Create(w, h, false);
    const unsigned char* src = Image::RawData(rgb);
    std::copy(src, src + std::size_t(w) * h * 3, out.GetData());
    return out.IsOk();
}

wxImage Scaled(const wxImage& image, float factor)
{
    // The product is truncated, so a thin picture could end with a side of 0. With factor 0.064, a
    // 1000 x 5 picture gives 64 x 0.32, and the lower bound of 1 makes it 64 x 1.
    const int w = std::max(1, static_cast<int>(image.GetWidth() * factor));
    const int h = std::max(1, static_cast<int>(image.GetHeight() * factor));
    return image.Scale(w, h, wxIMAGE_QUALITY_HIGH);
}

// Halves go up for negative values too: -2.5 gives -2, where std::round would give -3.
long RoundHalfUp(double v) { return static_cast<long>(std::floor(v + 0.5)); }

// What the chunk walk keeps of saved PNG bytes stating at most `maxSide`
// pixels on either side (with `inflate`, their image data inflated and
// checked too); false for any other bytes, with `walk.error` saying why.
bool WalkSavedPng(const char* data, std::size_t size, int maxSide, bool inflate, Image::PngWalk& walk)
{
    Image::PngLimits limits;
    limits.maxSide = std::uint32_t(maxSide);
    limits.inflate = inflate;
    return Image::WalkPng(data, size, limits, walk);
}

// The image of saved PNG bytes within the side limit, decoded from the
// bytes the walk keeps of them; null when the walk refuses them or they do
// not decode, with `why` saying which.
GUIPrintJob::ImagePtr DecodePng(const char* data, std::size_t size, int maxSide, std::string& why)
{
    Image::PngWalk walk;
    // The image data is inflated and checked in this walk, so the toolkit sees only bytes that
    // passed it.
    if (!WalkSavedPng(data, size, maxSide, true, walk)) {
        why = walk.error;
        return nullptr;
    }
    // The stream reads straight from walk.png without copying it, so walk has to live until the
    // load is done.
    wxMemoryInputStream in(walk.png.data(), walk.png.size());
    // Silences the toolkit's own log messages until the function returns; the caller gets the
    // reason through `why` instead.
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(in, wxBITMAP_TYPE_PNG) || !image.IsOk()) {
        why = "the toolkit does not decode it";
        return nullptr;
    }
    return std::make_shared<const wxImage>(image);
}

// The picture scaled to fit within side x side pixels keeping its
// proportions (factor as single precision, sizes truncated).
wxImage Fitted(const wxImage& image, int side)
{
    // The smaller factor decides, so both sides fit: 1024 x 768 into 512 takes min(0.5, 0.667) and
    // gives 512 x 384. Pictures smaller than the side are enlarged: 32 x 16 into 64 gives 64 x 32.
    return Scaled(image, std::min(float(side) / image.GetWidth(), float(side) / image.GetHeight()));
}

bool ToPngBlob(const wxImage& image, Blob& blob)
{
    if (!image.IsOk())
        return false;
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, wxBITMAP_TYPE_PNG))
        return false;
    const std::size_t size = out.GetSize();
    std::string bytes(size, '\0');
    out.CopyTo(&bytes[0], size);
    blob = Blob(size, bytes.data(), "png");
    return size > 0;
}

} // namespace

GUIPrintJob::GUIPrintJob() = default;

GUIPrintJob::GUIPrintJob(const GUIPrintJob& other) : PrintJob()
{
    // Only the other job needs its lock, as no other thread knows the new one yet. The images are
    // never changed once shared, so copying the pointers is enough.
    std::lock_guard<std::mutex> lock(other.imageLock_);
    thumbnail_ = other.thumbnail_;
    preview_ = other.preview_;
    previewPng_ = other.previewPng_;
}

GUIPrintJob::GUIPrintJob(const FileManager::File& input, const FileManager::File& printFile,
                         const ZentroJobSettings& settings, const LogInfo::Map& info, const std::string& printerID)
    : PrintJob(input, printFile, settings, info, printerID)
{
}

GUIPrintJob::~GUIPrintJob()
{
    // The reports of the job's steps stop before any part of it goes.
    StopReports();
}

Queue::JobPtr GUIPrintJob::Clone()
{
    auto job = std::make_shared<GUIPrintJob>(*this);
    // A job can be told its own shared pointer only once that pointer exists, so a constructor
    // cannot do it. Each place here that makes a job calls SetSelf right after make_shared.
    job->SetSelf(job);
    return job;
}

Queue::JobPtr GUIPrintJob::CreateNew()
{
    auto job = std::make_shared<GUIPrintJob>();
    job->SetSelf(job);
    return job;
}

GUIPrintJob::ImagePtr GUIPrintJob::GetThumbnail() const
{
    std::lock_guard<std::mutex> lock(imageLock_);
    return thumbnail_;
}

GUIPrintJob::ImagePtr GUIPrintJob::GetPreview() const
{
    std::shared_ptr<const std::string> png;
    {
        std::lock_guard<std::mutex> lock(imageLock_);
        // At most one of the two pointers is set, since PostThumbnail and Load each clear the
        // other one. With neither set, this returns the null preview_.
        if (preview_ || !previewPng_)
            return preview_;
        png = previewPng_;
    }
    std::string why;
    // Decoding runs after the lock is released, so a slow picture does not hold up other threads.
    // The result is not stored, so a caller that needs it repeatedly should keep the pointer.
    return DecodePng(png->data(), png->size(), kMaxPreviewSide, why);
}

// Load checks against this value and RegisterGUIPrintJob hands the same one to the saved-jobs
// reader, so the two bounds cannot drift apart.
std::uint64_t GUIPrintJob::MaxThumbnailBytes()
{
    return Image::MaxPngBytes(kMaxThumbnailSide, kMaxThumbnailSide, 8, 6, 0);
}

std::uint64_t GUIPrintJob::MaxPreviewBytes() { return Image::MaxPngBytes(kMaxPreviewSide, kMaxPreviewSide, 8, 6, 0); }

bool GUIPrintJob::HasPreview()
{
    std::lock_guard<std::mutex> lock(imageLock_);
    // True for a loaded preview says only that its chunks were accepted. Its image data is not
    // inflated until GetPreview, which may still return null.
    return preview_ || previewPng_;
}

void GUIPrintJob::SetImages(Image::ImageAPI& document)
{
    if (GetFileType() != ImageFile)
        return;
    auto state = document.GetImage(Image::kLastState);
    if (!state)
        return;
    // The preview class is preferred, and the print class serves when the state has none.
    auto cls = state->GetClass(Image::Class::Preview);
    if (!cls)
        cls = state->GetClass(Image::Class::Print);
    if (!cls)
        return;
    auto color = cls->GetPart(Image::Part::Color);
    if (!color)
        return;
    wxImage image;
    if (!ToWxImage(*color, image))
        return;
    const int w = image.GetWidth(), h = image.GetHeight();
    if (auto alpha = cls->GetPart(Image::Part::Alpha)) {
        // std::get below works only for the 8-bit gray alternative. Any other alpha type throws
        // before an image is posted, so the job keeps the images it had.
        if (alpha->GetPixelType() != Image::kGray8)
            throw std::bad_cast();
        const auto& a = std::get<Image::Gray8Image>(alpha->GetPixels());
        // An alpha plane of another size cannot be matched pixel by pixel; it is ignored and the
        // picture counts as opaque.
        if (a.width() == w && a.height() == h) {
            image.SetAlpha();
            const unsigned char* src = Image::RawData(a);
            std::copy(src, src + std::size_t(w) * h, image.GetAlpha());
        }
    }
    const Dimension size = state->GetSize();
    using QUnit = Quantity::QUnit;
    const QUnit inch(Quantity::Inch);
    const double sizeX = size.GetHorizontalValue(inch), sizeY = size.GetVerticalValue(inch);
    const double platenX = document.mPlatenSize.GetHorizontalValue(inch),
                 platenY = document.mPlatenSize.GetVerticalValue(inch);
    if (sizeX == platenX && sizeY == platenY) {
        // A picture of the platen (a reprint's or a rebuilt old job's, from
        // its layer file) is as large as that file's preview: a preview
        // larger than the others is scaled to fit as a composed one.
        PostThumbnail(w > kPreviewSide || h > kPreviewSide ? Fitted(image, kPreviewSide) : image);
        return;
    }
    // Both sizes are divisors in the scales below.
    if (sizeX <= 0 || sizeY <= 0)
        return;
    // Compose the design onto the platen.
    const double scaleX = w / sizeX, scaleY = h / sizeY;
    // The canvas is the platen at the design's own pixels per inch. A design 400 pixels and 10
    // inches wide has 40 pixels per inch, so a 14 x 16 inch platen becomes 560 x 640, and Fitted
    // later makes that 448 x 512.
    const long canvasW = RoundHalfUp(platenX * scaleX), canvasH = RoundHalfUp(platenY * scaleY);
    // Bounds the memory and the index arithmetic: 20000 x 20000 x 3 is 1.2 billion, which still
    // fits a 32-bit long. Raising the limit needs wider types in the loop below.
    if (canvasW <= 0 || canvasH <= 0 || canvasW > 20000 || canvasH > 20000)
        return;
    uint8_t br = 255, bg = 255, bb = 255;
    // The colours are set to white again on failure, so nothing the call may have written to them
    // is used.
    if (!document.GetBackgroundColor(br, bg, bb))
        br = bg = bb = 255;
    wxImage canvas(canvasW, canvasH, false);
    canvas.SetRGB(wxRect(0, 0, canvasW, canvasH), br, bg, bb);
    // The design's distance from the platen's corner, in canvas pixels: offsets of 3 and 1 inches
    // at 40 pixels per inch give 80.
    long left = RoundHalfUp((document.mOffset.GetHorizontalValue(inch) -
                             document.mPlatenOffset.GetHorizontalValue(inch)) * scaleX);
    long top = RoundHalfUp((document.mOffset.GetVerticalValue(inch) -
                            document.mPlatenOffset.GetVerticalValue(inch)) * scaleY);
    // A negative start becomes 0, so the loop never writes before the canvas.
    left = std::max(0L, left);
    top = std::max(0L, top);
    // Columns that fit right of `left`: a canvas of 560 with left 400 takes min(400, 160) = 160 of
    // a 400 pixel design. A start beyond the canvas gives a negative number, raised to 0, and only
    // the background is posted.
    const long cw = std::max(0L, std::min<long>(w, canvasW - left));
    const long ch = std::max(0L, std::min<long>(h, canvasH - top));
    const unsigned char* src = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    unsigned char* dst = canvas.GetData();
    for (long y = 0; y < ch; ++y)
        for (long x = 0; x < cw; ++x) {
            const unsigned a = alpha ? alpha[y * w + x] : 255;
            if (a == 0)
                continue;
            const unsigned char* p = src + (y * w + x) * 3;
            unsigned char* q = dst + ((top + y) * canvasW + left + x) * 3;
            for (int c = 0; c < 3; ++c) {
                if (a == 255) {
                    q[c] = p[c];
                } else {
                    // Mixes the design over the background by its alpha; the added 0.5 makes the
                    // cast round to nearest. For 200 over 255 at alpha 128 this is 57985 / 255 +
                    // 0.5 = 227.89, stored as 227.
                    const double v = (double(p[c]) * a + double(q[c]) * (255 - a)) / 255.0 + 0.5;
                    q[c] = static_cast<unsigned char>(std::min(255.0, v));
                }
            }
        }
    PostThumbnail(Fitted(canvas, kPreviewSide));
}

void GUIPrintJob::PostThumbnail(const wxImage& image)
{
    if (!image.IsOk())
        return;
    // A plain wxImage copy shares its pixels by a reference count. Copy() duplicates them, so the
    // caller may go on changing its image while other threads read the preview.
    auto preview = std::make_shared<const wxImage>(image.Copy());
    {
        std::lock_guard<std::mutex> lock(imageLock_);
        preview_ = preview;
        // The saved bytes belong to the replaced preview. If they stayed, the rule that only one
        // of the two is set would break.
        previewPng_.reset();
        if (!thumbnail_)
            thumbnail_ = std::make_shared<const wxImage>(Fitted(image, kMaxThumbnailSide));
    }
    // Called by the image workers of a queued job: the main thread reads the
    // job's information meanwhile.
    LogInfo::Item mark;
    mark = 1;
    // This and the message come after the image lock is released. std::mutex cannot be taken twice
    // by one thread, so code reached from here may ask for the images.
    SetInfoItem(Queue::Job::ThumbnailKey(), mark);
    // Without a shared pointer to itself the job still keeps its images and the mark, but no
    // message is sent.
    auto self = std::dynamic_pointer_cast<Queue::Job>(GetShared());
    if (self) {
        LogInfo::Map payload;
        payload[Queue::Job::ThumbnailKey()] = 1;
        Queue::GetManager().PostMessage(Queue::Manager::Message::JobInfoChanged, self, payload);
    }
}

bool GUIPrintJob::GetPreviewImage(Image::Rgb8Image& out)
{
    const ImagePtr preview = GetPreview();
    if (!preview || !preview->IsOk())
        return false;
    const int w = preview->GetWidth(), h = preview->GetHeight();
    out.recreate(w, h);
    const unsigned char* src = preview->GetData();
    // Copies the colour bytes only; wxImage holds alpha in a separate plane, which is dropped
    // here.
    std::copy(src, src + std::size_t(w) * h * 3, Image::RawData(out));
    return true;
}

bool GUIPrintJob::Save(SectionTable& sections)
{
    Section section;
    Blob blob;
    if (const ImagePtr thumbnail = GetThumbnail())
        if (ToPngBlob(*thumbnail, blob))
            section.items["thumbnail"] = blob;
    ImagePtr preview;
    std::shared_ptr<const std::string> png;
    {
        // Both pointers are read under one lock. Read separately, a PostThumbnail in between could
        // make the save miss a preview that exists.
        std::lock_guard<std::mutex> lock(imageLock_);
        preview = preview_;
        png = previewPng_;
    }
    if (preview) {
        if (ToPngBlob(*preview, blob))
            section.items["preview"] = blob;
    } else if (png) {
        // Saved again as it was read, without decoding it.
        section.items["preview"] = Blob(png->size(), png->data(), "png");
    }
    SetSection(sections, "GUIPrintJob", section);
    return PrintJob::Save(sections);
}

bool GUIPrintJob::Load(const SectionTable& sections)
{
    // Why a saved image was left out, by its item.
    std::vector<std::pair<std::string, std::string>> leftOut;
    try {
        const Section& section = FindSection(sections, "GUIPrintJob");
        for (const auto& item : section.items) {
            const std::string key = item.first.str();
            if (key != "thumbnail" && key != "preview")
                continue;
            const Blob* blob = item.second.GetBlobPtr();
            // An item that is no blob, or an empty one, is skipped without a warning.
            if (!blob || blob->IsEmpty())
                continue;
            const bool thumbnail = key == "thumbnail";
            const std::uint64_t most = thumbnail ? MaxThumbnailBytes() : MaxPreviewBytes();
            // Checked before the bytes are walked; a blob of exactly the limit is still accepted.
            if (blob->GetSize() > most) {
                leftOut.emplace_back(key, "its " + std::to_string(blob->GetSize()) + " bytes are more than the " +
                                              std::to_string(most) + " bytes it may take");
                continue;
            }
            if (thumbnail) {
                std::string why;
                // Decoding happens in the condition, before the lock is taken, so the lock covers
                // only the pointer's assignment.
                if (ImagePtr image = DecodePng(blob->GetData(), blob->GetSize(), kMaxThumbnailSide, why)) {
                    std::lock_guard<std::mutex> lock(imageLock_);
                    thumbnail_ = image;
                } else {
                    leftOut.emplace_back(key, why);
                }
                continue;
            }
            // The preview stays compressed: only its chunks are walked now,
            // and only the bytes the walk keeps are held.
            Image::PngWalk walk;
            if (!WalkSavedPng(blob->GetData(), blob->GetSize(), kMaxPreviewSide, false, walk)) {
                leftOut.emplace_back(key, walk.error);
                continue;
            }
            auto png = std::make_shared<const std::string>(std::move(walk.png));
            std::lock_guard<std::mutex> lock(imageLock_);
            preview_.reset();
            previewPng_ = png;
        }
    } catch (const std::exception&) {
        // An exception ends the load before the base class has read its part, and the reasons
        // collected so far are not logged.
        return false;
    }
    // The warnings wait for the base class because they print the job's name. A left-out image
    // does not make the load fail: the result is the base class's alone.
    const bool loaded = PrintJob::Load(sections);
    for (const auto& image : leftOut)
        VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING, "The saved %s of job \"%s\" is left out: %s",
               image.first.c_str(), GetName().c_str(), image.second.c_str());
    return loaded;
}

void GUIPrintJob::FillReprint(GUIPrintJob& target, const std::string& printerID)
{
    PrintJob::FillReprint(target, printerID);
    ImagePtr thumbnail, preview;
    std::shared_ptr<const std::string> png;
    {
        // This job's lock is released before the target's is taken. Holding both could deadlock
        // two jobs that fill each other, or one that fills itself.
        std::lock_guard<std::mutex> lock(imageLock_);
        thumbnail = thumbnail_;
        preview = preview_;
        png = previewPng_;
    }
    std::lock_guard<std::mutex> lock(target.imageLock_);
    target.thumbnail_ = thumbnail;
    target.preview_ = preview;
    target.previewPng_ = png;
}

std::shared_ptr<GUIPrintJob> GUIPrintJob::MakeReprint(const std::string& printerID)
{
    auto job = std::make_shared<GUIPrintJob>();
    job->SetSelf(job);
    FillReprint(*job, printerID);
    return job;
}

std::shared_ptr<GUIPrintJob> GUIPrintJob::CreateFromOldJob(const std::string& name,
                                                           const boost::posix_time::ptime& created,
                                                           const std::list<FileManager::File>& files)
{
    auto job = std::make_shared<GUIPrintJob>();
    job->SetSelf(job);
    RecreateOldJob(*job, name, created, files);
    return job;
}

void RegisterGUIPrintJob()
{
    // The handler is needed both to decode and to save PNG. The check keeps a second call from
    // adding another, and wxImage owns the one added.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    auto prototype = std::make_shared<GUIPrintJob>();
    prototype->SetSelf(prototype);
    // Checked before anything is registered, so a wrong name leaves neither limits nor a prototype
    // behind.
    if (prototype->GetClassName() != "GUIPrintJob")
        throw std::logic_error("bad class name");
    Queue::SavedJobs::SetBinaryItemLimit("GUIPrintJob/thumbnail", GUIPrintJob::MaxThumbnailBytes());
    Queue::SavedJobs::SetBinaryItemLimit("GUIPrintJob/preview", GUIPrintJob::MaxPreviewBytes());
    Queue::Job::RegisterJobClass(prototype);
}

} // namespace Velbrook
