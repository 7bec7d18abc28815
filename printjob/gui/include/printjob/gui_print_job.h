#pragma once
// The print job that the program queues: a PrintJob with a small thumbnail
// (at most 64 x 64 pixels) and a preview of the printed design. Both are
// wxImage objects made on the job's runner thread and shared read-only;
// the windows make bitmaps of them on the main thread. They are saved as
// PNG blobs "thumbnail" and "preview" in the section "GUIPrintJob".
//
// A loaded job keeps its preview as the PNG bytes it was saved as and
// decodes it only when asked (GetPreview): the completed list holds
// thousands of loaded jobs and shows only their thumbnails. Saved images
// larger than the program makes (a thumbnail over 64 x 64, a preview over
// kMaxPreviewSide on a side, or more bytes than a PNG of that size may
// take) or not PNG are left out when a job loads, and the log says which
// bound they passed; a saved image over its bytes is not even decoded from
// the job file's text (RegisterGUIPrintJob sets the limits of its items).
// Saved images are walked chunk by chunk first (image/png_walk.h): only
// the chunks that make the pixels are kept, up to IEND, within the bytes a
// PNG of their size takes, and their image data must inflate to exactly
// the header's rows before the toolkit decodes them (the thumbnail when
// the job loads, the preview in GetPreview); a loaded job holds only the
// kept bytes of its preview and saves them again as they are.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <wx/image.h>

#include "image/pixels.h"
#include "printjob/old_jobs.h"
#include "printjob/print_job.h"

namespace Velbrook {

class GUIPrintJob : public PrintJob {
public:
    using ImagePtr = std::shared_ptr<const wxImage>;

    // The side of the preview every road makes: the design window's, the
    // pipeline's (at the preview resolution) and SetImages' fit within
    // kPreviewSide x kPreviewSide pixels.
    static constexpr int kPreviewSide = 512;
    // The largest saved images a job takes back: the thumbnail the job
    // makes, and the preview with a few pixels for rounding.
    static constexpr int kMaxThumbnailSide = 64;
    static constexpr int kMaxPreviewSide = kPreviewSide + 8;
    // The most bytes of a saved thumbnail and preview: a PNG of an 8-bit
    // RGBA picture of their largest side, its data deflated at worst
    // (Image::MaxPngBytes). A larger saved image is left out unread.
    static std::uint64_t MaxThumbnailBytes();
    static std::uint64_t MaxPreviewBytes();

    GUIPrintJob();
    // Initial state, sharing the other job's thumbnail and preview.
    GUIPrintJob(const GUIPrintJob& other);
    GUIPrintJob(const FileManager::File& input, const FileManager::File& printFile,
                const ZentroJobSettings& settings, const LogInfo::Map& info, const std::string& printerID);
    ~GUIPrintJob() override;

    Queue::JobPtr Clone() override;
    Queue::JobPtr CreateNew() override;
    bool Save(SectionTable& sections) override;
    bool Load(const SectionTable& sections) override;
    bool HasPreview() override;
    // Builds the preview from the document's latest state (image jobs only),
    // composed onto the platen when the design is smaller, and posts it;
    // either way it fits within kPreviewSide x kPreviewSide pixels.
    void SetImages(Image::ImageAPI& document) override;

    // The preview becomes the image; the first call also makes the
    // thumbnail. Marks "_thumbnail" in the job information and tells the
    // queue's watchers (message type 5, payload {"_thumbnail": 1}).
    virtual void PostThumbnail(const wxImage& image);
    // The preview's pixels; false without a preview.
    bool GetPreviewImage(Image::Rgb8Image& out) override;
    ImagePtr GetThumbnail() const;
    // The preview; a loaded job's is decoded from its saved bytes at each
    // call (null when they do not decode).
    ImagePtr GetPreview() const;

    // PrintJob::FillReprint, then the target shares the images.
    void FillReprint(GUIPrintJob& target, const std::string& printerID);
    std::shared_ptr<GUIPrintJob> MakeReprint(const std::string& printerID);
    // A finished job rebuilt from the layer files of an old job folder
    // (RecreateOldJob), for the list of completed jobs.
    static std::shared_ptr<GUIPrintJob> CreateFromOldJob(const std::string& name,
                                                         const boost::posix_time::ptime& created,
                                                         const std::list<FileManager::File>& files);

private:
    mutable std::mutex imageLock_;
    ImagePtr thumbnail_;
    ImagePtr preview_;
    // The saved PNG bytes of a loaded preview, while preview_ is empty.
    std::shared_ptr<const std::string> previewPng_;
};

// Registers the GUIPrintJob prototype with the job engine (saved jobs of
// this class reload as GUIPrintJob), the limits of its saved images'
// items ("GUIPrintJob/thumbnail", "GUIPrintJob/preview") and the image
// handlers it needs.
// Throws std::logic_error "bad class name" when the prototype's class name
// is not "GUIPrintJob".
void RegisterGUIPrintJob();

} // namespace Velbrook
