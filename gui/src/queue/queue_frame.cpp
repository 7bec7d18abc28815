/*
 * Runs the print queue window: a grid of queued jobs above a grid of completed ones, with menus
 * and a toolbar that act on the selection. Most commands and their enabled state go to
 * m_presenter, which reads selections and row counts back through the host methods. Queue start
 * and stop messages reach QueueStatusWatcher, which has PostQueueState schedule an update on the
 * main thread, where OnQueueState sets the start button's look. OnDestroy cuts these ties, and
 * m_pAlive lets updates still waiting notice that.
 */
#include "gui/queue/queue_frame.h"

#include <wx/app.h>
#include <wx/grid.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "gui/app/app_base.h"
#include "gui/app/idle_state.h"
#include "gui/feedwell/hot_folders.h"
#include "gui/queue/completed_grid.h"
#include "gui/queue/job_dialogs.h"
#include "gui/queue/queue_grid.h"
#include "gui/queue/resources.h"
#include "gui_text.h"
#include "printjob/gui_print_job.h"
#include "widgets/main_thread.h"
#include "widgets/wx_text.h"

using Velbrook::Tr;

namespace Velbrook {

wxIMPLEMENT_DYNAMIC_CLASS(wxFormattedStatic, wxStaticText);

wxFormattedStatic::wxFormattedStatic(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                                     const wxSize& size, long style, const wxString& name)
{
    Create(parent, id, label, pos, size, style, name);
}

// Keeps the label as the pattern, with any %1% mark in it, before the base class shows it. The
// full constructor comes through here too.
bool wxFormattedStatic::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                               const wxSize& size, long style, const wxString& name)
{
    m_format = label.utf8_string();
    return wxStaticText::Create(parent, id, label, pos, size, style, name);
}

// Builds the job menu for both the menu bar and the right-click popup, and the caller owns the
// result. The disabled USB entry is a placeholder; callers destroy it and then call
// FillReprintMenu.
wxMenu* CreateJobMenu()
{
    auto* menu = new wxMenu;
    menu->Append(wxID_DELETE, Tr("&Delete job"), wxEmptyString, wxITEM_NORMAL);
    menu->Enable(wxID_DELETE, false);
    menu->Append(QueueFrame::ID_SHOW_LOG, Tr("Show &log"), wxEmptyString, wxITEM_NORMAL);
    menu->Enable(QueueFrame::ID_SHOW_LOG, false);
    auto* reprint = new wxMenu;
    reprint->Append(QueueFrame::ID_PLACEHOLDER, Tr("USB"), wxEmptyString, wxITEM_NORMAL);
    reprint->Enable(QueueFrame::ID_PLACEHOLDER, false);
    menu->Append(QueueFrame::ID_REPRINT_MENU, Tr("&Reprint"), reprint);
    menu->Append(QueueFrame::ID_INK_COSTS, Tr("Show &ink costs"), wxEmptyString, wxITEM_NORMAL);
    return menu;
}

// Touches no control, because the mutex allows for calls from another thread; it only asks the
// frame to post an update. The lock is held across the call so that Detach cannot clear m_pFrame
// between the test and its use. Other message types are ignored, and the result is true in every
// case.
bool QueueStatusWatcher::HandleQueueState(Queue::Manager&, Queue::Manager::Message::Type state)
{
    if (state == Queue::Manager::Message::QueueStarted || state == Queue::Manager::Message::QueueStopped) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_pFrame)
            m_pFrame->PostQueueState();
    }
    return true;
}

// Waits for a HandleQueueState call in progress, so once this returns the watcher no longer uses
// the frame.
void QueueStatusWatcher::Detach()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_pFrame = nullptr;
}

} // namespace Velbrook

using namespace Velbrook;

namespace {

// Finds the submenu item of a menu by its id (nothing when not a submenu).
wxMenu* SubMenuOf(wxMenu* menu, int id)
{
    if (!menu)
        return nullptr;
    wxMenuItem* item = menu->FindChildItem(id);
    return item ? item->GetSubMenu() : nullptr;
}

// Takes the first item until none is left, since the rest move up each time. Destroy deletes the
// item, which Remove would leave to the caller.
void EmptyMenu(wxMenu* menu)
{
    while (menu->GetMenuItemCount() > 0)
        menu->Destroy(menu->FindItemByPosition(0));
}

} // namespace

