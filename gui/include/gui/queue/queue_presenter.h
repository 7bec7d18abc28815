#pragma once
// QueuePresenter: the queue window's rules without a window. Which commands
// are enabled (update-UI), which printers a reprint menu lists and which
// printer each of its items names, what delete, clear, start/pause and a
// reprint do, the log text of a completed job and the Feedwell folder
// count. QueueFrame (queue_frame.h) is the thin view over it.
//
// The presenter reaches the two job grids, the job queue and the printer
// list through QueuePresenterHost; the defaults of the last two are the
// process-wide job queue and printer list, so tests can run it headless.
//
// Threads: main thread.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "jobs/job_log_text.h"

namespace Velbrook {

class GUIPrintJob;

namespace Queue {
class HFConfig;
}

// A printer as a reprint menu needs it.
struct ReprintPrinter {
    std::string id;
    std::string nickname;
    std::string modelKey;
    std::int32_t instance = 0;
    std::int32_t connection = 0;   // 0: a print-to-file printer
    bool enabled = false;
    bool knownModel = false;       // the model table knows its type
};

// The printers of the process-wide list (ordered by printer ID).
std::vector<ReprintPrinter> CurrentReprintPrinters();

class QueuePresenterHost {
public:
    virtual ~QueuePresenterHost();

    // The two grids and their tables.
    virtual bool QueuedHasSelection() = 0;
    virtual bool CompletedHasSelection() = 0;
    virtual int QueuedRowCount() = 0;
    virtual int CompletedRowCount() = 0;
    virtual std::vector<Queue::JobPtr> SelectedQueuedJobs() = 0;
    // Top row first.
    virtual std::vector<std::shared_ptr<GUIPrintJob>> SelectedCompletedJobs() = 0;
    // Both also have the job queue forget the removed finished jobs.
    virtual void RemoveSelectedCompletedJobs() = 0;
    virtual void RemoveAllCompletedJobs() = 0;
    // An error for the user (the toolkit's error log).
    virtual void LogError(const std::string& text) = 0;

    // The job queue and the printer list (the process-wide ones).
    virtual std::vector<ReprintPrinter> GetPrinters();
    virtual void GetActiveJobs(std::deque<Queue::JobPtr>& running, std::deque<Queue::JobPtr>& waiting);
    virtual bool CancelJob(std::uint32_t id);
    virtual bool AddJob(const Queue::JobPtr& job);
    virtual std::vector<std::shared_ptr<Queue::HFConfig>> GetHotFolders();
};

class QueuePresenter {
public:
    // The first id of the printers of a reprint menu.
    static constexpr int kFirstPrinterId = 30000;

    // One printer item of a reprint menu.
    struct MenuItem {
        int id;
        std::string label;
        bool bind;   // the id is new: the view binds its command now
    };
    // The texts of the start/pause command (untranslated).
    struct StateTexts {
        const char* menuLabel;   // "&Start queue" / "&Pause queue"
        const char* help;        // "Start the processing queue" / "Stop ..."
        const char* toolLabel;   // the menu label without mnemonics
        bool paused;
    };

    explicit QueuePresenter(QueuePresenterHost& host) : m_host(host) {}

    // --- update-UI ---------------------------------------------------------
    bool CanDelete();
    bool CanClear();
    bool CanShowLog();
    bool CanShowInkCosts();
    bool CanReprint();

    // --- commands ----------------------------------------------------------
    // Cancels the selected queued jobs (their rows go when the queue reports
    // them finished), else removes the selected completed rows, else
    // nothing.
    void DeleteSelectedJobs();
    void ClearCompleted();
    // Whether a key (127 Delete, 385 keypad Delete) deletes: either grid has
    // a selection. The view passes every key on all the same.
    bool IsDeleteKey(int keyCode);
    // Flips the process-wide pause flag and pauses or resumes every running
    // and waiting GUI print job (running ones first); answers the new flag.
    bool ToggleQueuePause();
    static StateTexts GetStateTexts(bool paused);

    // --- reprint -----------------------------------------------------------
    // The model key of a job's printer; false when the job has none.
    static bool JobModelKey(const GUIPrintJob& job, const std::vector<ReprintPrinter>& printers, std::string& key);
    // The items of a reprint menu (ids from kFirstPrinterId); replaces the
    // id map shared by every reprint menu of the window.
    std::vector<MenuItem> FillReprintMenu();
    // A reprint menu item chosen: each selected completed job that
    // succeeded is reprinted on that printer when the models match; each
    // mismatch logs "Job was not for the same type of printer" (not
    // translated). Answers how many jobs were queued.
    int ReprintOn(int menuId);
    // The printer instance an item names (absolute value), -1 when none.
    int PrinterInstanceOf(int menuId) const;
    const std::map<int, int>& GetPrinterIds() const { return m_printerIds; }

    // --- one completed job ---------------------------------------------------
    // The selected completed job when exactly one is selected.
    std::shared_ptr<GUIPrintJob> SingleSelectedJob();
    // Its log text (no DEBUG records); false when not exactly one job is
    // selected.
    bool LogText(const Queue::TranslateText& translate, std::string& text);

    // The number of registered Feedwell folders whose configuration is
    // active.
    int ActiveFeedwellFolders();

private:
    QueuePresenterHost& m_host;
    std::map<int, int> m_printerIds;   // menu id -> printer instance (absolute)
    int m_nLastPrinterId = 0;          // highest id already bound
};

} // namespace Velbrook
