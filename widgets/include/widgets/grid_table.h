#pragma once
// Velbrook::GridTable::Base: the base of the program's grid tables.
//
// Gives every grid it is attached to the same look (label font, row height,
// no cell highlight, fixed columns), keeps one column stretched over the
// width the others leave free (at least 100 pixels), and lets any thread
// hand a payload to the table (SendTableEvent) that the table handles later
// on the GUI thread (OnTableEvent). StretchWidth is the plain part of the
// column fitting.
//
// ToWxString turns registered strings into display strings through one
// process-wide cache.
//
// Table<Columns> adds a column map over an enumeration of columns: which
// grid column shows which value, and whether its text is a registered
// string and whether it passes through the translation catalogue.
//
// Threads: SendTableEvent and ToWxString from any thread; the rest on the
// GUI thread. SendTableEvent posts through MainThread::CallAfter; a payload
// reaches OnTableEvent only while the grid it was sent to is still the
// table's view (nothing reaches a table after SetView(nullptr) or after it
// is destroyed).

#include <map>
#include <memory>
#include <vector>

#include <boost/any.hpp>
#include <wx/grid.h>

#include "core/registered_string.h"

namespace Velbrook {
namespace GridTable {

class EventHandler;
struct Link;

// The width of the stretched column: `width` (raised to a multiple of
// `scrollStep` when that is not 1) less the other columns' widths and the
// grid lines between them, at least 100.
int StretchWidth(int width, const std::vector<int>& columnWidths, const std::vector<int>& penWidths,
                 int stretchColumn, int scrollStep);

class Base : public wxGridTableBase {
public:
    Base();
    ~Base() override;

    virtual void OnTableEvent(const boost::any& payload) {}

    virtual bool SetStretchColumnEnum(int identifier) = 0;
    virtual int GetStretchColumn() const = 0;
    virtual bool IsStretchColumn(int position) const = 0;
    virtual void DeclareColumn(int position, int identifier, int width, int flags) = 0;
    virtual int GetColumnPosition(int identifier) const = 0;
    virtual int GetColumnEnum(int position) const = 0;

    void Clear() override = 0;
    void SetView(wxGrid* grid) override;

    // Fits the stretched column; -1 stands for the last known value.
    void UpdateGridSize(int width, int height, bool rowsAtLeastContent);
    // Fits the stretched column again to the last known width (after the
    // grid sized its columns to their contents).
    void FitStretchColumn();
    // Posts a copy of the payload for OnTableEvent on the main thread;
    // false when no grid is attached. Dropped when the view changes (or
    // the table goes) before it runs.
    bool SendTableEvent(const boost::any& payload);

    int GetLastWidth() const { return m_nLastWidth; }
    int GetLastHeight() const { return m_nLastHeight; }

private:
    int m_nLastWidth = 0;
    int m_nLastHeight = 0;
    std::shared_ptr<EventHandler> m_pHandler;
    std::shared_ptr<Link> m_pLink;
};

// The cached display string of a registered string (valid until exit).
const wxString& ToWxString(const RegisteredString<char>& key);

// Column flags of Table<Columns>::AddColumn and DeclareColumn.
enum ColumnFlags { kRegisteredString = 1, kTranslate = 2 };

template <class Columns>
class Table : public Base {
public:
    struct Column {
        int position;
        bool registeredString;
        bool translate;
    };

    // Adds a column map entry; false when the value is already mapped.
    bool AddColumn(int position, Columns value, bool registeredString, bool translate)
    {
        return m_columns.emplace(static_cast<int>(value), Column{position, registeredString, translate}).second;
    }
    // The grid column of a value, -1 when unmapped.
    int GetColumnIndex(Columns value) const { return GetColumnPosition(static_cast<int>(value)); }

    // The texts a derived table gives.
    virtual wxString GetStringValue(int row, Columns value) = 0;
    virtual const RegisteredString<char>& GetRSValue(int row, Columns value) = 0;
    virtual wxString GetColumnLabel(Columns value) = 0;

    int GetNumberCols() override { return static_cast<int>(m_columns.size()); }
    wxString GetValue(int row, int col) override { return CellText(row, col, true); }
    bool IsEmptyCell(int row, int col) override { return CellText(row, col, false).empty(); }
    void SetValue(int, int, const wxString&) override { wxFAIL_MSG("Can't change values"); }
    wxString GetColLabelValue(int col) override
    {
        const int value = GetColumnEnum(col);
        return value < 0 ? wxString() : GetColumnLabel(static_cast<Columns>(value));
    }
    void SetRowLabelValue(int, const wxString&) override { wxFAIL_MSG("Can't change labels"); }
    void SetColLabelValue(int, const wxString&) override { wxFAIL_MSG("Can't change labels"); }

    // Any mapped value may be the stretch column (the first value, 0,
    // included).
    bool SetStretchColumnEnum(int value) override
    {
        if (value < 0 || !m_columns.count(value))
            return false;
        m_stretch = value;
        return true;
    }
    int GetStretchColumn() const override { return m_stretch < 0 ? -1 : GetColumnPosition(m_stretch); }
    bool IsStretchColumn(int position) const override { return position >= 0 && position == GetStretchColumn(); }
    void DeclareColumn(int position, int value, int /*width*/, int flags) override
    {
        AddColumn(position, static_cast<Columns>(value), (flags & kRegisteredString) != 0, (flags & kTranslate) != 0);
    }
    int GetColumnPosition(int value) const override
    {
        const auto it = m_columns.find(value);
        return it == m_columns.end() ? -1 : it->second.position;
    }
    int GetColumnEnum(int position) const override
    {
        for (const auto& c : m_columns)
            if (c.second.position == position)
                return c.first;
        wxFAIL_MSG("No column mapping");
        return -1;
    }

private:
    wxString CellText(int row, int col, bool translated)
    {
        for (const auto& c : m_columns) {
            if (c.second.position != col)
                continue;
            const Columns value = static_cast<Columns>(c.first);
            wxString text = c.second.registeredString ? ToWxString(GetRSValue(row, value)) : GetStringValue(row, value);
            if (translated && c.second.translate && !text.empty())
                text = wxGetTranslation(text);
            return text;
        }
        return wxString();
    }

    std::map<int, Column> m_columns;
    int m_stretch = -1;
};

} // namespace GridTable
} // namespace Velbrook
