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
// Threads: SendTableEvent and ToWxString from any thread; the rest on the
// GUI thread.

#include <memory>
#include <vector>

#include <boost/any.hpp>
#include <wx/grid.h>

#include "core/registered_string.h"

namespace Velbrook {
namespace GridTable {

class EventHandler;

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
    // Queues a copy of the payload for OnTableEvent on the grid's thread;
    // false when no grid is attached.
    bool SendTableEvent(const boost::any& payload);

    int GetLastWidth() const { return m_nLastWidth; }
    int GetLastHeight() const { return m_nLastHeight; }

private:
    int m_nLastWidth = 0;
    int m_nLastHeight = 0;
    std::shared_ptr<EventHandler> m_pHandler;
};

// The cached display string of a registered string (valid until exit).
const wxString& ToWxString(const RegisteredString<char>& key);

} // namespace GridTable
} // namespace Velbrook
