/*
 * Ties a wxGrid to its table: sets fonts and row heights for a new view, gives one column the
 * width left over, and delivers table events on the main thread. A size event is queued again as a
 * deferred event, which leads to UpdateGridSize and on to FitStretchColumn. Link is the state
 * shared with posted actions, and its lock guards its fields. SetView has to come before
 * SendTableEvent, which posts nothing without a view.
 */
#include "widgets/grid_table.h"

#include <algorithm>
#include <map>

#include <mutex>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <wx/dcclient.h>
#include <wx/sizer.h>

#include "widgets/main_thread.h"

namespace Velbrook {
namespace GridTable {
namespace {

// Carries no size: the handler asks the grid when the event arrives, so a late event still works
// with the current one.
class DeferredSizeEvent : public wxEvent {
public:
    DeferredSizeEvent(wxEventType type, int id) : wxEvent(id, type) {}
    wxEvent* Clone() const override { return new DeferredSizeEvent(*this); }
};

// Made on first use and the same from then on, so binding and queueing agree on the type.
const wxEventType& DeferredSizeEventType()
{
    static const wxEventType type = wxNewEventType();
    return type;
}

} // namespace

// What a posted table event needs: the table and the view it was sent to.
// Posted actions hold it weakly; the table owns it. A new view (or none)
// starts a new generation, so events sent to an earlier view are dropped.
struct Link {
    std::mutex lock;
    Base* table = nullptr;
    wxGrid* grid = nullptr;
    unsigned long generation = 0;
};

// Both pointers are borrowed; the handler keeps neither the table nor the grid alive.
class EventHandler : public wxEvtHandler {
public:
    explicit EventHandler(Base* table) : m_pTable(table) {}

    void Attach(wxGrid* grid)
    {
        if (m_pGrid) {
            m_pGrid->Unbind(wxEVT_SIZE, &EventHandler::OnSize, this);
            m_pGrid->Unbind(DeferredSizeEventType(), &EventHandler::OnDeferredSize, this);
        }
        m_pGrid = grid;
        if (grid) {
            grid->Bind(wxEVT_SIZE, &EventHandler::OnSize, this, grid->GetId());
            grid->Bind(DeferredSizeEventType(), &EventHandler::OnDeferredSize, this, grid->GetId());
            grid->SetScrollLineX(1);
        }
    }