// The id is allocated on the first call and then kept, so the Bind in CreateControls and the event
// in PostQueueState agree on it.
int QueueFrame::QueueStateId()
{
    static const int id = wxWindow::NewControlId();
    return id;
}

QueueFrame::QueueFrame()
{
    Init();
}

QueueFrame::QueueFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

QueueFrame::~QueueFrame()
{
    // The destroy event must reach this class while it is whole.
    SendDestroyEvent();
}

// Both constructors call this first, because PostQueueState takes a weak reference to m_pAlive.
// The shared object holds a pointer to the frame, which OnDestroy sets to null.
void QueueFrame::Init()
{
    m_pAlive = std::make_shared<QueueFrame*>(this);
}

bool QueueFrame::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                        const wxSize& size, long style)
{
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxFrame::Create(parent, id, title, pos, size, style, "frame"))
        return false;
    CreateControls();
    Centre(wxBOTH);
    SetIcon(GetIconResource("Main icon"));
    return true;
}

void QueueFrame::CreateControls()
{
    // 1. The menu bar, with an empty job menu for now.
    auto* menuBar = new wxMenuBar;
    auto* queueMenu = new wxMenu;
    queueMenu->Append(ID_START_QUEUE, Tr("&Start queue"), wxEmptyString, wxITEM_NORMAL);
    queueMenu->Append(ID_FEEDWELL_FOLDERS, Tr("&Edit Feedwell Folders..."), wxEmptyString, wxITEM_NORMAL);
    menuBar->Append(queueMenu, Tr("&Queue"));
    m_pJobMenu = new wxMenu;
    menuBar->Append(m_pJobMenu, Tr("&Job"));
    m_pWindowMenu = new wxMenu;
    m_pWindowMenu->Append(ID_SHOW_DESIGN, Tr("Show design window\tCtrl-1"), wxEmptyString, wxITEM_NORMAL);
    menuBar->Append(m_pWindowMenu, Tr("&Window"));
    SetMenuBar(menuBar);

    // 2. The toolbar.
    m_pToolBar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT, ID_TOOLBAR);
    m_pToolBar->SetToolBitmapSize(wxSize(32, 32));
    // The disabled-image slot serves as storage here: it carries the stop image until step 6 moves
    // it to m_pauseBitmap.
    m_pToolBar->AddTool(ID_START_QUEUE, Tr("Start queue"), GetBitmapResource("play"), GetBitmapResource("stop"),
                        wxITEM_NORMAL, wxEmptyString, Tr("Start the processing queue"));
    m_pToolBar->AddSeparator();
    m_pToolBar->AddTool(wxID_DELETE, Tr("Delete job"), GetBitmapResource("delete"), wxNullBitmap, wxITEM_NORMAL,
                        wxEmptyString, wxEmptyString);
    m_pToolBar->EnableTool(wxID_DELETE, false);
    m_pToolBar->AddTool(wxID_CLEAR, Tr("Clear all completed"), GetBitmapResource("trash"), wxNullBitmap,
                        wxITEM_NORMAL, wxEmptyString, wxEmptyString);
    m_pToolBar->AddTool(ID_REPRINT, Tr("Reprint"), GetBitmapResource("print"), wxNullBitmap, wxITEM_NORMAL,
                        wxEmptyString, wxEmptyString);
    m_pToolBar->EnableTool(ID_REPRINT, false);
    m_pToolBar->AddSeparator();
    m_pToolBar->AddTool(ID_FEEDWELL_FOLDERS, Tr("Edit Feedwell Folders"), GetBitmapResource("folder"),
                        wxNullBitmap, wxITEM_NORMAL, wxEmptyString, wxEmptyString);
    m_pToolBar->Realize();
    SetToolBar(m_pToolBar);

    // 3. The layout: a splitter with the queued jobs above the completed
    // ones, and the status bar.
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* splitter = new wxSplitterWindow(this, ID_SPLITTER, wxDefaultPosition, wxSize(100, 100),
                                          wxSP_3DBORDER | wxSP_3DSASH | wxNO_BORDER);
    splitter->SetMinimumPaneSize(50);
    splitter->SetSashGravity(0.5);

    auto* upper = new wxPanel(splitter, ID_QUEUED_PANEL, wxDefaultPosition, wxDefaultSize,
                              wxNO_BORDER | wxTAB_TRAVERSAL);
    auto* upperSizer = new wxBoxSizer(wxVERTICAL);
    upper->SetSizer(upperSizer);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    upperSizer->Add(row, 0, wxGROW | wxALL, 0);
    row->Add(new wxStaticText(upper, wxID_STATIC, Tr("Queued jobs")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->AddStretchSpacer(1);
    m_pFeedwellCount = new wxFormattedStatic(upper, wxID_STATIC, Tr("Feedwell Folders running: %1%"),
                                             wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    row->Add(m_pFeedwellCount, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pQueueGrid = new wxGrid(upper, ID_QUEUED_GRID, wxDefaultPosition, wxSize(200, 150),
                              wxSIMPLE_BORDER | wxHSCROLL | wxVSCROLL);
    m_pQueueGrid->SetRowLabelSize(0);
    m_pQueueGrid->SetColLabelSize(wxGRID_AUTOSIZE);
    upperSizer->Add(m_pQueueGrid, 1, wxGROW | wxALL, 5);

    auto* lower = new wxPanel(splitter, ID_COMPLETED_PANEL, wxDefaultPosition, wxDefaultSize,
                              wxNO_BORDER | wxTAB_TRAVERSAL);
    auto* lowerSizer = new wxBoxSizer(wxVERTICAL);
    lower->SetSizer(lowerSizer);
    lowerSizer->Add(new wxStaticText(lower, wxID_STATIC, Tr("Completed jobs")), 0, wxALIGN_LEFT | wxALL, 5);
    m_pCompletedGrid = new wxGrid(lower, ID_COMPLETED_GRID, wxDefaultPosition, wxSize(200, 150),
                                  wxSIMPLE_BORDER | wxHSCROLL | wxVSCROLL);
    m_pCompletedGrid->SetRowLabelSize(0);
    m_pCompletedGrid->SetColLabelSize(wxGRID_AUTOSIZE);
    lowerSizer->Add(m_pCompletedGrid, 1, wxGROW | wxALL, 5);

    splitter->SplitHorizontally(upper, lower, 50);
    top->Add(splitter, 1, wxGROW | wxALL, 0);

    auto* status = new wxStatusBar(this, ID_STATUS_BAR, wxSTB_DEFAULT_STYLE);
    status->SetFieldsCount(1);
    SetStatusBar(status);

    // The event bindings.
    Bind(wxEVT_CHAR, &QueueFrame::OnChar, this);
    // A menu item and a tool with the same id send the same command event, so one handler covers
    // both, and one update handler sets the state of both.
    Bind(wxEVT_MENU, &QueueFrame::OnDeleteClick, this, wxID_DELETE);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnDeleteUpdateUI, this, wxID_DELETE);
    Bind(wxEVT_MENU, &QueueFrame::OnClearClick, this, wxID_CLEAR);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnClearUpdateUI, this, wxID_CLEAR);
    Bind(wxEVT_MENU, &QueueFrame::OnShowLogClick, this, ID_SHOW_LOG);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnShowLogUpdateUI, this, ID_SHOW_LOG);
    Bind(wxEVT_MENU, &QueueFrame::OnInkCostsClick, this, ID_INK_COSTS);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnInkCostsUpdateUI, this, ID_INK_COSTS);
    Bind(wxEVT_MENU, &QueueFrame::OnFeedwellFoldersClick, this, ID_FEEDWELL_FOLDERS);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnFeedwellFoldersUpdateUI, this, ID_FEEDWELL_FOLDERS);
    Bind(wxEVT_MENU, &QueueFrame::OnShowDesignWindowClick, this, ID_SHOW_DESIGN);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnShowDesignWindowUpdateUI, this, ID_SHOW_DESIGN);
    Bind(wxEVT_MENU, &QueueFrame::OnStartQueueClick, this, ID_START_QUEUE);
    Bind(wxEVT_MENU, &QueueFrame::OnReprintClick, this, ID_REPRINT);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnReprintUpdateUI, this, ID_REPRINT);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnReprintUpdateUI, this, ID_REPRINT_MENU);
    Bind(wxEVT_GRID_SELECT_CELL, &QueueFrame::OnSelectCell, this);
    Bind(wxEVT_GRID_RANGE_SELECTED, &QueueFrame::OnRangeSelect, this);
    Bind(wxEVT_GRID_CELL_RIGHT_CLICK, &QueueFrame::OnCellRightClick, this);
    Bind(wxEVT_MENU_OPEN, &QueueFrame::OnMenuOpen, this);

    // 4. The window's own destroy event.
    Bind(wxEVT_DESTROY, &QueueFrame::OnDestroy, this);

    // 5. The job menu in place of the empty one.
    {
        size_t i = 0;
        for (; i < menuBar->GetMenuCount(); ++i)
            if (menuBar->GetMenu(i) == m_pJobMenu)
                break;
        wxASSERT_MSG(i < menuBar->GetMenuCount(), "i < menuBar->GetMenuCount()");
        if (i < menuBar->GetMenuCount()) {
            wxMenu* jobMenu = CreateJobMenu();
            // This points into jobMenu, which keeps ownership; OnMenuOpen compares against it and
            // refills it.
            m_pReprintMenu = SubMenuOf(jobMenu, ID_REPRINT_MENU);
            if (m_pReprintMenu) {
                m_pReprintMenu->Destroy(ID_PLACEHOLDER);
                FillReprintMenu(m_pReprintMenu);
            }
            const wxString label = menuBar->GetMenuLabel(i);
            // Replace hands the old menu back to the caller, so it is deleted here. m_pJobMenu
            // then moves to the new one, or OnMenuOpen would compare against a deleted menu.
            wxMenu* empty = menuBar->Replace(i, jobMenu, label);
            delete empty;
            m_pJobMenu = jobMenu;
        }
    }

    // 6. The start/pause tool's two images.
    if (wxToolBarToolBase* tool = m_pToolBar->FindById(ID_START_QUEUE)) {
        // The play image came in as the normal one and stop as the disabled one. Clearing the
        // disabled slot leaves the greyed look to the toolkit.
        m_startBitmap = tool->GetNormalBitmap();
        m_pauseBitmap = tool->GetDisabledBitmap();
        tool->SetDisabledBitmap(wxNullBitmap);
    }

    // 7. The pause state, shown once events are processed.
    Bind(wxEVT_BUTTON, &QueueFrame::OnQueueState, this, QueueStateId());
    PostQueueState();

    // 8. The queued jobs: a new table the grid owns.
    auto* queued = new QueueGrid::Table();
    // The true flag makes the grid delete the table. Selecting whole rows lets the table test a
    // single column to find the selected ones.
    m_pQueueGrid->SetTable(queued, true, wxGrid::wxGridSelectRows);
    // An empty table is left unsized; QueueGrid::Table sizes the columns itself when its first job
    // arrives.
    if (queued->GetNumberRows() > 0) {
        m_pQueueGrid->AutoSizeColumns(false);
        m_pQueueGrid->AutoSizeRows(false);
        queued->FitStretchColumn();
    }

    // 9. The completed jobs: the application's table, not owned.
    TintoraAppBase* base = TintoraAppBase::GetCurrent();
    if (CompletedGrid::Table* completed = base ? base->GetCompletedJobs() : nullptr) {
        // The false flag leaves the table with the application, so OnDestroy has to unhook it
        // before the grid goes.
        m_pCompletedGrid->SetTable(completed, false, wxGrid::wxGridSelectRows);
        if (completed->GetNumberRows() > 0) {
            m_pCompletedGrid->AutoSizeColumns(false);
            m_pCompletedGrid->AutoSizeRows(false);
            completed->FitStretchColumn();
        }
    }

    // 10. Keys in the completed-jobs grid.
    m_pCompletedGrid->Bind(wxEVT_CHAR, &QueueFrame::OnChar, this);

    // 11. The queue's state messages (0 started, 1 stopped, 7 finished).
    m_pStatusWatcher = std::make_shared<QueueStatusWatcher>(this);
    m_pStatusWatcher->SetSelf(m_pStatusWatcher);
    // The mask has bits 0, 1 and 7 set: 1 + 2 + 128 = 131. HandleQueueState acts on the first two
    // only.
    Queue::GetManager().AddReceiver(m_pStatusWatcher, 131);

    // 12.
    UpdateFeedwellCount();
}

