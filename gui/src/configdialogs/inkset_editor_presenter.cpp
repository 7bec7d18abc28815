// The ink-set editor without its window.

#include "gui/configdialogs/inkset_editor_presenter.h"

#include <algorithm>
#include <set>

#include "configdialogs_text.h"
#include "widgets/indexed_class_listing.h"

namespace Velbrook {

using Printer::InkSet;

InkSetEditorView::~InkSetEditorView() = default;

InkSetEditorPresenter::InkSetEditorPresenter(std::shared_ptr<const InkSetServices> services, InkSetEditorView& view)
    : m_services(std::move(services)), m_view(view)
{
    // Only models whose key is in modelKeys are offered. m_models holds pointers into the models
    // map and no copies, so that map has to outlive the presenter with these elements in place.
    if (m_services && m_services->models) {
        for (const auto& entry : *m_services->models)
            if (m_services->modelKeys.count(entry.second.GetModelKey()))
                m_models.push_back(&entry.second);
    }
}

std::vector<std::string> InkSetEditorPresenter::ModelLabels() const
{
    std::vector<std::string> labels;
    for (const ZentroModelInfo* model : m_models)
        labels.push_back(TrUtf8(model->GetDisplayName()));
    return labels;
}

const ZentroModelInfo* InkSetEditorPresenter::ModelAt(int item) const
{
    // Items count from 1 because 0 means all printers: with three models, items 1 to 3 give
    // m_models[0] to m_models[2], while 0, 4 and -1 give null.
    if (item < 1 || item > static_cast<int>(m_models.size()))
        return nullptr;
    return m_models[std::size_t(item - 1)];
}

// Reverse of ModelAt, with two special results: 0 for an empty model (all printers) and -1 for one
// that is not offered. The key is tried first, then a printer type or hardware name. A known type
// whose key the constructor left out of m_models still ends at -1.
int InkSetEditorPresenter::ItemOfModel(const std::string& model) const
{
    if (model.empty())
        return 0;
    auto itemOfKey = [this](const std::string& key) {
        for (std::size_t i = 0; i < m_models.size(); ++i)
            if (m_models[i]->GetModelKey() == key)
                return static_cast<int>(i) + 1;
        return -1;
    };
    const int item = itemOfKey(model);
    if (item >= 0 || !m_services || !m_services->models)
        return item;
    // A printer type name stands for its model's key.
    for (const auto& entry : *m_services->models) {
        const ZentroModelInfo& info = entry.second;
        if (info.GetTypeName() == model || info.GetHardwareNames().count(model))
            return itemOfKey(info.GetModelKey());
    }
    return -1;
}

// Only an exact match on quality, with the selector's first field empty, supplies values;
// otherwise a new entry is returned. Either way it carries the quality as its name, since
// TakeValues files entries by name.
InkSet::Set InkSetEditorPresenter::StartingEntry(const std::string& quality) const
{
    if (m_inkSet) {
        const InkSet::SetMap& sets = m_inkSet->GetSets();
        auto it = sets.find(InkSet::Selector(std::string(), quality));
        if (it != sets.end()) {
            InkSet::Set entry = it->second;
            entry.SetName(quality);
            return entry;
        }
    }
    InkSet::Set entry;
    entry.SetName(quality);
    return entry;
}

// Fills the view from the ink set, one page per entry in map order. The view is expected to have
// page 0 already, as AddEntryPage is called only from the second entry on. False means that a page
// could not be added or shown; pages filled until then stay.
bool InkSetEditorPresenter::ShowInkSet()
{
    if (!m_inkSet)
        return true;
    if (!m_inkSet->GetName().empty())
        m_view.SetNameText(m_inkSet->GetName());
    m_view.SetDescriptionText(m_inkSet->GetDescription());
    int item = ItemOfModel(m_inkSet->GetModel());
    if (item < 0) {
        m_view.LogError(TrUtf8("Couldn't find printer model"));
        item = 0;
    }
    m_view.SetModelSelection(item);
    m_view.EnableAddException(item != 0);
    const InkSet::SetMap& sets = m_inkSet->GetSets();
    m_view.EnableRemoveException(sets.size() > 1);
    int page = 0;
    for (const auto& entry : sets) {
        // A page's entry is named after its quality: that is the quality
        // it is stored under again.
        const std::string& quality = entry.first.quality;
        if (page > 0 && !m_view.AddEntryPage(quality, TrUtf8(quality)))
            return false;
        if (InkSetEntryModel* model = m_view.GetPageModel(page)) {
            model->SetEntry(entry.second);
            model->SetEntryName(quality);
        }
        if (!m_view.ShowPage(page)) {
            m_view.SelectPage(page);
            return false;
        }
        ++page;
    }
    return true;
}

void InkSetEditorPresenter::OnModelSelected(int item)
{
    // Only a warning: the pages stay, and TakeValues refuses the combination until a model is
    // chosen or the exceptions are gone.
    if (item == 0 && m_view.GetPageCount() > 1)
        m_view.LogWarning(TrUtf8("Exceptions are not allowed when \"all printers\" is selected"));
    m_view.EnableAddException(item != 0);
}

void InkSetEditorPresenter::OnAddException()
{
    const ZentroModelInfo* model = ModelAt(m_view.GetModelSelection());
    if (!model) {
        m_view.LogError(TrUtf8("Error getting quality settings"));
        return;
    }
    // Page 0 holds the default settings and has no quality to exclude, so the search starts at
    // page 1.
    std::set<std::string> existing;
    for (int page = 1; page < m_view.GetPageCount(); ++page)
        if (const InkSetEntryModel* entry = m_view.GetPageModel(page))
            existing.insert(entry->GetEntry().GetName());
    std::vector<std::string> qualities, shown;
    // A name the model lists twice is offered once. The two vectors stay parallel, so the chosen
    // index serves for both: the untranslated name identifies the entry, the translated one is for
    // display.
    for (const ZentroModelInfo::Resolution& resolution : model->GetColorResolutions()) {
        if (existing.count(resolution.Name) ||
            std::find(qualities.begin(), qualities.end(), resolution.Name) != qualities.end())
            continue;
        qualities.push_back(resolution.Name);
        shown.push_back(TrUtf8(resolution.Name));
    }
    if (qualities.empty()) {
        m_view.LogError(TrUtf8("There are already exceptions for all qualities for this printer"));
        return;
    }
    int chosen = -1;
    if (!m_view.ChooseQuality(shown, chosen) || chosen < 0 || chosen >= static_cast<int>(qualities.size()))
        return;
    // The new exception starts from the page shown, with what the operator
    // changed there and has not confirmed yet.
    const int selected = m_view.GetSelectedPage();
    InkSet::Set start;
    if (selected >= 0) {
        m_view.StorePage(selected);
        if (const InkSetEntryModel* shownPage = m_view.GetPageModel(selected))
            start = shownPage->GetEntry();
    }
    // The count before adding is the index of the new page: with pages 0 and 1 present, it will be
    // page 2.
    const int page = m_view.GetPageCount();
    if (!m_view.AddEntryPage(qualities[std::size_t(chosen)], shown[std::size_t(chosen)]))
        return;
    if (InkSetEntryModel* entry = m_view.GetPageModel(page)) {
        // The copied entry still has the name of the page it came from. Without the new name
        // TakeValues would file it under that page's quality and replace its values.
        entry->SetEntry(start);
        entry->SetEntryName(qualities[std::size_t(chosen)]);
    }
    m_view.ShowPage(page);
    m_view.SelectPage(page);
    m_view.EnableRemoveException(true);
}

// Works on the view alone. The ink set loses the entry later, when TakeValues finds no page for
// its quality.
void InkSetEditorPresenter::OnRemoveException()
{
    const int page = m_view.GetSelectedPage();
    if (page < 1) {
        m_view.LogError(TrUtf8("Can not delete default settings"));
        return;
    }
    const std::string message =
        FillLabelFormat(TrUtf8("Remove the exception for \"%1$s\"?"), m_view.GetPageTitle(page), std::string());
    if (!m_view.ConfirmRemove(message, TrUtf8("Remove exception")))
        return;
    m_view.DeletePage(page);
    m_view.EnableRemoveException(m_view.GetPageCount() > 1);
}

bool InkSetEditorPresenter::RemoveEnabled() const
{
    return m_view.GetPageCount() >= 1 && m_view.GetSelectedPage() > 0;
}

bool InkSetEditorPresenter::TakeValues()
{
    if (!m_inkSet)
        m_inkSet = InkSet::Create();

    // Everything is checked before anything is written.
    const std::string name = m_view.GetNameText();
    if (name.empty()) {
        m_view.LogError(TrUtf8("The inkset must have a name."));
        return false;
    }
    if (m_copy) {
        auto it = m_copy->names.find(name);
        // An ink set may keep its own name, hence the comparison of objects and not just of names.
        if (it != m_copy->names.end() && it->second != m_inkSet) {
            m_view.LogError(TrUtf8("That name is already used."));
            return false;
        }
    }
    // A registered ink set being renamed is checked against the registry too, because the copy can
    // differ from it: a name freed in the copy may still be held there.
    if (m_inkSet->GetIndex() > 0 && name != m_inkSet->GetName()) {
        InkSet::Ptr holder;
        if (InkSet::FindByName(name, holder) && holder != m_inkSet) {
            m_view.LogError(TrUtf8("That name is already used."));
            return false;
        }
    }
    const int pages = m_view.GetPageCount();
    const int item = m_view.GetModelSelection();
    if (pages > 1 && item <= 0) {
        m_view.LogError(TrUtf8("Exceptions are not allowed when \"all printers\" is selected"));
        m_view.FocusModel();
        return false;
    }
    std::string model = m_inkSet->GetModel();
    if (item > 0) {
        if (const ZentroModelInfo* record = ModelAt(item))
            model = record->GetModelKey();
        else
            m_view.LogError(TrUtf8("Error getting quality settings"));
    } else {
        model.clear();
    }
    // The entries are worked out on a copy, so a page that fails to store leaves the ink set's own
    // map as it was.
    InkSet::SetMap sets = m_inkSet->GetSets();
    std::set<std::string> noted;
    for (int page = 0; page < pages; ++page) {
        InkSetEntryModel* entry = m_view.GetPageModel(page);
        // StorePage brings the page's controls into its model, so the entry has to be read after
        // it. A page that fails is selected for the operator to see.
        if (!entry || !m_view.StorePage(page)) {
            m_view.SelectPage(page);
            return false;
        }
        const std::string& quality = entry->GetEntry().GetName();
        auto it = sets.find(InkSet::Selector(std::string(), quality));
        if (it != sets.end())
            it->second = entry->GetEntry();
        else
            sets.emplace(InkSet::Selector(std::string(), quality), entry->GetEntry());
        noted.insert(quality);
    }
    // Entries without a page are dropped. With entries for "", "A" and "B" and pages for "" and
    // "B", noted lacks "A" and that entry goes. The loop goes on from the iterator erase returns,
    // as the erased one is no longer valid.
    for (auto it = sets.begin(); it != sets.end();) {
        if (noted.count(it->first.quality))
            ++it;
        else
            it = sets.erase(it);
    }

    // Now the ink set takes the values.
    if (!m_inkSet->SetName(name)) {
        m_view.LogError(TrUtf8("That name is already used."));
        return false;
    }
    m_inkSet->SetDescription(m_view.GetDescriptionText());
    m_inkSet->SetModel(model);
    if (!m_inkSet->SetSets(sets)) {
        m_view.LogError(TrUtf8("Error setting inksets"));
        return false;
    }
    return true;
}

} // namespace Velbrook
