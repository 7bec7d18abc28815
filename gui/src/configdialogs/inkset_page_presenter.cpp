// The "Inksets" page of the colour settings without its window.

#include "gui/configdialogs/inkset_page_presenter.h"

#include <algorithm>
#include <functional>
#include <set>

#include <boost/format.hpp>

#include "config/inkset_exchange.h"
#include "configdialogs_text.h"
#include "widgets/indexed_class_listing.h"

namespace Velbrook {

using Printer::InkSet;
using Printer::InkSetPtr;

InkSetPageView::~InkSetPageView() = default;

// A missing object gives an empty cell. The description goes on a second line only when it adds
// something: name "A" with description "A" or none shows just "A".
std::string ReferenceCellText(const IndexedClassPtr& object)
{
    if (!object)
        return std::string();
    const std::string& name = object->GetName();
    const std::string description = object->GetDescription();
    if (!description.empty() && description != name)
        return FillLabelFormat(TrUtf8("%1$s\n%2$s"), TrUtf8(name), TrUtf8(description));
    return TrUtf8(name);
}

// Starts with an empty copy and not a null one, as the other methods use m_copy without a check,
// even before TakeCopy has run.
InkSetPagePresenter::InkSetPagePresenter(std::shared_ptr<const InkSetServices> services, InkSetPageView& view)
    : m_services(std::move(services)), m_view(view), m_copy(std::make_shared<IndexedClassBase::Instances>())
{
}

void InkSetPagePresenter::TakeCopy()
{
    m_copy = std::make_shared<IndexedClassBase::Instances>();
    // No ink set registered yet: the copy stays empty.
    IndexedClassBase::CopyInstances(*m_copy, InkSet::TypeKey());
    // Ink sets noted here earlier are forgotten, so a later Save no longer unregisters them.
    m_registered.clear();
}

// Rows follow the order of the copy's names. Cells 0 and 1 hold name and description, 2 to 7 a
// profile and a curve for each of light, dark and underbase, and 8 the exceptions, one quality per
// line.
std::vector<InkSetRow> InkSetPagePresenter::Rows() const
{
    std::vector<InkSetRow> rows;
    for (const auto& entry : m_copy->names) {
        const InkSetPtr inkSet = std::dynamic_pointer_cast<InkSet>(entry.second);
        if (!inkSet)
            continue;
        InkSetRow row;
        row.cells[0] = TrUtf8(inkSet->GetName());
        row.cells[1] = TrUtf8(inkSet->GetDescription());
        int column = 2;
        for (int role : {InkSet::kLight, InkSet::kDark, InkSet::kUnderbase}) {
            InkSet::CurveAndProfile pair;
            // The default selector asks for the default settings. A role the ink set lacks leaves
            // two empty cells, but column still moves on, so dark stays in 4 and 5 when light is
            // missing.
            if (inkSet->GetOwnProfileAndCurve(role, pair, InkSet::Selector())) {
                row.cells[std::size_t(column)] = ReferenceCellText(pair.second);
                row.cells[std::size_t(column + 1)] = ReferenceCellText(pair.first);
            }
            column += 2;
        }
        std::string exceptions;
        for (const auto& set : inkSet->GetSets()) {
            // An empty quality marks the default settings, which are not an exception.
            if (set.first.quality.empty())
                continue;
            if (!exceptions.empty())
                exceptions += "\n";
            exceptions += TrUtf8(set.first.quality);
        }
        row.cells[8] = exceptions;
        rows.push_back(row);
    }
    return rows;
}

void InkSetPagePresenter::Refill() { m_view.ShowRows(Rows()); }

// Walks the names in the same order as Rows and skips the same objects, so the two must change
// together. Row 2 passes two ink sets and returns the third. A row number holds only until a name
// in the copy is added, removed or changed.
InkSetPtr InkSetPagePresenter::InkSetAtRow(int row) const
{
    if (row < 0)
        return InkSetPtr();
    for (const auto& entry : m_copy->names) {
        const InkSetPtr inkSet = std::dynamic_pointer_cast<InkSet>(entry.second);
        if (!inkSet)
            continue;
        if (row-- == 0)
            return inkSet;
    }
    return InkSetPtr();
}

int InkSetPagePresenter::RowCount() const { return static_cast<int>(Rows().size()); }

void InkSetPagePresenter::File(const InkSetPtr& inkSet)
{
    // Registered first: a clone keeps its source's (negated) index and
    // would take the source's place in the copy.
    if (inkSet->GetIndex() <= 0)
        InkSet::RegisterObject(inkSet);
    // Remembered so that Save can unregister it should it leave the copy again.
    m_registered.push_back(inkSet);
    m_copy->Add(inkSet);
}

void InkSetPagePresenter::OnAdd()
{
    const InkSetPtr inkSet = InkSet::Create();
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, CurveInfoPtr(),
                                      m_services ? m_services->defaultLightProfile : Color::ProfilePtr());
    inkSet->SetDefaultCurveAndProfile(InkSet::kDark, CurveInfoPtr(),
                                      m_services ? m_services->defaultDarkProfile : Color::ProfilePtr());
    // Filing waits until the editor is accepted, so cancelling adds nothing to the copy.
    if (!m_view.RunEditor(inkSet, m_copy))
        return;
    File(inkSet);
    Refill();
}

