// Fuzz target: the images of a saved GUI print job. The bytes become the
// saved thumbnail and preview of a job's section "GUIPrintJob", the job is
// loaded, and whatever it kept is decoded and saved again. Each image must
// stay within its side limit, an image of more bytes than its limit must be
// left out, and the saved preview must stay within the input's bytes (only
// the PNG up to its end chunk, without texts, is kept).

#include <cstddef>
#include <cstdint>

#include <wx/app.h>
#include <wx/init.h>

#include "core/blob.h"
#include "printjob/gui_print_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Velbrook;
    static const bool ready = [] {
        wxAppConsole::SetInstance(new wxAppConsole);
        int argc = 0;
        wxEntryStart(argc, static_cast<wxChar**>(nullptr));
        RegisterGUIPrintJob();
        return true;
    }();
    (void)ready;
    Queue::Job::SectionTable table;
    const Blob blob(size, data, "png");
    table["GUIPrintJob"].items[RegisteredStringA("thumbnail")] = blob;
    table["GUIPrintJob"].items[RegisteredStringA("preview")] = blob;
    GUIPrintJob job;
    job.Load(table);
    if ((size > GUIPrintJob::MaxThumbnailBytes() && job.GetThumbnail()) ||
        (size > GUIPrintJob::MaxPreviewBytes() && job.HasPreview()))
        __builtin_trap();
    if (const GUIPrintJob::ImagePtr thumbnail = job.GetThumbnail())
        if (thumbnail->GetWidth() > GUIPrintJob::kMaxThumbnailSide ||
            thumbnail->GetHeight() > GUIPrintJob::kMaxThumbnailSide)
            __builtin_trap();
    if (const GUIPrintJob::ImagePtr preview = job.GetPreview())
        if (preview->GetWidth() > GUIPrintJob::kMaxPreviewSide || preview->GetHeight() > GUIPrintJob::kMaxPreviewSide)
            __builtin_trap();
    // A loaded preview is saved again as the bytes kept of it: never more
    // than the input.
    Queue::Job::SectionTable saved;
    job.Save(saved);
    const LogInfo::Item* item =
        Queue::Job::FindSection(saved, "GUIPrintJob").items.FindItem(RegisteredStringA("preview"));
    if (const Blob* kept = item ? item->GetBlobPtr() : nullptr)
        if (kept->GetSize() > size)
            __builtin_trap();
    return 0;
}
