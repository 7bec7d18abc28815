/*
 * Runs render jobs one at a time, away from the main thread, and tells the viewers on the main
 * thread when a render starts and ends. The queue is itself a job handed to the queue manager, and
 * its Run is the loop that takes work from the front of the pending list. AddRenderJob,
 * CancelItemJobs and RequestStop change the shared state under m_mutex, while a render and its
 * callbacks run without that lock. Each job's id is also filed under its item's id, so that the
 * jobs of one item can be cancelled together.
 */
#include "widgets/render_queue.h"

#include <atomic>
#include <chrono>

#include "jobs/queue_manager.h"
#include "viewer_log.h"
#include "widgets/main_thread.h"
#include "widgets/viewer_item.h"

namespace Velbrook {
namespace Viewer {
namespace {

std::mutex& HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by HookMutex: SetBeforeWaitHook replaces the function while Run may be copying it on the
// render thread.
std::function<void()>& BeforeWaitHookFn()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

Renderer::~Renderer() = default;

void Renderer::CreateItem(std::shared_ptr<Item>& out, const std::shared_ptr<ViewerHost>&,
                          const std::shared_ptr<Renderer>&, const boost::any&)
{
    // This renderer makes no item, so the caller gets a null pointer back whatever was in `out`
    // before.
    out.reset();
}

namespace {

// Render thread: the item's viewer hears that a render is about to run
// (kind 3, to its parent) and, afterwards, that it ended. Only weak
// references travel; the main thread finds out whether they still exist.
void PostRenderStarting(const std::shared_ptr<Item>& item)
{
    if (!item || !MainThread::Get())
        return;
    std::weak_ptr<ViewerHost> viewer = item->GetHost();
    if (viewer.expired())
        return;
    MainThread::CallAfter([viewer] {
        if (std::shared_ptr<ViewerHost> host = viewer.lock()) {
            ViewerEventInfo event;
            event.kind = 3;
            host->SendViewerEvent(event);
        }
    });
}

// The info is held by a shared pointer until the main thread has run the call, but the item only
// weakly, so a waiting notice does not keep a closed item alive.
void PostRenderFinished(const std::weak_ptr<Item>& weakItem, const std::shared_ptr<RenderInfo>& info)
{
    if (weakItem.expired() || !MainThread::Get())
        return;
    MainThread::CallAfter([weakItem, info] {
        std::shared_ptr<Item> item = weakItem.lock();
        if (!item)
            return;
        if (std::shared_ptr<ViewerHost> host = item->GetHost())
            host->RenderFinished(info, item);
    });
}

} // namespace

uint64_t NewItemId()
{
    // Counting starts at 1, which keeps 0 free as the "no item" value that Run falls back on. The
    // atomic increment gives different ids to threads that ask at the same time.
    static std::atomic<uint64_t> next{1};
    return next++;
}

RenderJob::RenderJob(const std::shared_ptr<Renderer>& renderer, const boost::any& source,
                     const std::shared_ptr<RenderInfo>& info)
    : m_renderer(renderer), m_source(source), m_info(info)
{
    SetName("Render");
}

std::shared_ptr<Item> RenderJob::GetItem() const
{
    return m_info && m_info->params ? m_info->params->item.lock() : nullptr;
}

Queue::Job::Result RenderJob::Run()
{
    if (!m_renderer)
        return Error;
    if (m_renderer->DoRender(m_info, *this))
        return Success;
    // A false result from DoRender is ambiguous. A pending cancel request makes it Canceled;
    // otherwise it is an Error, for which the queue shows the job's log.
    return ShouldCancel() ? Canceled : Error;
}

void RenderJob::CallDone(Result result)
{
    if (m_done)
        m_done(*this, result);
}

std::shared_ptr<RenderQueue> RenderQueue::Get()
{
    static std::mutex mutex;
    static std::shared_ptr<RenderQueue> queue;
    std::lock_guard<std::mutex> lock(mutex);
    // A finished queue has left its Run loop and would take no more jobs, so a new one replaces
    // it. The lock makes the test and the replacement one step for concurrent callers.
    if (!queue || queue->GetState() == Queue::Job::Finished) {
        queue = MakeDetached();
        queue->SetName("Render queue");
        Queue::GetManager().AddJob(queue, Queue::Manager::Dedicated);
        Queue::GetManager().Start();
    }
    return queue;
}

std::shared_ptr<RenderQueue> RenderQueue::MakeDetached()
{
    std::shared_ptr<RenderQueue> queue(new RenderQueue());
    queue->SetSelf(queue);
    return queue;
}

void RenderQueue::SetBeforeWaitHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    BeforeWaitHookFn() = std::move(hook);
}

void RenderQueue::AddRenderJob(uint64_t itemId, const std::shared_ptr<RenderJob>& job)
{
    if (!job)
        return;
    {
        // The id and the job go in under one lock, so CancelItemJobs sees both or neither. The
        // attached value must hold exactly a uint64_t, because Run reads it back with that type.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobsByItem[itemId].insert(job->GetID());
        job->GetAttachedValue() = itemId;
        m_pending.push_back(job);
    }
    m_wake.notify_one();
}

void RenderQueue::CancelItemJobs(uint64_t itemId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_jobsByItem.find(itemId);
    if (found == m_jobsByItem.end())
        return;
    // Taking the whole set out first means that Run may later find no entry for the current job,
    // which it allows for. The running job is merely asked to cancel, while pending ones leave the
    // list without Execute or CallDone.
    std::set<uint32_t> ids = std::move(found->second);
    m_jobsByItem.erase(found);
    if (m_current && ids.count(m_current->GetID()))
        m_current->Cancel();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (ids.count((*it)->GetID()))
            it = m_pending.erase(it);
        else
            ++it;
    }
}

void RenderQueue::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

std::size_t RenderQueue::PendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
}

