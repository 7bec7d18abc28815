/*
 * Decides when the queue window's commands are available and carries them out. The job lists,
 * selections and printers are reached through QueuePresenterHost, whose methods defined here
 * forward to the queue manager and the installed printer list. Checks and commands read the
 * selection anew from the host, so a command acts on what is selected when it runs. The reprint
 * menu is what carries state between calls: FillReprintMenu records the printer instance behind
 * each menu ID, and ReprintOn looks the ID up there, so the menu has to be filled before its
 * command can work.
 */
#include "gui/queue/queue_presenter.h"

#include <cstdlib>

#include "jobs/hf_config.h"
#include "jobs/queue_manager.h"
#include "printers/printer_info.h"
#include "printjob/gui_print_job.h"

namespace Velbrook {

namespace {

const char* const kWrongModel = "Job was not for the same type of printer";

// CanReprint and FillReprintMenu share this test, so the command is not enabled for a printer that
// the menu would leave out.
bool Printable(const ReprintPrinter& printer)
{
    return printer.connection != Printer::File && printer.enabled && printer.knownModel;
}

} // namespace

std::vector<ReprintPrinter> CurrentReprintPrinters()
{
    std::vector<ReprintPrinter> printers;
    for (const auto& entry : Printer::Info::GetList(0)) {
        const Printer::InfoPtr& info = entry.second;
        if (!info)
            continue;
        ReprintPrinter p;
        p.id = info->GetIDText();
        p.nickname = info->GetNickName();
        p.modelKey = info->GetModelKey();
        p.instance = info->GetInstance();
        p.connection = info->GetConnectionTypeValue();
        p.enabled = info->IsEnabled();
        // A printer without model information stays in the list, where JobModelKey can still match
        // it by ID, but Printable rejects it as a target.
        p.knownModel = info->GetModelInfo() != nullptr;
        printers.push_back(std::move(p));
    }
    return printers;
}

QueuePresenterHost::~QueuePresenterHost() = default;

std::vector<ReprintPrinter> QueuePresenterHost::GetPrinters()
{
    return CurrentReprintPrinters();
}

void QueuePresenterHost::GetActiveJobs(std::deque<Queue::JobPtr>& running, std::deque<Queue::JobPtr>& waiting)
{
    Queue::GetManager().GetJobs(&running, &waiting);
}

bool QueuePresenterHost::CancelJob(std::uint32_t id)
{
    return Queue::GetManager().CancelJob(id);
}

bool QueuePresenterHost::AddJob(const Queue::JobPtr& job)
{
    return Queue::GetManager().AddJob(job, Queue::Manager::Queued);
}

std::vector<std::shared_ptr<Queue::HFConfig>> QueuePresenterHost::GetHotFolders()
{
    std::vector<std::shared_ptr<Queue::HFConfig>> folders;
    Queue::GetManager().GetHotFolders(folders);
    return folders;
}

// --- update-UI ---------------------------------------------------------------

bool QueuePresenter::CanDelete()
{
    // A selection in the queued list decides alone, and the completed list is not asked.
    // DeleteSelectedJobs uses the same order, so the two must change together.
    if (m_host.QueuedHasSelection())
        return m_host.QueuedRowCount() > 0;
    if (m_host.CompletedHasSelection())
        return m_host.CompletedRowCount() > 0;
    return false;
}

bool QueuePresenter::CanClear()
{
    return m_host.CompletedRowCount() > 0;
}

// Null for no selection, for several selected jobs and for a single null entry, so callers need
// just one check.
std::shared_ptr<GUIPrintJob> QueuePresenter::SingleSelectedJob()
{
    if (!m_host.CompletedHasSelection())
        return nullptr;
    const auto jobs = m_host.SelectedCompletedJobs();
    if (jobs.size() != 1 || !jobs.front())
        return nullptr;
    return jobs.front();
}

bool QueuePresenter::CanShowLog()
{
    const auto job = SingleSelectedJob();
    return job && Queue::HasShownLogRecord(job->GetLog());
}

bool QueuePresenter::CanShowInkCosts()
{
    const auto job = SingleSelectedJob();
    return job && job->GetResult() == Queue::Job::Success && !job->GetJobUsage().Colors.empty();
}

// False means the job has no printer. True can still come with an empty key, when the printer is
// not an Info and its ID is not in the given list.
bool QueuePresenter::JobModelKey(const GUIPrintJob& job, const std::vector<ReprintPrinter>& printers,
                                 std::string& key)
{
    const PrinterDirectory::EntryPtr printer = job.GetPrinter();
    if (!printer)
        return false;
    if (const auto info = std::dynamic_pointer_cast<Printer::Info>(printer)) {
        key = info->GetModelKey();
        return true;
    }
    // An entry of another printer list: its model key by its ID.
    key.clear();
    const std::string id = printer->GetID();
    for (const ReprintPrinter& p : printers)
        if (p.id == id) {
            key = p.modelKey;
            break;
        }
    return true;
}

// Every selected job must have succeeded and share one model key, and a printable printer must
// have that key too. With keys A, A, B the third job ends the check with false.
bool QueuePresenter::CanReprint()
{
    if (!m_host.CompletedHasSelection())
        return false;
    const auto jobs = m_host.SelectedCompletedJobs();
    if (jobs.empty())
        return false;
    const std::vector<ReprintPrinter> printers = m_host.GetPrinters();
    std::string wanted;
    bool first = true;
    for (const auto& job : jobs) {
        std::string key;
        if (!job || job->GetResult() != Queue::Job::Success || !JobModelKey(*job, printers, key))
            return false;
        // The flag is needed because an empty key is a possible answer of JobModelKey. Testing
        // wanted for emptiness instead would let a selection with keys "" and "A" pass as equal.
        if (first) {
            wanted = key;
            first = false;
        } else if (key != wanted) {
            return false;
        }
    }
    for (const ReprintPrinter& p : printers)
        if (Printable(p) && p.modelKey == wanted)
            return true;
    return false;
}

// --- commands ----------------------------------------------------------------

void QueuePresenter::DeleteSelectedJobs()
{
    // Queued jobs are only asked to cancel, and their rows are not touched here. Completed jobs
    // are removed from their list directly.
    if (m_host.QueuedHasSelection()) {
        for (const auto& job : m_host.SelectedQueuedJobs())
            if (job)
                m_host.CancelJob(job->GetID());
    } else if (m_host.CompletedHasSelection()) {
        m_host.RemoveSelectedCompletedJobs();
    }
}

void QueuePresenter::ClearCompleted()
{
    m_host.RemoveAllCompletedJobs();
}

bool QueuePresenter::IsDeleteKey(int keyCode)
{
    return (keyCode == 127 || keyCode == 385) && (m_host.QueuedHasSelection() || m_host.CompletedHasSelection());
}

// Changes the queue-wide flag first, then passes the new state to the running and waiting jobs.
// Jobs that are not GUIPrintJob are left alone. Returns the new state, true for paused.
bool QueuePresenter::ToggleQueuePause()
{
    const bool paused = !PrintJob::IsQueuePaused();
    PrintJob::SetQueuePaused(paused);
    std::deque<Queue::JobPtr> running, waiting;
    m_host.GetActiveJobs(running, waiting);
    for (const auto* list : {&running, &waiting})
        for (const auto& job : *list)
            if (const auto print = std::dynamic_pointer_cast<GUIPrintJob>(job)) {
                if (paused)
                    print->Pause();
                else
                    print->Resume();
            }
    return paused;
}

// The texts name what a click will do, not the current state: a paused queue offers "Start queue".
QueuePresenter::StateTexts QueuePresenter::GetStateTexts(bool paused)
{
    if (paused)
        return {"&Start queue", "Start the processing queue", "Start queue", true};
    return {"&Pause queue", "Stop the processing queue", "Pause queue", false};
}

// --- reprint -----------------------------------------------------------------

std::vector<QueuePresenter::MenuItem> QueuePresenter::FillReprintMenu()
{
    // Cleared before the early return below, so IDs of an earlier menu no longer resolve when this
    // one stays empty.
    m_printerIds.clear();
    std::vector<MenuItem> items;
    const std::vector<ReprintPrinter> printers = m_host.GetPrinters();
    std::string wanted;
    if (m_host.CompletedHasSelection()) {
        const auto jobs = m_host.SelectedCompletedJobs();
        if (!jobs.empty()) {
            // The first selected job alone sets the model filter. Without a selection wanted stays
            // empty, which turns the filter off and lists every printable printer.
            if (!jobs.front() || !JobModelKey(*jobs.front(), printers, wanted))
                return items;
        }
    }
    int id = kFirstPrinterId;
    for (const ReprintPrinter& p : printers) {
        if (!Printable(p))
            continue;
        if (!wanted.empty() && p.modelKey != wanted)
            continue;
        // IDs restart at kFirstPrinterId on each fill, while m_nLastPrinterId keeps the highest
        // one handed out. With that mark at kFirstPrinterId + 2, a fill of five items sets bind
        // for the last two only.
        const bool bind = id > m_nLastPrinterId;
        if (bind)
            m_nLastPrinterId = id;
        items.push_back({id, p.nickname, bind});
        // The sign is dropped here and again in ReprintOn's comparison, which leaves -1 free to
        // mean an unknown menu ID.
        m_printerIds[id] = std::abs(p.instance);
        ++id;
    }
    return items;
}

int QueuePresenter::PrinterInstanceOf(int menuId) const
{
    const auto it = m_printerIds.find(menuId);
    return it == m_printerIds.end() ? -1 : it->second;
}

int QueuePresenter::ReprintOn(int menuId)
{
    const int instance = PrinterInstanceOf(menuId);
    if (instance < 0)
        return 0;
    // The list is fetched again because printers may have changed since the menu was filled. A
    // printer that has gone meanwhile ends the command with 0.
    const std::vector<ReprintPrinter> printers = m_host.GetPrinters();
    const ReprintPrinter* chosen = nullptr;
    for (const ReprintPrinter& p : printers)
        if (std::abs(p.instance) == instance) {
            chosen = &p;
            break;
        }
    if (!chosen || chosen->id.empty())
        return 0;
    int queued = 0;
    for (const auto& job : m_host.SelectedCompletedJobs()) {
        // Jobs without success are skipped silently, while a model mismatch is logged. With one
        // failed job, one of another model and one that fits, the result is at most 1, with one
        // error logged.
        if (!job || job->GetResult() != Queue::Job::Success)
            continue;
        std::string key;
        if (!JobModelKey(*job, printers, key) || key != chosen->modelKey) {
            m_host.LogError(kWrongModel);
            continue;
        }
        if (const auto reprint = job->MakeReprint(chosen->id))
            if (m_host.AddJob(reprint))
                ++queued;
    }
    return queued;
}

// --- one completed job ---------------------------------------------------------

bool QueuePresenter::LogText(const Queue::TranslateText& translate, std::string& text)
{
    const auto job = SingleSelectedJob();
    if (!job)
        return false;
    const Queue::Job::LogListPtr log = job->GetLog();
    // A job without a log still returns true, with empty text. False is kept for the lack of a
    // single selected job.
    text = log ? Queue::JobLogText(*log, translate) : std::string();
    return true;
}

int QueuePresenter::ActiveFeedwellFolders()
{
    int count = 0;
    for (const auto& folder : m_host.GetHotFolders())
        if (folder && folder->Active)
            ++count;
    return count;
}

} // namespace Velbrook