    wxGrid* GetGrid() const { return m_pGrid; }

private:
    void OnSize(wxSizeEvent& event)
    {
        // Skip leaves the grid its own handling of the event. Rows and columns are fitted later
        // from the queue, not in the middle of the grid's resizing.
        event.Skip();
        if (m_pGrid)
            m_pGrid->GetEventHandler()->QueueEvent(new DeferredSizeEvent(DeferredSizeEventType(), m_pGrid->GetId()));
    }
    void OnDeferredSize(wxEvent&)
    {
        if (!m_pGrid)
            return;
        const wxSize size = m_pGrid->GetClientSize();
        m_pTable->UpdateGridSize(size.x, size.y, false);
    }
    Base* m_pTable;
    wxGrid* m_pGrid = nullptr;
};

// Gives the stretch column what the other columns and the lines leave, but at least 100. With
// width 400, columns of 80 and 120, pens of 1 and the second column stretching, the sum is 1 + 80
// + 2 + 1 = 84 and the result 316. A scroll step of 15 first rounds 400 up to 405, giving 321.
int StretchWidth(int width, const std::vector<int>& columnWidths, const std::vector<int>& penWidths,
                 int stretchColumn, int scrollStep)
{
    long long sum = 0;
    int previousPen = 0;
    for (std::size_t col = 0; col < columnWidths.size(); ++col) {
        const int pen = col < penWidths.size() ? penWidths[col] : 0;
        sum += std::max(0, pen + previousPen);
        if (static_cast<int>(col) != stretchColumn)
            sum += columnWidths[col];
        previousPen = pen;
    }
    sum += std::max(0, previousPen);
    long long total = width;
    if (scrollStep > 1 && total % scrollStep != 0)
        total += scrollStep - total % scrollStep;
    return static_cast<int>(std::max<long long>(100, total - sum));
}

Base::Base() : m_pHandler(std::make_shared<EventHandler>(this)), m_pLink(std::make_shared<Link>())
{
    m_pLink->table = this;
}

Base::~Base()
{
    {
        // Done before the members go, so that an action still in the queue finds a newer
        // generation and returns without touching this table.
        std::lock_guard<std::mutex> lock(m_pLink->lock);
        m_pLink->grid = nullptr;
        m_pLink->table = nullptr;
        ++m_pLink->generation;
    }
    if (m_pHandler)
        m_pHandler->Attach(nullptr);
}

void Base::SetView(wxGrid* grid)
{
    if (grid && !MainThread::Get())
        MainThread::Install(MainThread::MakeToolkitPoster());
    {
        // Setting the same grid again also counts as a new view and drops the events posted
        // before.
        std::lock_guard<std::mutex> lock(m_pLink->lock);
        m_pLink->grid = grid;
        ++m_pLink->generation;
    }
    m_pHandler->Attach(grid);
    wxGridTableBase::SetView(grid);
    if (!grid)
        return;
    const wxFont font = grid->GetDefaultCellFont();
    grid->SetLabelFont(font);
    int w = 0, h = 0, descent = 0, leading = 0;
    grid->GetTextExtent(wxS("Testing"), &w, &h, &descent, &leading, &font);
    // Adds a fifth to the text height and cuts the fraction off: 16 gives 19.
    const int height = static_cast<int>((h + descent + leading) * 1.2);
    grid->SetColLabelSize(height);
    grid->SetDefaultRowSize(height, false);
    grid->SetRowMinimalAcceptableHeight(height);
    grid->SetCellHighlightPenWidth(0);
    grid->SetCellHighlightROPenWidth(0);
    grid->EnableDragColMove(false);
    grid->EnableDragColSize(false);
    if (wxSizer* sizer = grid->GetContainingSizer()) {
        if (wxSizerItem* item = sizer->GetItem(grid))
            UpdateGridSize(-1, -1, item->GetSize().x != 0);
    }
}

// A value of -1 stands for the last known one. While no width is stored, the client size is read
// first to serve as that value. A call with the sizes already stored returns before any work, so
// repeated size events are cheap.
void Base::UpdateGridSize(int width, int height, bool rowsAtLeastContent)
{
    wxGrid* grid = GetView();
    if (!grid)
        return;
    if (width == m_nLastWidth && height == m_nLastHeight)
        return;
    if (m_nLastWidth == 0) {
        const wxSize client = grid->GetClientSize();
        m_nLastWidth = client.x;
        m_nLastHeight = client.y;
    }
    if (width == -1)
        width = m_nLastWidth;
    else
        m_nLastWidth = width;
    if (height == -1)
        height = m_nLastHeight;
    else
        m_nLastHeight = height;
    // Holds back repainting until rows and stretch column are both set.
    wxGridUpdateLocker batch(grid);
    grid->AutoSizeRows(rowsAtLeastContent);
    FitStretchColumn();
}

void Base::FitStretchColumn()
{
    wxGrid* grid = GetView();
    const int stretch = GetStretchColumn();
    // A stored width of 0 means that no size is known yet, and -1 that no column stretches.
    if (!grid || stretch == -1 || m_nLastWidth == 0)
        return;
    const int width = m_nLastWidth;
    std::vector<int> widths, pens;
    for (int col = 0; col < grid->GetNumberCols(); ++col) {
        widths.push_back(grid->GetColSize(col));
        pens.push_back(grid->GetColGridLinePen(col).GetWidth());
    }
    int stepX = 1, stepY = 1;
    grid->GetScrollPixelsPerUnit(&stepX, &stepY);
    grid->SetColSize(stretch, StretchWidth(width, widths, pens, stretch, stepX));
}

// True means posted, not delivered: if the view changes before the action runs, the event is
// dropped.
bool Base::SendTableEvent(const boost::any& payload)
{
    unsigned long generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_pLink->lock);
        if (!m_pLink->grid)
            return false;
        generation = m_pLink->generation;
    }
    std::weak_ptr<Link> weak = m_pLink;
    MainThread::CallAfter([weak, generation, payload] {
        const std::shared_ptr<Link> link = weak.lock();
        if (!link)
            return;
        Base* table = nullptr;
        {
            std::lock_guard<std::mutex> lock(link->lock);
            if (link->generation != generation || !link->grid)
                return;
            // Copied out so that OnTableEvent runs without the lock; it may then call SetView or
            // SendTableEvent, which take the same non-recursive mutex.
            table = link->table;
        }
        // The view and the table change only on this thread.
        if (table)
            table->OnTableEvent(payload);
    });
    return true;
}

// Looks up by address, not by text, so a key's characters must stay unchanged at one address while
// the cache lives. References remain valid as the map grows, since std::map does not move its
// elements.
const wxString& ToWxString(const RegisteredString<char>& key)
{
    using Cache = std::map<const char*, wxString>;
    static boost::shared_mutex mutex;
    static Cache* cache = new Cache;  // lives until exit
    // Plain readers may share this lock, but only one thread can hold it in upgradable form, so
    // nobody inserts the key between the failed search and the emplace.
    boost::upgrade_lock<boost::shared_mutex> read(mutex);
    auto it = cache->find(key.c_str());
    if (it != cache->end())
        return it->second;
    boost::upgrade_to_unique_lock<boost::shared_mutex> write(read);
    return cache->emplace(key.c_str(), wxString::FromUTF8(key.c_str())).first->second;
}

} // namespace GridTable
} // namespace Velbrook