void InkSetPagePresenter::OnDuplicate()
{
    const InkSetPtr source = InkSetAtRow(m_view.GetCurrentRow());
    if (!source)
        return;
    const InkSetPtr clone = source->CloneShared();
    clone->SetName((boost::format(TrUtf8("%1% (copy)")) % source->GetName()).str());
    if (!m_view.RunEditor(clone, m_copy))
        return;
    File(clone);
    Refill();
}

void InkSetPagePresenter::OnEdit()
{
    const InkSetPtr inkSet = InkSetAtRow(m_view.GetCurrentRow());
    if (!inkSet)
        return;
    const std::string oldName = inkSet->GetName();
    if (!m_view.RunEditor(inkSet, m_copy))
        return;
    // The map is keyed by name, so after a rename the ink set is still under its old key and would
    // show as two rows. The old key goes only if it still leads to this ink set.
    if (inkSet->GetName() != oldName) {
        auto old = m_copy->names.find(oldName);
        if (old != m_copy->names.end() && old->second == inkSet)
            m_copy->names.erase(old);
    }
    if (!inkSet->GetName().empty())
        m_copy->names[inkSet->GetName()] = inkSet;
    Refill();
}

Printer::Info::Map InkSetPagePresenter::Printers() const
{
    return m_services && m_services->printers ? m_services->printers() : Printer::Info::Map();
}

void InkSetPagePresenter::OnDelete()
{
    std::vector<int> rows = m_view.GetSelectedRows();
    if (rows.empty())
        return;
    // The printers whose ink set is one of the rows' (the copy holds a
    // registered ink set under its index).
    std::set<int> indexes;
    // Only indexes above 0 are collected; they are compared below with the index of each printer's
    // ink set to find the printers that use one of the rows.
    for (int row : rows) {
        const InkSetPtr inkSet = InkSetAtRow(row);
        for (const auto& entry : m_copy->index)
            if (inkSet && entry.second == inkSet && entry.first > 0)
                indexes.insert(entry.first);
    }
    std::vector<std::string> users;
    for (const auto& entry : Printers()) {
        const InkSetPtr used = entry.second ? entry.second->GetInkSet() : InkSetPtr();
        if (used && indexes.count(used->GetIndex()))
            users.push_back(entry.second->GetNickName());
    }
    if (!m_view.ConfirmDelete(users))
        return;
    // Removal goes from the bottom up, because taking out a row moves the later ones: with rows 1
    // and 3, deleting 1 first would make 3 mean the former row 4. A row given twice would likewise
    // take its successor with it, and unique needs the sorted order to drop it.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        const InkSetPtr inkSet = InkSetAtRow(row);
        if (!inkSet)
            continue;
        for (const auto& entry : m_copy->index) {
            if (entry.second == inkSet) {
                // The loop has to end here, as Remove changes the map being walked.
                m_copy->Remove(entry.first);
                break;
            }
        }
        // Rows and InkSetAtRow read the names, so a name left behind would keep the deleted ink
        // set on the page.
        auto named = m_copy->names.find(inkSet->GetName());
        if (named != m_copy->names.end() && named->second == inkSet)
            m_copy->names.erase(named);
    }
    Refill();
}

