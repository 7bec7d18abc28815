#pragma once
// Background rendering of the viewer's items.
//
// A Renderer computes an item's layer images on the render thread. Every
// render request becomes a RenderJob filed under its item's id on the one
// process-wide RenderQueue, a job of the program's job queue (type 1,
// dedicated, not persistent) that runs the render jobs one after another on
// its runner thread. The render queue does not take one of the queue's
// running slots (CountsAgainstLimit is false): print jobs run beside it
// with a limit of 1.
//
// The worker waits on one condition under one mutex for "work pending or
// stop requested", so a job filed just before the wait, or a stop, wakes
// it at once; a cancel request of the queue is seen within 200 ms.
//
// Before a render job runs, the worker posts a "render starting" event
// (kind 3) to the item's viewer; a failed render's error records are shown
// as "%s:  %s" (time and text); after it ran the worker posts the end of
// the render to the item's viewer. Everything is posted through the
// main-thread poster (main_thread.h) with weak references: a render whose
// item or viewer is gone posts nothing that acts on them.

#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <boost/any.hpp>

#include "jobs/job.h"
#include "widgets/image_holder.h"
#include "widgets/viewer_params.h"

namespace Velbrook {
namespace Viewer {

class Item;
class RenderJob;
class ViewerHost;

class Renderer {
public:
    using Info = RenderInfo;
    using ImageHolder = Viewer::ImageHolder;

    virtual ~Renderer();
    // Creates an item for the source, or leaves `out` empty when this
    // renderer cannot show it; may throw a standard exception (the viewer
    // then tries the next renderer).
    virtual void CreateItem(std::shared_ptr<Item>& out, const std::shared_ptr<ViewerHost>& viewer,
                            const std::shared_ptr<Renderer>& self, const boost::any& source);
    // Computes the layer images for the record; runs on the render thread;
    // reports progress through and polls `job` for cancellation; false on
    // failure (with error records in the job's log).
    virtual bool DoRender(const std::shared_ptr<RenderInfo>& info, Queue::Job& job) = 0;
};

class RenderJob : public Queue::Job {
public:
    using Done = std::function<void(RenderJob& job, Result result)>;

    RenderJob(const std::shared_ptr<Renderer>& renderer, const boost::any& source,
              const std::shared_ptr<RenderInfo>& info);

    Result Run() override;
    bool IsPersistent() override { return false; }
    bool CountsAgainstLimit() override { return false; }

    const std::shared_ptr<RenderInfo>& GetInfo() const { return m_info; }
    const boost::any& GetSource() const { return m_source; }
    // The item the record names, when it still exists.
    std::shared_ptr<Item> GetItem() const;
    // Called on the render thread once the job ran (not for removed jobs).
    void SetDone(Done done) { m_done = std::move(done); }
    void CallDone(Result result);

private:
    std::shared_ptr<Renderer> m_renderer;
    boost::any m_source;
    std::shared_ptr<RenderInfo> m_info;
    Done m_done;
};

class RenderQueue : public Queue::Job {
public:
    // The process-wide render queue, created and added to the job queue on
    // first use. Once its job has ended (the job queue was shut down), the
    // next use makes a new one, so that viewers made afterwards render.
    static std::shared_ptr<RenderQueue> Get();
    // A queue that is not added anywhere (tests run it on a thread of
    // their own).
    static std::shared_ptr<RenderQueue> MakeDetached();

    void AddRenderJob(uint64_t itemId, const std::shared_ptr<RenderJob>& job);
    // Asks the item's running job to cancel and removes its pending ones.
    void CancelItemJobs(uint64_t itemId);
    // Ends Run at once (also through the queue's cancel request, polled).
    void RequestStop();

    Result Run() override;
    bool IsPersistent() override { return false; }
    bool CountsAgainstLimit() override { return false; }

    std::size_t PendingCount() const;
    // For tests: called by the worker between its check for work and its
    // wait.
    static void SetBeforeWaitHook(std::function<void()> hook);

private:
    RenderQueue() = default;

    mutable std::mutex m_mutex;          // pending, current, table, stop
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<RenderJob>> m_pending;
    std::shared_ptr<RenderJob> m_current;
    std::map<uint64_t, std::set<uint32_t>> m_jobsByItem;
    bool m_stop = false;
};

// A new unique item id (process-wide counter).
uint64_t NewItemId();

} // namespace Viewer
} // namespace Velbrook
