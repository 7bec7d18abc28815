// The printer group editor's rules, without its window.

#include "gui/configdialogs/group_editor_presenter.h"

#include "configdialogs_text.h"
#include "gui/app/app_base.h"

namespace Velbrook {

// The models are borrowed by pointer, so the application object must outlive the services. Platen
// labels are copied, converted to UTF-8 text and keyed by platen name for PlatenLabels to look up.
std::shared_ptr<GroupServices> MakeGroupServices(const TintoraAppBase& app)
{
    auto services = std::make_shared<GroupServices>();
    services->models = &app.GetModels();
    for (const auto& entry : app.GetPlatenNames())
        services->platenLabels[entry.first] = wxString(entry.second).utf8_string();
    return services;
}

GroupEditorView::~GroupEditorView() = default;

GroupEditorPresenter::GroupEditorPresenter(std::shared_ptr<const GroupServices> services, GroupEditorView& view)
    : m_services(std::move(services)), m_view(view)
{
}

// The labels follow the order of the model map. TakeValues builds the same list again to turn the
// selected position into a key, so the view has to offer the models in this order.
std::vector<std::string> GroupEditorPresenter::ModelLabels() const
{
    std::vector<std::string> labels;
    if (m_services && m_services->models)
        for (const auto& entry : *m_services->models)
            labels.push_back(entry.second.GetModelKey());
    return labels;
}

// The platens come from the first model in the map, whichever model is selected. Without services
// or models the list is empty, and TakeValues then refuses every platen selection.
std::vector<std::string> GroupEditorPresenter::PlatenLabels() const
{
    std::vector<std::string> labels;
    if (!m_services || !m_services->models || m_services->models->empty())
        return labels;
    for (const ZentroModelInfo::Platen& platen : m_services->models->begin()->second.GetPlatens()) {
        const auto label = m_services->platenLabels.find(platen.Name);
        // A platen without a label still gets an empty entry. Skipping it would shift the later
        // ones: with three platens and no label for the second, selection 2 must still mean the
        // third.
        labels.push_back(label == m_services->platenLabels.end() ? std::string() : label->second);
    }
    return labels;
}

// The ink sets are copied on the first call and kept, so later calls return the same map and don't
// pick up ink sets registered since.
const std::shared_ptr<IndexedClassBase::IndexMap>& GroupEditorPresenter::InkSets()
{
    if (!m_inkSets) {
        IndexedClassBase::Instances copies;
        IndexedClassBase::CopyInstances(copies, Printer::InkSet::TypeKey());
        m_inkSets = std::make_shared<IndexedClassBase::IndexMap>(copies.index);
    }
    return m_inkSets;
}

bool GroupEditorPresenter::ShowGroup()
{
    if (!m_group)
        return true;
    if (!m_group->GetName().empty())
        m_view.SetNameText(m_group->GetName());
    m_view.SetDescriptionText(m_group->GetDescription());
    return true;
}

// Returns false so that a failed check can log its message and leave TakeValues in one statement.
bool GroupEditorPresenter::Refuse(const char* message)
{
    m_view.LogError(TrUtf8(message));
    return false;
}

bool GroupEditorPresenter::TakeValues()
{
    if (!m_group)
        m_group = Printer::Group::Create();
    const std::string name = m_view.GetNameText();
    if (name.empty())
        return Refuse("The group must have a name.");
    if (m_copy) {
        const auto same = m_copy->names.find(name);
        // Finding the edited group itself under its own name is no clash, so an unchanged name
        // passes.
        if (same != m_copy->names.end() && same->second != m_group)
            return Refuse("That name is already used.");
    }
    if (!m_group->SetName(name))
        return Refuse("That name is already used.");
    m_group->SetDescription(m_view.GetDescriptionText());

    const std::vector<std::string> models = ModelLabels();
    const int model = m_view.GetModelSelection();
    // A negative selection means that nothing is chosen. The upper bound protects the index into
    // the list just built.
    if (model < 0 || model >= static_cast<int>(models.size()))
        return Refuse("You must select a printer model");
    m_group->SetModel(models[static_cast<std::size_t>(model)]);

    const std::vector<std::string> platens = PlatenLabels();
    const int platen = m_view.GetPlatenSelection();
    if (platen < 0 || platen >= static_cast<int>(platens.size()))
        return Refuse("You must select a platen");
    m_group->SetPlaten(platens[static_cast<std::size_t>(platen)]);

    Printer::InkSetPtr inkSet;
    if (!m_view.GetSelectedInkSet(inkSet) || !inkSet)
        return Refuse("You must select an inkset");
    m_group->SetInkSet(inkSet);
    return true;
}

} // namespace Velbrook
