#pragma once
// QueueFrame: the window in which the operator watches and manages print
// jobs. The upper grid lists the running and waiting jobs (a
// QueueGrid::Table the grid owns), the lower one the completed jobs (the
// application's CompletedGrid::Table, attached while the window lives).
// Commands: start/pause, delete, clear, reprint on a printer of the same
// model, a completed job's log and ink costs, the Feedwell folder list and
// the design window. A thin view over QueuePresenter (queue_presenter.h).
//
// The design window creates it on demand as its child; the application's
// base keeps a pointer to it, which the window clears when destroyed.
//
// wxFormattedStatic is a label made from a positional format ("%1%").
// CreateJobMenu builds the job menu of the menu bar and the context menu.
//
// Threads: main thread, except PostQueueState (any thread) and the status
// watcher (the message delivery thread), which only posts.

#include <memory>
#include <mutex>

#include <boost/format.hpp>
#include <wx/frame.h>
#include <wx/stattext.h>

#include "gui/queue/queue_presenter.h"
#include "jobs/queue_manager.h"

class wxGrid;
class wxGridEvent;
class wxGridRangeSelectEvent;
class wxMenuEvent;
class wxToolBar;

class QueueFrame;

namespace Velbrook {

class wxFormattedStatic : public wxStaticText {
    wxDECLARE_DYNAMIC_CLASS(wxFormattedStatic);

public:
    wxFormattedStatic() = default;
    wxFormattedStatic(wxWindow* parent, wxWindowID id, const wxString& label,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                      const wxString& name = wxStaticTextNameStr);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxStaticTextNameStr);

    // Renders the format with `value` as its first argument and shows it.
    template <class T> void SetValue(const T& value)
    {
        boost::format format(m_format);
        format.exceptions(boost::io::no_error_bits);
        format % value;
        SetLabel(wxString::FromUTF8(format.str().c_str()));
    }
    const std::string& GetFormat() const { return m_format; }

private:
    std::string m_format;
};

// The job menu: "&Delete job", "Show &log", "&Reprint" (a submenu holding
// the placeholder item 30000 "USB") and "Show &ink costs". The caller owns
// it, deletes the placeholder and fills the submenu before showing it.
wxMenu* CreateJobMenu();

// Receives the job queue's state messages for one queue window.
class QueueStatusWatcher : public Queue::Manager::Monitor {
public:
    explicit QueueStatusWatcher(QueueFrame* frame) : m_pFrame(frame) {}
    bool HandleMessage(Queue::Manager& manager, const Queue::Manager::MessagePtr& message) override { return true; }
    bool HandleQueueState(Queue::Manager& manager, Queue::Manager::Message::Type state) override;
    // Nothing reaches the window after this call (a delivery under way
    // finishes first).
    void Detach();

private:
    std::mutex m_lock;
    QueueFrame* m_pFrame;
};

} // namespace Velbrook

class QueueFrame : public wxFrame, private Velbrook::QueuePresenterHost {
public:
    enum {
        ID_QUEUE_FRAME = 11000,
        ID_START_QUEUE = 11002,
        ID_FEEDWELL_FOLDERS = 11003,
        ID_SHOW_DESIGN = 11004,
        ID_TOOLBAR = 11006,
        ID_REPRINT = 11008,
        ID_SPLITTER = 11010,
        ID_QUEUED_PANEL = 11011,
        ID_QUEUED_GRID = 11012,
        ID_COMPLETED_PANEL = 11013,
        ID_COMPLETED_GRID = 11014,
        ID_STATUS_BAR = 11015,
        ID_SHOW_LOG = 12000,
        ID_INK_COSTS = 10009,
        ID_REPRINT_MENU = 10026,
        ID_PLACEHOLDER = 30000,
        ID_HOT_FOLDERS_DIALOG = 10015,
        ID_LOG_DIALOG = 10067,
        ID_INK_COST_DIALOG = 10052,
    };