wxBitmap QueueFrame::GetBitmapResource(const wxString& name)
{
    return GetToolImage(name);
}

void QueueFrame::UpdateFeedwellCount()
{
    if (m_pFeedwellCount)
        m_pFeedwellCount->SetValue(m_presenter.ActiveFeedwellFolders());
}

// Leaves the work to MainThread::CallAfter, so a caller off the main thread does not touch the
// window. The lambda holds a weak pointer instead of this: if the frame is deleted first, lock
// gives nothing, and if OnDestroy has run, the stored pointer is null. In both cases the update is
// dropped.
void QueueFrame::PostQueueState()
{
    std::weak_ptr<QueueFrame*> alive = m_pAlive;
    MainThread::CallAfter([alive] {
        const std::shared_ptr<QueueFrame*> frame = alive.lock();
        if (!frame || !*frame)
            return;
        wxCommandEvent event(wxEVT_BUTTON, QueueStateId());
        event.SetEventObject(*frame);
        (*frame)->GetEventHandler()->ProcessEvent(event);
    });
}

// Reads the pause state when it runs, not when it was posted, so several posts in a row end with
// the same labels and image.
void QueueFrame::OnQueueState(wxCommandEvent&)
{
    const QueuePresenter::StateTexts texts = QueuePresenter::GetStateTexts(PrintJob::IsQueuePaused());
    if (wxMenuBar* bar = GetMenuBar()) {
        if (wxMenuItem* item = bar->FindItem(ID_START_QUEUE)) {
            item->SetItemLabel(Tr(texts.menuLabel));
            item->SetHelp(Tr(texts.help));
        }
    }
    if (m_pToolBar) {
        if (wxToolBarToolBase* tool = m_pToolBar->FindById(ID_START_QUEUE)) {
            tool->SetLabel(Tr(texts.toolLabel));
            m_pToolBar->SetToolLongHelp(ID_START_QUEUE, Tr(texts.help));
            // The image shows what a click will do: a paused queue gets the start image, a running
            // one the pause image.
            m_pToolBar->SetToolNormalBitmap(ID_START_QUEUE, texts.paused ? m_startBitmap : m_pauseBitmap);
            m_pToolBar->Realize();
        }
    }
}

