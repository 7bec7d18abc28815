// The printer group list's rules, without its window.

#include "gui/configdialogs/group_list_presenter.h"

namespace Velbrook {

GroupListView::~GroupListView() = default;

GroupListPresenter::GroupListPresenter(GroupListView& view) : m_view(view) {}

// Replaces any earlier copy with a fresh one of the registered groups. Rows and OnAdd work on this
// copy, and Apply hands it back.
void GroupListPresenter::TakeCopy()
{
    m_copy = std::make_shared<IndexedClassBase::Instances>();
    // No group registered yet: the copy stays empty, and "Add" fills it.
    IndexedClassBase::CopyInstances(*m_copy, Printer::Group::TypeKey());
}

// Rows come in the order of the copy's name map. Entries that aren't groups are skipped, so a row
// number need not equal a position in that map. A group whose ink set can't be found keeps an
// empty fifth cell.
std::vector<GroupRow> GroupListPresenter::Rows() const
{
    std::vector<GroupRow> rows;
    if (!m_copy)
        return rows;
    for (const auto& entry : m_copy->names) {
        const auto group = std::dynamic_pointer_cast<Printer::Group>(entry.second);
        if (!group)
            continue;
        GroupRow row;
        row.cells[0] = group->GetName();
        row.cells[1] = group->GetDescription();
        row.cells[2] = group->GetModel();
        row.cells[3] = group->GetPlaten();
        if (const Printer::InkSetPtr inkSet = group->LookUpInkSet())
            row.cells[4] = inkSet->GetName();
        rows.push_back(row);
    }
    return rows;
}

void GroupListPresenter::Refill() { m_view.ShowRows(Rows()); }

// The new group joins the copy only after the editor is accepted; a cancelled editor leaves both
// copy and rows as they were.
void GroupListPresenter::OnAdd()
{
    if (!m_copy)
        TakeCopy();
    const Printer::GroupPtr group = Printer::Group::Create();
    if (!m_view.RunEditor(group, m_copy))
        return;
    // Index 0 marks a group that has no registration yet. It is registered before Add puts it into
    // the copy.
    if (group->GetIndex() == 0)
        Printer::Group::RegisterObject(group);
    m_copy->Add(group);
    Refill();
}

// Without a copy there is nothing to hand back, which counts as success.
bool GroupListPresenter::Apply()
{
    if (!m_copy)
        return true;
    return IndexedClassBase::ApplyInstances(*m_copy, Printer::Group::TypeKey());
}

} // namespace Velbrook