    QueueFrame();
    QueueFrame(wxWindow* parent, wxWindowID id = ID_QUEUE_FRAME, const wxString& title = wxEmptyString,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(600, 600),
               long style = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX |
                            wxRESIZE_BORDER);
    ~QueueFrame() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    void DeleteSelectedJobs();
    void FillReprintMenu(wxMenu* menu);
    void UpdateFeedwellCount();
    // Shows the pause state once the main thread handles it (any thread).
    void PostQueueState();
    // The toolbar images: "play", "stop", "delete", "trash", "print",
    // "folder"; the null bitmap for other names.
    static wxBitmap GetBitmapResource(const wxString& name);
    // The id of the queue-state event (one per process, from the toolkit's
    // pool of automatic ids).
    static int QueueStateId();

    // For tests.
    wxGrid* GetQueueGrid() const { return m_pQueueGrid; }
    wxGrid* GetCompletedGrid() const { return m_pCompletedGrid; }
    wxToolBar* GetToolBar() const { return m_pToolBar; }
    wxMenu* GetJobMenu() const { return m_pJobMenu; }
    Velbrook::wxFormattedStatic* GetFeedwellCount() const { return m_pFeedwellCount; }
    Velbrook::QueuePresenter& GetPresenter() { return m_presenter; }
    const wxBitmap& GetStartBitmap() const { return m_startBitmap; }
    const wxBitmap& GetPauseBitmap() const { return m_pauseBitmap; }

private:
    void Init();

    void OnDestroy(wxWindowDestroyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnDeleteClick(wxCommandEvent& event);
    void OnDeleteUpdateUI(wxUpdateUIEvent& event);
    void OnClearClick(wxCommandEvent& event);
    void OnClearUpdateUI(wxUpdateUIEvent& event);
    void OnShowLogClick(wxCommandEvent& event);
    void OnShowLogUpdateUI(wxUpdateUIEvent& event);
    void OnInkCostsClick(wxCommandEvent& event);
    void OnInkCostsUpdateUI(wxUpdateUIEvent& event);
    void OnFeedwellFoldersClick(wxCommandEvent& event);
    void OnFeedwellFoldersUpdateUI(wxUpdateUIEvent& event);
    void OnShowDesignWindowClick(wxCommandEvent& event);
    void OnShowDesignWindowUpdateUI(wxUpdateUIEvent& event);
    void OnStartQueueClick(wxCommandEvent& event);
    void OnReprintClick(wxCommandEvent& event);
    void OnReprintUpdateUI(wxUpdateUIEvent& event);
    void OnSelectCell(wxGridEvent& event);
    void OnRangeSelect(wxGridRangeSelectEvent& event);
    void OnCellRightClick(wxGridEvent& event);
    void OnQueueState(wxCommandEvent& event);
    void OnPrinterClick(wxCommandEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    void ClearOtherSelection(wxObject* source);

    // QueuePresenterHost
    bool QueuedHasSelection() override;
    bool CompletedHasSelection() override;
    int QueuedRowCount() override;
    int CompletedRowCount() override;
    std::vector<Velbrook::Queue::JobPtr> SelectedQueuedJobs() override;
    std::vector<std::shared_ptr<Velbrook::GUIPrintJob>> SelectedCompletedJobs() override;
    void RemoveSelectedCompletedJobs() override;
    void RemoveAllCompletedJobs() override;
    void LogError(const std::string& text) override;

    wxMenu* m_pJobMenu = nullptr;
    wxMenu* m_pWindowMenu = nullptr;
    wxToolBar* m_pToolBar = nullptr;
    Velbrook::wxFormattedStatic* m_pFeedwellCount = nullptr;
    wxGrid* m_pQueueGrid = nullptr;
    wxGrid* m_pCompletedGrid = nullptr;
    std::shared_ptr<Velbrook::QueueStatusWatcher> m_pStatusWatcher;
    wxBitmap m_startBitmap;
    wxBitmap m_pauseBitmap;
    Velbrook::QueuePresenter m_presenter{*this};
    wxMenu* m_pReprintMenu = nullptr;        // the menu bar's reprint submenu
    std::shared_ptr<QueueFrame*> m_pAlive;   // posted actions hold it weakly
    bool m_bClearingSelection = false;
    bool m_bDestroyed = false;
};