// Undoes the links set up in CreateControls, in order: let go of the completed table, silence the
// watcher, null *m_pAlive for updates already posted, and clear the application's pointer if it
// still names this frame.
void QueueFrame::OnDestroy(wxWindowDestroyEvent& event)
{
    event.Skip();
    // Destroy events of child windows travel up to the frame as well; without this test the first
    // one would cut the ties of a window still in use.
    if (event.GetEventObject() != this)
        return;
    // The completed jobs' table keeps running without a window.
    if (m_pCompletedGrid && m_pCompletedGrid->GetTable()) {
        // The view is cleared first so the table stops addressing this grid. The grid then drops
        // its own pointer, and the host methods report no completed rows or selection afterwards.
        m_pCompletedGrid->GetTable()->SetView(nullptr);
        m_pCompletedGrid->SetTable(nullptr);
    }
    if (m_pStatusWatcher) {
        // Detach goes first so that a message delivered during the removal finds no frame.
        m_pStatusWatcher->Detach();
        Queue::GetManager().RemoveReceiver(m_pStatusWatcher);
    }
    *m_pAlive = nullptr;
    if (TintoraAppBase* base = TintoraAppBase::GetCurrent())
        if (base->GetQueueWindow() == this)
            base->SetQueueWindow(nullptr);
    if (wxWindow* parent = GetParent())
        if (!parent->IsBeingDeleted())
            parent->Raise();
    m_bDestroyed = true;
}

