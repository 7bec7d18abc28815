// Progress of image work.
//
// Image work reports through one free function with the shape of
// GraphicsMagick's progress monitor, ReportProgress, so that the same
// function serves GraphicsMagick's own long operations and our loops
// (screening, resampling, readers, writers, the dispatcher).  Each thread has
// a current ImgProgress; ReportProgress feeds it, and it turns raw counts
// into one smooth fraction of its Progress::Worker, and answers a cancel
// request of the owning job with 0.
//
//   ReportProgress("SetSpans", n, n, nullptr);     // the work has n passes
//   for each pass, for each row:
//       if (!ReportProgress("Screening", row, height, nullptr)) -> cancelled
//
// A quantum that goes down starts the next pass.
#pragma once

#include "core/progress.h"

#include <cstdint>
#include <memory>
#include <mutex>

struct _ExceptionInfo; // GraphicsMagick's exception record (not used)

namespace Velbrook {
namespace Image {

class ImageAPI;

class ImgProgress : public Progress::Worker {
public:
    explicit ImgProgress(ImageAPI* document = nullptr);
    ~ImgProgress() override;

    // One report (see ReportProgress): 1 to go on, 0 when the job was
    // cancelled.  The text "SetSpans" sets the number of spans to the
    // quantum and restarts the count; nothing is posted then.  Quanta above
    // their span (and spans of 0) are clamped: the fraction always lies in
    // 0 to 1.  May block while the owning job is paused.
    int Update(const char* text, std::int64_t quantum, std::uint64_t span);

    // The document whose work is reported; may be null.
    ImageAPI* GetDocument() const { return m_document; }

    // Children are image progress objects of the same document.
    std::shared_ptr<Progress::Worker> NewWorker(const char* name, std::uint8_t mask) override;

    // For tests and diagnostics.
    std::int32_t GetSpans() const;
    std::int32_t GetSpanIndex() const;
    double GetLastFraction() const;

private:
    ImageAPI* m_document;
    mutable std::mutex m_mutex; // reports may come from several threads
    std::int32_t m_spans = 1;
    std::int32_t m_spanIndex = 1;
    std::int64_t m_lastQuantum = 0;
    double m_lastFraction = 0;
};

// GraphicsMagick's monitor-handler signature: feeds the calling thread's
// current image progress.  Without one it logs "Progress: Unregistered
// update %[text] at %[quantum] of %[span]" (INFO) and returns 1.
unsigned int ReportProgress(const char* text, std::int64_t quantum, std::uint64_t span,
                            _ExceptionInfo* exception);

// The calling thread's progress record.  SetThreadProgress stores the object
// only when the thread has a record (EnsureThreadProgressRecord, done by
// ImageAPI::NewProgress); a thread without one is left alone.
void EnsureThreadProgressRecord();
bool HasThreadProgressRecord();
void SetThreadProgress(const std::shared_ptr<ImgProgress>& progress);
std::shared_ptr<ImgProgress> GetThreadProgress();

} // namespace Image
} // namespace Velbrook