void InkSetPagePresenter::OnExport()
{
    const std::vector<int> rows = m_view.GetSelectedRows();
    if (rows.empty())
        return;
    std::vector<InkSetPtr> inkSets;
    for (int row : rows)
        if (const InkSetPtr inkSet = InkSetAtRow(row))
            inkSets.push_back(inkSet);
    std::string path;
    // Asks again after each failed write, until a file is written or the choice is cancelled.
    while (m_view.ChooseExportFile(path)) {
        std::string why;
        if (Printer::ExportInkSets(path, inkSets, &why))
            return;
        // Nothing was written (an earlier file stays as it was); another
        // file may be chosen.
        m_view.LogError(FillLabelFormat(TrUtf8("The inkset file \"%1$s\" could not be written. %2$s."), path, why));
    }
}

void InkSetPagePresenter::OnImport()
{
    std::string path;
    while (m_view.ChooseImportFile(path)) {
        if (!m_services || !m_services->profiles || !m_services->curves) {
            m_view.LogError(TrUtf8("File does not appear to be a Tintora inkset"));
            return;
        }
        // The copy's names count as taken: a set renamed in it but not
        // saved yet keeps its new name.
        std::set<std::string> taken;
        for (const auto& entry : m_copy->names)
            taken.insert(entry.first);
        Printer::ImportResult result;
        if (Printer::ImportInkSets(path, *m_services->profiles, *m_services->curves, m_services->userDataFolder,
                                   result, taken)) {
            // The imported ink sets go into the registry and the copy at once; Save unregisters
            // those that have been removed from the copy again by then.
            for (const InkSetPtr& inkSet : result.inkSets)
                File(inkSet);
            Refill();
            return;
        }
        switch (result.failure) {
        case Printer::ImportFailure::kUnreadableObject:
            m_view.ShowReadError();
            break;
        case Printer::ImportFailure::kBeyondBounds:
            // Names the file and the bound it passes.
            m_view.LogError(result.error);
            break;
        case Printer::ImportFailure::kUnreadableFile:
            m_view.LogError(FillLabelFormat(TrUtf8("The file \"%1$s\" cannot be read."), path, std::string()));
            break;
        default:
            m_view.LogError(TrUtf8("File does not appear to be a Tintora inkset"));
            break;
        }
    }
}

bool InkSetPagePresenter::SingleSelection() const { return m_view.GetSelectedRows().size() == 1; }

bool InkSetPagePresenter::AnySelection() const { return !m_view.GetSelectedRows().empty(); }

bool InkSetPagePresenter::Save()
{
    // Each printer's ink set, looked up by the name it has before the save
    // renames it; afterwards the printers take the new names.
    const Printer::Info::Map printers = Printers();
    for (const auto& entry : printers)
        if (entry.second)
            entry.second->GetInkSet();
    const bool applied = IndexedClassBase::ApplyInstances(*m_copy, InkSet::TypeKey());
    for (const auto& entry : printers) {
        const InkSetPtr inkSet = entry.second ? entry.second->GetInkSet() : InkSetPtr();
        InkSetPtr registered;
        // A printer is updated only if its ink set is the object registered under that index and
        // the printer still stores another name. Printers whose ink set was not renamed, or is no
        // longer registered, are left alone.
        if (inkSet && InkSet::FindByIndex(inkSet->GetIndex(), registered) && registered == inkSet &&
            entry.second->GetInkSetName() != inkSet->GetName())
            entry.second->SetInkSet(inkSet);
    }
    // Ink sets this page registered and that left the copy again leave the
    // registry as well.
    std::vector<InkSetPtr> kept;
    for (InkSetPtr& inkSet : m_registered) {
        bool inCopy = false;
        for (const auto& entry : m_copy->index)
            if (entry.second == inkSet)
                inCopy = true;
        if (inCopy) {
            kept.push_back(inkSet);
        } else {
            // The local pointer keeps the ink set alive for the call after the list has given up
            // its own reference.
            IndexedClassPtr object = inkSet;
            inkSet.reset();
            IndexedClassBase::Unregister(object, InkSet::TypeKey());
        }
    }
    // The rest stay noted, as they can still leave the copy before the next Save.
    m_registered = kept;
    // Only the result of ApplyInstances is reported; the steps for the printers and the registry
    // run in either case.
    return applied;
}

} // namespace Velbrook