// --- the presenter's host --------------------------------------------------------

bool QueueFrame::QueuedHasSelection()
{
    return m_pQueueGrid && m_pQueueGrid->IsSelection();
}

// The table test matters because the grid has none when the application supplied none, or after
// OnDestroy.
bool QueueFrame::CompletedHasSelection()
{
    return m_pCompletedGrid && m_pCompletedGrid->GetTable() && m_pCompletedGrid->IsSelection();
}

int QueueFrame::QueuedRowCount()
{
    return m_pQueueGrid && m_pQueueGrid->GetTable() ? m_pQueueGrid->GetTable()->GetNumberRows() : 0;
}

int QueueFrame::CompletedRowCount()
{
    return m_pCompletedGrid && m_pCompletedGrid->GetTable() ? m_pCompletedGrid->GetTable()->GetNumberRows() : 0;
}

// The cast asks for the concrete table, since the grid's own interface knows rows but not jobs. A
// missing grid or table gives an empty list.
std::vector<Queue::JobPtr> QueueFrame::SelectedQueuedJobs()
{
    auto* table = m_pQueueGrid ? dynamic_cast<QueueGrid::Table*>(m_pQueueGrid->GetTable()) : nullptr;
    return table ? table->GetSelectedJobs() : std::vector<Queue::JobPtr>();
}

