#pragma once
// GroupListPresenter: the printer group list without its window.
//
// The list works on a working copy of the registered groups, taken when
// the dialog is made (an empty copy when no group was registered yet, so
// that "Add" works). Rows follow the copy's name map, the byte order of
// the names (capitals before small letters); a row is five texts: name,
// description, printer model, platen and the name of the group's ink set
// (Printer::Group::LookUpInkSet; empty when it has none).
//
// "Add" runs the editor on a new group; when the editor ends with OK the
// group is registered at once and entered in the copy, so it stays when
// the list is cancelled and shows when the list is opened again. Apply
// writes the copy back to the registry; as the list neither edits nor
// removes groups, this leaves the registered groups as they are.
//
// The window (GroupListView) shows the rows and runs the editor.
//
// Threads: main thread only.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config/indexed_class.h"
#include "config/inkset.h"

namespace Velbrook {

struct GroupRow {
    std::array<std::string, 5> cells;
};

class GroupListView {
public:
    virtual ~GroupListView();

    // Refills the grid with the rows and lays the dialog out again.
    virtual void ShowRows(const std::vector<GroupRow>& rows) = 0;
    // Runs the group editor on the group; true when it ended with OK.
    virtual bool RunEditor(const Printer::GroupPtr& group,
                           const std::shared_ptr<IndexedClassBase::Instances>& copy) = 0;
};

class GroupListPresenter {
public:
    explicit GroupListPresenter(GroupListView& view);

    // Takes the working copy of the registered groups.
    void TakeCopy();
    const std::shared_ptr<IndexedClassBase::Instances>& GetWorkingCopy() const { return m_copy; }

    std::vector<GroupRow> Rows() const;
    void Refill();

    // "Add".
    void OnAdd();
    // Writes the working copy back; true without a copy.
    bool Apply();

private:
    GroupListView& m_view;
    std::shared_ptr<IndexedClassBase::Instances> m_copy;
};

} // namespace Velbrook