Queue::Job::Result RenderQueue::Run()
{
    if (ShouldCancel())
        return Canceled;
    for (;;) {
        std::shared_ptr<RenderJob> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_pending.empty() && !m_stop) {
                {
                    std::function<void()> hook;
                    {
                        std::lock_guard<std::mutex> hookLock(HookMutex());
                        hook = BeforeWaitHookFn();
                    }
                    if (hook) {
                        // The hook runs without m_mutex so that it can itself call AddRenderJob or
                        // RequestStop, which take that lock. Work added meanwhile is noticed by
                        // the wait condition below.
                        lock.unlock();
                        hook();
                        lock.lock();
                    }
                }
                // Waits for work or a stop; slices of 200 ms see the queue's
                // cancel request, which does not signal this condition.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
                // After about five seconds without work the wait ends with no job; control then
                // passes to CheckPause and the loop starts again.
                while (m_pending.empty() && !m_stop && !ShouldCancel() &&
                       std::chrono::steady_clock::now() < until)
                    m_wake.wait_for(lock, std::chrono::milliseconds(200),
                                    [this] { return !m_pending.empty() || m_stop; });
            }
            // A stop is tested before the pending list, so jobs still waiting are not started.
            if (m_stop)
                return Canceled;
            if (!m_pending.empty()) {
                job = m_pending.front();
                m_pending.pop_front();
                // Set under the same lock as the removal, so a job is found by CancelItemJobs
                // either in the list or here, with no gap between.
                m_current = job;
            }
        }
        if (job) {
            // Held weakly, so that this loop does not keep the item alive during a long render.
            std::weak_ptr<Item> item = job->GetItem();
            PostRenderStarting(item.lock());
            const Result result = job->Execute();
            if (result == Error)
                if (LogListPtr records = job->GetLog())
                    ShowViewerLogRecords(*records, "GUI log", false);
            job->CallDone(result);
            PostRenderFinished(item, job->GetInfo());
            Queue::GetManager().RemoveFinishedJob(job->GetID());
            std::lock_guard<std::mutex> lock(m_mutex);
            m_current.reset();
            uint64_t itemId = 0;
            // The pointer form of any_cast gives null for another type instead of throwing.
            if (const uint64_t* id = boost::any_cast<uint64_t>(&job->GetAttachedValue()))
                itemId = *id;
            auto found = m_jobsByItem.find(itemId);
            if (found != m_jobsByItem.end()) {
                found->second.erase(job->GetID());
                // Empty sets are removed so that the map does not grow with each item ever
                // rendered.
                if (found->second.empty())
                    m_jobsByItem.erase(found);
            }
        }
        if (CheckPause())
            return Canceled;
    }
}

} // namespace Viewer
} // namespace Velbrook