std::vector<std::shared_ptr<GUIPrintJob>> QueueFrame::SelectedCompletedJobs()
{
    auto* table = m_pCompletedGrid ? dynamic_cast<CompletedGrid::Table*>(m_pCompletedGrid->GetTable()) : nullptr;
    return table ? table->GetSelectedJobs() : std::vector<std::shared_ptr<GUIPrintJob>>();
}

void QueueFrame::RemoveSelectedCompletedJobs()
{
    if (auto* table = m_pCompletedGrid ? dynamic_cast<CompletedGrid::Table*>(m_pCompletedGrid->GetTable()) : nullptr)
        table->RemoveSelectedRows(true);
}

void QueueFrame::RemoveAllCompletedJobs()
{
    if (auto* table = m_pCompletedGrid ? dynamic_cast<CompletedGrid::Table*>(m_pCompletedGrid->GetTable()) : nullptr)
        table->RemoveAllRows(true);
}

void QueueFrame::LogError(const std::string& text)
{
    // The text is passed as an argument, not as the format, so a percent sign as in "50% done" is
    // printed as it is.
    wxLogError("%s", ShownText(text));
}

// --- commands --------------------------------------------------------------------

void QueueFrame::DeleteSelectedJobs()
{
    m_presenter.DeleteSelectedJobs();
}

// Bound on the frame and on the completed grid. The key is skipped even after a delete, so the
// focused control still gets it for its own use.
void QueueFrame::OnChar(wxKeyEvent& event)
{
    if (m_presenter.IsDeleteKey(event.GetKeyCode()))
        DeleteSelectedJobs();
    event.Skip();
}

void QueueFrame::OnDeleteClick(wxCommandEvent&)
{
    DeleteSelectedJobs();
}

void QueueFrame::OnDeleteUpdateUI(wxUpdateUIEvent& event)
{
    event.Enable(m_presenter.CanDelete());
}

void QueueFrame::OnClearClick(wxCommandEvent&)
{
    m_presenter.ClearCompleted();
}

void QueueFrame::OnClearUpdateUI(wxUpdateUIEvent& event)
{
    event.Enable(m_presenter.CanClear());
}

