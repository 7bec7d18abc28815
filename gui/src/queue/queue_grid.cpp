/*
 * Feeds the queued-jobs grid: Table keeps the rows in m_model and hands out their text, and
 * StatusRenderer paints the progress cells as bars. A table that subscribes first copies the
 * manager's current jobs, then follows its messages. The watcher passes messages and progress
 * reports on as boost::any payloads, and OnTableEvent updates the model first and the grid after
 * it. The renderer keeps measured sizes but no job data; it asks the model for the bars at each
 * draw.
 */
#include "gui/queue/queue_grid.h"
#include "widgets/wx_text.h"

#include <algorithm>

#include <wx/dc.h>
#include <wx/intl.h>

namespace Velbrook {
namespace QueueGrid {

namespace {

const RegisteredString<char>& QueuedEmptyText()
{
    static const RegisteredString<char> empty("");
    return empty;
}

} // namespace

Table::Table(bool subscribe)
{
    AddColumn(0, ThumbnailColumn, false, false);
    AddColumn(1, StatusColumn, false, true);
    AddColumn(2, JobNameColumn, false, false);
    AddColumn(3, ProgressColumn, false, true);
    AddColumn(4, SubmittedColumn, false, false);
    AddColumn(5, PrinterColumn, false, false);
    AddColumn(6, FeedwellFolderColumn, false, false);
    SetStretchColumnEnum(ProgressColumn);

    auto* provider = new wxGridCellAttrProvider;
    SetAttrProvider(provider);
    auto* thumbnail = new wxGridCellAttr;
    thumbnail->SetReadOnly();
    thumbnail->SetRenderer(new BitmapRenderer);
    provider->SetColAttr(thumbnail, GetColumnIndex(ThumbnailColumn));
    auto* wrapping = new wxGridCellAttr;
    wrapping->SetReadOnly();
    wrapping->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    wrapping->SetRenderer(new wxGridCellAutoWrapStringRenderer);
    provider->SetColAttr(wrapping, GetColumnIndex(JobNameColumn));
    // Each SetColAttr takes over one reference, so a shared attribute needs one IncRef for each
    // column after the first: one for this pair, two for the three plain columns below.
    wrapping->IncRef();
    provider->SetColAttr(wrapping, GetColumnIndex(SubmittedColumn));
    auto* progress = new wxGridCellAttr;
    progress->SetReadOnly();
    progress->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    progress->SetRenderer(new StatusRenderer);
    provider->SetColAttr(progress, GetColumnIndex(ProgressColumn));
    auto* plain = new wxGridCellAttr;
    plain->SetReadOnly();
    plain->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    provider->SetColAttr(plain, GetColumnIndex(StatusColumn));
    plain->IncRef();
    provider->SetColAttr(plain, GetColumnIndex(PrinterColumn));
    plain->IncRef();
    provider->SetColAttr(plain, GetColumnIndex(FeedwellFolderColumn));

    // The callback captures this, which is why the destructor detaches the watcher before anything
    // else.
    m_watcher = std::make_shared<QueuedJobsWatcher>([this](const boost::any& p) { return SendTableEvent(p); });
    m_watcher->Queue::Manager::Monitor::SetSelf(m_watcher);
    // Without a subscription the table starts empty and stays apart from the manager; the
    // destructor checks m_subscribed to know whether to unregister.
    if (subscribe) {
        Queue::Manager& manager = Queue::GetManager();
        std::deque<JobPtr> running, waiting;
        manager.GetJobs(&running, &waiting);
        m_model.Reset(running, waiting);
        // These jobs are already running, so their JobStarted message, on which OnTableEvent would
        // watch them, has passed.
        for (const JobPtr& job : running)
            m_watcher->Watch(job);
        manager.AddReceiver(m_watcher, 1023);
        m_subscribed = true;
    }
}

Table::~Table()
{
    // The watcher posts nothing more before the table goes.
    m_watcher->Detach();
    if (m_subscribed)
        Queue::GetManager().RemoveReceiver(m_watcher);
}

int Table::GetNumberRows()
{
    return m_model.GetCount();
}

void Table::Clear()
{
    wxFAIL_MSG("Not implemented");
}

wxString Table::GetStringValue(int row, Columns value)
{
    return ShownText(m_model.CellText(row, value));
}

const RegisteredString<char>& Table::GetRSValue(int, Columns)
{
    return QueuedEmptyText();
}

wxString Table::GetColumnLabel(Columns value)
{
    return wxGetTranslation(wxString::FromUTF8(ColumnName(value)));
}

// Tests column 0 alone, which is enough while the grid selects whole rows, as QueueFrame sets it
// up. Without a grid or a selection the list is empty.
std::vector<JobPtr> Table::GetSelectedJobs()
{
    wxGrid* grid = GetView();
    if (!grid || !grid->IsSelection())
        return {};
    std::vector<int> rows;
    const int count = m_model.GetCount();
    for (int row = 0; row < count; ++row)
        if (grid->IsInSelection(row, 0))
            rows.push_back(row);
    return m_model.GetJobs(rows);
}

void Table::RefreshCell(int row, Columns value)
{
    wxGrid* grid = GetView();
    if (!grid)
        return;
    wxRect rect = grid->CellToRect(row, GetColumnIndex(value));
    // CellToRect gives a position in the whole grid, but Refresh needs one in the visible window:
    // with the view scrolled down 120 pixels, y 300 becomes 180.
    grid->CalcScrolledPosition(rect.x, rect.y, &rect.x, &rect.y);
    grid->GetGridWindow()->Refresh(true, &rect);
}

// Takes two kinds of payload, progress reports and queue messages, and drops anything else. The
// model is brought up to date even with no grid attached; only the grid's part is skipped then.
void Table::OnTableEvent(const boost::any& payload)
{
    wxGrid* grid = GetView();
    if (const ProgressMessage* progress = boost::any_cast<ProgressMessage>(&payload)) {
        const QueuedJobsModel::Refresh refresh = m_model.OnProgress(*progress);
        if (refresh.row >= 0) {
            if (refresh.progress)
                RefreshCell(refresh.row, ProgressColumn);
            if (refresh.status)
                RefreshCell(refresh.row, StatusColumn);
        }
        return;
    }
    const QueueMessage* queued = boost::any_cast<QueueMessage>(&payload);
    if (!queued || !queued->message || !queued->message->job)
        return;
    const JobPtr& job = queued->message->job;
    switch (queued->message->type) {
    case Queue::Manager::Message::JobAdded: {
        // The model takes the job in before the grid is told, so the grid can read the new row as
        // soon as it handles the message.
        const int row = m_model.OnJobAdded(job);
        if (row < 0 || !grid)
            return;
        wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_INSERTED, row, 1);
        grid->ProcessTableMessage(message);
        // True when the table goes from empty to one row. The columns had no content to be sized
        // by until now, and later jobs leave the widths alone.
        if (m_model.GetCount() == 1) {
            grid->AutoSizeColumns(true);
            FitStretchColumn();
        }
        grid->AutoSizeRow(row, true);
        return;
    }
    case Queue::Manager::Message::JobStarted: {
        m_watcher->Watch(job);
        const int row = m_model.OnJobStarted(job);
        if (row >= 0)
            RefreshCell(row, StatusColumn);
        return;
    }
    case Queue::Manager::Message::JobPending: {
        const int row = m_model.OnJobPending(job);
        if (row >= 0)
            RefreshCell(row, StatusColumn);
        return;
    }
    case Queue::Manager::Message::JobInfoChanged: {
        const int row = m_model.FindRow(job.get(), false);
        if (row >= 0 && grid) {
            // New job data can change the height of wrapped text and the width of the thumbnail,
            // so both are measured again.
            grid->AutoSizeRow(row, true);
            grid->AutoSizeColumn(GetColumnIndex(ThumbnailColumn), true);
        }
        return;
    }
    case Queue::Manager::Message::JobFinished: {
        // The job's subscriptions, its layer workers' included, end here.
        m_watcher->Unwatch(job);
        const int row = m_model.OnJobFinished(job.get());
        if (row >= 0 && grid) {
            wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_DELETED, row, 1);
            grid->ProcessTableMessage(message);
        }
        return;
    }
    default:
        return;
    }
}

void StatusRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
                          bool isSelected)
{
    auto* table = dynamic_cast<Table*>(grid.GetTable());
    // The base class paints the cell's background, so it comes before the bars and also covers
    // rows without any.
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
    if (!table)
        return;
    const JobPtr job = table->GetJob(row);
    const std::vector<LayerBar> bars = table->GetModel().GetBars(job);
    if (bars.empty())
        return;
    if (m_captionHeight == 0)
        GetBestSize(grid, attr, dc, row, col);
    // A column narrower than the captions: the bars stay in their cell.
    wxDCClipper clip(dc, rect);
    const wxBrush brush = dc.GetBrush();
    const wxPen pen = dc.GetPen();
    const int barHeight = std::max(1, m_bar.y);
    // One bar is centred by its own height: 18 pixels in a 40-pixel row leave 11 above. Several
    // bars are placed as a block of the measured best height.
    const int block = bars.size() == 1 ? barHeight : m_best.y;
    int top = rect.y + (rect.height - block) / 2;
    std::vector<wxRect> frames;
    dc.SetBrush(*wxCYAN_BRUSH);
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (const LayerBar& bar : bars) {
        const wxRect frame(rect.x + m_captionWidth, top, rect.width - m_captionWidth, barHeight);
        // Rounds to the nearest pixel: a fraction of 0.25 in a 150-pixel frame gives 37.5 and so
        // 38.
        const int filled = static_cast<int>(frame.width * bar.fraction + 0.5);
        if (filled != 0)
            dc.DrawRectangle(frame.x, frame.y, filled, frame.height);
        frames.push_back(frame);
        top = static_cast<int>(top + 1.5 * barHeight);
    }
    // Outlines are drawn after the fills, with no brush, so a fill does not cover its frame.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    for (const wxRect& frame : frames)
        dc.DrawRectangle(frame);
    dc.SetPen(pen);
    dc.SetBrush(brush);
    SetTextColoursAndFont(grid, attr, dc, isSelected);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        dc.DrawText(wxGetTranslation(wxString::FromUTF8(bars[i].caption.c_str())), rect.x + 2, frames[i].y);
        if (!bars[i].text.empty())
            dc.DrawText(wxGetTranslation(wxString::FromUTF8(bars[i].text.c_str())), frames[i].x + 2, frames[i].y);
    }
}

