#pragma once
// GroupEditorPresenter: the printer group editor without its window. It
// fills one new group (a Printer::Group, not registered) from the editor's
// fields: name, description, printer model, platen and ink set.
//
// The model choice lists one item per entry of the printer model table, in
// the table's order, each shown by its base model name (the model key, so
// a key shared by several models is listed once for each of them). The
// platen choice lists the platens of the table's first entry, shown by the
// program's display labels; choosing a model does not change it. The ink
// set choice offers editable copies of the registered ink sets. Nothing is
// chosen at first.
//
// OK (TakeValues) checks and writes as it goes, so a group refused at a
// later check keeps what the earlier steps set: a name ("The group must
// have a name."; only an empty name is refused), not used by another group
// of the list's working copy ("That name is already used."; compared
// exactly), a description, a model, a platen and an ink set. Each refusal
// is logged as an error and the editor stays open.
//
// The window (GroupEditorView) shows the fields and the three choices and
// logs the messages.
//
// Threads: main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/indexed_class.h"
#include "config/inkset.h"
#include "printers/model_table.h"

namespace Velbrook {

class TintoraAppBase;

// What the group dialogs use of the application: the printer model table
// and the display labels of the platens (by platen name).
struct GroupServices {
    const ModelTable* models = nullptr;
    std::map<std::string, std::string> platenLabels;   // UTF-8
};

// The services of a started application base.
std::shared_ptr<GroupServices> MakeGroupServices(const TintoraAppBase& app);

class GroupEditorView {
public:
    virtual ~GroupEditorView();

    virtual std::string GetNameText() const = 0;
    virtual void SetNameText(const std::string& text) = 0;
    virtual std::string GetDescriptionText() const = 0;
    virtual void SetDescriptionText(const std::string& text) = 0;
    // The items of the model and platen choices; -1 when none is chosen.
    virtual int GetModelSelection() const = 0;
    virtual int GetPlatenSelection() const = 0;
    // The ink set of the chosen item of the ink set choice; false when
    // none is chosen.
    virtual bool GetSelectedInkSet(Printer::InkSetPtr& inkSet) const = 0;
    virtual void LogError(const std::string& message) = 0;
};

class GroupEditorPresenter {
public:
    GroupEditorPresenter(std::shared_ptr<const GroupServices> services, GroupEditorView& view);

    void SetGroup(const Printer::GroupPtr& group) { m_group = group; }
    const Printer::GroupPtr& GetGroup() const { return m_group; }
    void SetWorkingCopy(const std::shared_ptr<IndexedClassBase::Instances>& copy) { m_copy = copy; }
    const std::shared_ptr<IndexedClassBase::Instances>& GetWorkingCopy() const { return m_copy; }

    // The texts of the model and platen choices.
    std::vector<std::string> ModelLabels() const;
    std::vector<std::string> PlatenLabels() const;
    // Editable copies of the registered ink sets, by index (empty when no
    // ink set was registered yet); taken once, at the first call.
    const std::shared_ptr<IndexedClassBase::IndexMap>& InkSets();

    // The dialog's transfers.
    bool ShowGroup();
    bool TakeValues();

private:
    bool Refuse(const char* message);

    std::shared_ptr<const GroupServices> m_services;
    GroupEditorView& m_view;
    Printer::GroupPtr m_group;
    std::shared_ptr<IndexedClassBase::Instances> m_copy;
    std::shared_ptr<IndexedClassBase::IndexMap> m_inkSets;
};

} // namespace Velbrook