void QueueFrame::OnShowLogClick(wxCommandEvent&)
{
    std::string text;
    // The translation function goes in as a callback on UTF-8 strings, and ShownText turns the
    // result back into toolkit text below. When the presenter returns false, no dialog opens.
    if (!m_presenter.LogText([](const std::string& s) { return Tr(s.c_str()).utf8_string(); }, text))
        return;
    LogDialog dialog(this, ID_LOG_DIALOG, Tr("Log"), wxDefaultPosition, wxSize(400, 300),
                     wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    dialog.GetTextCtrl()->SetValue(ShownText(text));
    dialog.ShowModal();
}

void QueueFrame::OnShowLogUpdateUI(wxUpdateUIEvent& event)
{
    event.Enable(m_presenter.CanShowLog());
}

void QueueFrame::OnInkCostsClick(wxCommandEvent&)
{
    // Null when the presenter has no single job to offer. The shared pointer keeps the job alive
    // while the modal dialog runs, even if it leaves the grid meanwhile.
    const std::shared_ptr<GUIPrintJob> job = m_presenter.SingleSelectedJob();
    if (!job)
        return;
    InkCostDlg dialog(this, ID_INK_COST_DIALOG, Tr("Ink Cost"), wxDefaultPosition, wxSize(400, 300),
                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    dialog.SetCosts(job->GetJobCosts());
    dialog.ShowModal();
}

void QueueFrame::OnInkCostsUpdateUI(wxUpdateUIEvent& event)
{
    event.Enable(m_presenter.CanShowInkCosts());
}

void QueueFrame::OnFeedwellFoldersClick(wxCommandEvent&)
{
    HotFolders dialog(this, ID_HOT_FOLDERS_DIALOG, Tr("Feedwell Folders"), wxDefaultPosition, wxSize(400, 300),
                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    dialog.ShowModal();
    UpdateFeedwellCount();
}

void QueueFrame::OnFeedwellFoldersUpdateUI(wxUpdateUIEvent& event)
{
    event.Enable(FeedwellFoldersLoaded());
}

void QueueFrame::OnShowDesignWindowClick(wxCommandEvent&)
{
    if (wxWindow* parent = GetParent())
        parent->Raise();
}

void QueueFrame::OnShowDesignWindowUpdateUI(wxUpdateUIEvent& event)
{
    event.Enable(true);
}

// The toggle has to come first, as the posted update reads the new pause state. A start or stop
// message from the manager may post a second update, which only repeats the first.
void QueueFrame::OnStartQueueClick(wxCommandEvent&)
{
    m_presenter.ToggleQueuePause();
    PostQueueState();
}

void QueueFrame::OnReprintUpdateUI(wxUpdateUIEvent& event)
{
    event.Enable(m_presenter.CanReprint());
}

// Shared by the menu bar, the tool's popup and the right-click menu. The handler is bound on the
// frame, not on the menu, so it outlasts a popup, and only entries with item.bind set get a
// binding.
void QueueFrame::FillReprintMenu(wxMenu* menu)
{
    if (!menu)
        return;
    for (const QueuePresenter::MenuItem& item : m_presenter.FillReprintMenu()) {
        menu->Append(item.id, ShownText(item.label), wxEmptyString, wxITEM_NORMAL);
        if (item.bind)
            Bind(wxEVT_MENU, &QueueFrame::OnPrinterClick, this, item.id);
    }
}

// Opening either the job menu or its submenu triggers the refill. Popups are separate objects,
// filled just before they show, so they are left alone.
void QueueFrame::OnMenuOpen(wxMenuEvent& event)
{
    event.Skip();
    // The menu bar's reprint submenu lists the printers of the selection
    // now, and its ids match the shared map again (a popup may have
    // refilled it).
    if (m_pReprintMenu && (event.GetMenu() == m_pJobMenu || event.GetMenu() == m_pReprintMenu)) {
        EmptyMenu(m_pReprintMenu);
        FillReprintMenu(m_pReprintMenu);
    }
}

void QueueFrame::OnReprintClick(wxCommandEvent&)
{
    wxMenu menu;
    FillReprintMenu(&menu);
    PopupMenu(&menu);
}

// Offers the job menu in the completed grid only, and only with a selection; this handler does not
// select the clicked row.
void QueueFrame::OnCellRightClick(wxGridEvent& event)
{
    if (event.GetEventObject() != m_pCompletedGrid || !CompletedHasSelection())
        return;
    // PopupMenu does not take ownership, so the unique_ptr deletes the menu afterwards.
    std::unique_ptr<wxMenu> menu(CreateJobMenu());
    if (wxMenu* reprint = SubMenuOf(menu.get(), ID_REPRINT_MENU)) {
        reprint->Destroy(ID_PLACEHOLDER);
        FillReprintMenu(reprint);
    }
    PopupMenu(menu.get());
}

void QueueFrame::OnPrinterClick(wxCommandEvent& event)
{
    wxBusyCursor busy;
    m_presenter.ReprintOn(event.GetId());
}

// Keeps a selection in one grid at a time, so the commands have one clear target. Selecting a row
// in the completed grid clears the queued grid, and the other way round.
void QueueFrame::ClearOtherSelection(wxObject* source)
{
    // ClearSelection can send selection events of its own, which would come back here; the flag
    // stops them from clearing the grid just used.
    if (m_bClearingSelection)
        return;
    wxGrid* other = nullptr;
    if (source == m_pQueueGrid)
        other = m_pCompletedGrid;
    else if (source == m_pCompletedGrid)
        other = m_pQueueGrid;
    else
        wxFAIL_MSG("Assert failure");
    if (other && other->IsSelection()) {
        m_bClearingSelection = true;
        other->ClearSelection();
        m_bClearingSelection = false;
    }
}

void QueueFrame::OnSelectCell(wxGridEvent& event)
{
    event.Skip();
    // Only new selections count; a deselection must not wipe the other grid.
    if (event.Selecting())
        ClearOtherSelection(event.GetEventObject());
}

void QueueFrame::OnRangeSelect(wxGridRangeSelectEvent& event)
{
    event.Skip();
    if (event.Selecting())
        ClearOtherSelection(event.GetEventObject());
}
