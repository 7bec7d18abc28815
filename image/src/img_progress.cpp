/*
 * Turns progress callbacks that restart for each span of work into one overall fraction per
 * ImgProgress. ReportProgress looks up the calling thread's ImgProgress and passes the callback to
 * Update, which works out the fraction under m_mutex and returns 0 to stop the work or 1 to go on.
 * The lookup goes through a thread-local record: EnsureThreadProgressRecord must run on a thread
 * before SetThreadProgress has an effect there.
 */
#include "image/img_progress.h"

#include "core/quantity.h"
#include "image_log.h"

#include <algorithm>
#include <cstring>

namespace Velbrook {
namespace Image {

namespace {

// The thread's record: created on demand, destroyed with the thread.
struct ImgThreadLocal {
    std::shared_ptr<ImgProgress> progress;
};

thread_local std::unique_ptr<ImgThreadLocal> t_record;

} // namespace

ImgProgress::ImgProgress(ImageAPI* document) : m_document(document) {}

ImgProgress::~ImgProgress() { StopReports(); }

int ImgProgress::Update(const char* text, std::int64_t quantum, std::uint64_t span)
{
    const char* label = text ? text : "";
    bool post = false;
    double fraction = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Not progress but a setup message: quantum is the number of spans to come, and counting
        // starts afresh at span 1.
        if (std::strcmp(label, "SetSpans") == 0) {
            m_spans = static_cast<std::int32_t>(quantum);
            m_spanIndex = 1;
            m_lastQuantum = 0;
            m_lastFraction = 0;
            return 1;
        }
        // A falling quantum is the sign that the next span began. After SetSpans with 2, 50 of 100
        // gives 0.25; then 10 of 100 moves to span 2 and gives 0.05 + 0.5 = 0.55.
        if (quantum < m_lastQuantum)
            ++m_spanIndex;
        m_lastQuantum = quantum;

        const double spans = m_spans > 0 ? double(m_spans) : 1.0;
        if (m_spanIndex > m_spans) {
            fraction = 1.0;
        } else {
            // A quantum above its span (or a span of 0) counts as the span's
            // end; a negative one as its start.
            double part = span == 0 ? 1.0 : double(quantum) / double(span);
            part = std::min(1.0, std::max(0.0, part));
            fraction = part / spans + double(m_spanIndex - 1) / spans;
            fraction = std::min(1.0, std::max(0.0, fraction));
        }
        if (fraction - m_lastFraction >= 0.01) {
            m_lastFraction = fraction;
            post = true;
        }
    }
    // Posted after the lock is released, because m_mutex is not recursive and the getters lock it
    // too.
    if (post)
        SetProgress(Fraction(fraction), std::string(label));
    // Asked even when the step was too small to post, so a stop does not wait for the next
    // hundredth.
    return CheckPause() ? 0 : 1;
}

std::shared_ptr<Progress::Worker> ImgProgress::NewWorker(const char* name, std::uint8_t)
{
    auto child = std::make_shared<ImgProgress>(m_document);
    if (name)
        child->SetName(name);
    child->SetSelf(child);
    return child;
}

std::int32_t ImgProgress::GetSpans() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spans;
}

std::int32_t ImgProgress::GetSpanIndex() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spanIndex;
}

double ImgProgress::GetLastFraction() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFraction;
}

unsigned int ReportProgress(const char* text, std::int64_t quantum, std::uint64_t span, _ExceptionInfo*)
{
    std::shared_ptr<ImgProgress> progress = GetThreadProgress();
    if (!progress) {
        detail::Log(6, "Progress: Unregistered update %[text] at %[quantum] of %[span]",
                    {{"text", text ? text : ""},
                     {"quantum", std::to_string(quantum)},
                     {"span", std::to_string(span)}});
        return 1;
    }
    return static_cast<unsigned int>(progress->Update(text, quantum, span));
}

void EnsureThreadProgressRecord()
{
    if (!t_record)
        t_record.reset(new ImgThreadLocal);
}

bool HasThreadProgressRecord() { return static_cast<bool>(t_record); }

void SetThreadProgress(const std::shared_ptr<ImgProgress>& progress)
{
    if (t_record)
        t_record->progress = progress;
}

std::shared_ptr<ImgProgress> GetThreadProgress()
{
    return t_record ? t_record->progress : std::shared_ptr<ImgProgress>();
}

} // namespace Image
} // namespace Velbrook