// Measures once and then returns the stored size for every row. As long as no job with layers has
// been measured, the caption height stays 0 and the next call tries again.
wxSize StatusRenderer::GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col)
{
    if (m_captionHeight != 0)
        return m_best;
    auto* table = dynamic_cast<Table*>(grid.GetTable());
    int barWidth = std::max(100, wxGridCellStringRenderer::GetBestSize(grid, attr, dc, row, col).x);
    if (table) {
        const JobPtr job = table->GetJob(row);
        const JobStatus status = table->GetModel().GetStatus(job);
        const wxFont font = dc.GetFont();
        dc.SetFont(attr.GetFont());
        for (const auto& layer : status.imageWorkers) {
            for (const char* caption : {ImageCaption(layer.first), PrintingCaption(layer.first)}) {
                const wxSize size = dc.GetTextExtent(wxGetTranslation(wxString::FromUTF8(caption)));
                m_captionWidth = std::max(m_captionWidth, size.x);
                m_captionHeight = std::max(m_captionHeight, size.y);
            }
        }
        dc.SetFont(font);
    }
    // A caption height of 16 gives a cell height of 40 and, below, a bar height of 18.
    m_best = wxSize(barWidth, static_cast<int>(m_captionHeight * 2.5));
    barWidth += 2;
    m_bar = wxSize(barWidth, m_captionHeight + 2);
    return m_best;
}

} // namespace QueueGrid
} // namespace Velbrook
