// The printer group list and editor without their windows, on the real
// registry, model table and ink sets of a started application base: rows
// in byte order, the editor's lists and checks, "Add" and the list's
// Cancel.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "gui/configdialogs/group_editor_presenter.h"
#include "gui/configdialogs/group_list_presenter.h"
#include "inkset_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace group_presenters_test {

using namespace Velbrook;
using namespace InkSetTest;
using Printer::Group;
using Printer::GroupPtr;
using Printer::InkSet;
using Printer::InkSetPtr;

// The editor's window: plain fields; the ink set choice picks from the
// presenter's copies by name.
class FakeEditor : public GroupEditorView {
public:
    // Declared first, so it is built before the fields below: the reference it gets points to a
    // view whose strings do not exist yet and must not be read during construction.
    GroupEditorPresenter presenter;
    std::string name, description;
    int model = -1, platen = -1;
    InkSetPtr inkSet;
    std::vector<std::string> errors;

    explicit FakeEditor(std::shared_ptr<const GroupServices> services) : presenter(std::move(services), *this) {}

    void ChooseInkSet(const std::string& inkSetName)
    {
        for (const auto& entry : *presenter.InkSets())
            if (entry.second->GetName() == inkSetName)
                inkSet = std::dynamic_pointer_cast<InkSet>(entry.second);
    }
    // Fills every field with the first items.
    void FillAll(const std::string& groupName)
    {
        name = groupName;
        model = 0;
        platen = 0;
        // A failed assertion returns from FillAll only, not from the test; it keeps begin() of an
        // empty container from being dereferenced.
        ASSERT_FALSE(presenter.InkSets()->empty());
        inkSet = std::dynamic_pointer_cast<InkSet>(presenter.InkSets()->begin()->second);
    }

    std::string GetNameText() const override { return name; }
    void SetNameText(const std::string& text) override { name = text; }
    std::string GetDescriptionText() const override { return description; }
    void SetDescriptionText(const std::string& text) override { description = text; }
    int GetModelSelection() const override { return model; }
    int GetPlatenSelection() const override { return platen; }
    bool GetSelectedInkSet(InkSetPtr& out) const override
    {
        out = inkSet;
        return bool(inkSet);
    }
    void LogError(const std::string& message) override { errors.push_back(message); }
};

// The list's window: the rows, and an editor session played by `edit`
// (its answer is whether the operator's OK was accepted).
class FakeList : public GroupListView {
public:
    std::shared_ptr<const GroupServices> services;
    GroupListPresenter presenter;
    std::vector<GroupRow> rows;
    // Left empty, RunEditor answers false, as for a cancelled editor. A set function stays in
    // place for later OnAdd calls until it is replaced.
    std::function<bool(FakeEditor&)> edit;
    int editorsRun = 0;

    explicit FakeList(std::shared_ptr<const GroupServices> s) : services(std::move(s)), presenter(*this)
    {
        // Both calls wait for the constructor's body because filling the list ends in ShowRows,
        // which writes `rows`, and `rows` is built after the presenter.
        presenter.TakeCopy();
        presenter.Refill();
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const GroupRow& row : rows)
            names.push_back(row.cells[0]);
        return names;
    }
    void ShowRows(const std::vector<GroupRow>& r) override { rows = r; }
    // Plays one modal session: a new editor each time, given the group and the list's copy before
    // ShowGroup is called. The editor dies on return, but the group is shared, so the values
    // TakeValues put into it reach the list presenter.
    bool RunEditor(const GroupPtr& group, const std::shared_ptr<IndexedClassBase::Instances>& copy) override
    {
        ++editorsRun;
        FakeEditor editor(services);
        editor.presenter.SetGroup(group);
        editor.presenter.SetWorkingCopy(copy);
        if (!editor.presenter.ShowGroup())
            return false;
        return edit && edit(editor);
    }
    // Adds a group with every field filled.
    void Add(const std::string& name)
    {
        // `name` is captured by value because the function stays stored in `edit` after Add has
        // returned.
        edit = [name](FakeEditor& editor) {
            editor.FillAll(name);
            return editor.presenter.TakeValues();
        };
        presenter.OnAdd();
    }
};

struct Started {
    // `services` is built from s.base, and members are initialised in the order of declaration:
    // `s` must stay above it.
    StartedBase s;
    std::shared_ptr<GroupServices> services;
    explicit Started(const std::string& name) : s(name), services(MakeGroupServices(s.base))
    {
        // A constructor cannot use the ASSERT macros, which return from the function; the failure
        // is recorded and the test runs on.
        EXPECT_TRUE(s.started);
    }
};

// Reads the registry itself and not a list's working copy, so it shows what remains when a list is
// dropped. If the maps cannot be had, the result is empty, the same as with no groups.
std::vector<std::string> RegisteredGroups()
{
    std::vector<std::string> names;
    IndexedClassBase::ReadableMaps view;
    if (IndexedClassBase::GetReadableMaps(view, Group::TypeKey()))
        for (const auto& entry : view.Names())
            names.push_back(entry.first);
    return names;
}

TEST(GroupListPresenter, StartsEmptyAndListsGroupsInByteOrder)
{
    Started t("groups-order");
    FakeList list(t.services);
    EXPECT_TRUE(list.rows.empty()) << "no group registered yet";
    ASSERT_TRUE(list.presenter.GetWorkingCopy()) << "an empty copy, so that Add works";

    // Neither the order of adding nor one that ignores case would pass: B is 0x42, a is 0x61 and b
    // is 0x62, so B comes first.
    for (const char* name : {"b", "B", "a"})
        list.Add(name);
    EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), list.Names());
    EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), RegisteredGroups()) << "registered at once";

    // A row: name, description, model, platen, the ink set's name.
    const GroupRow& row = list.rows[0];
    // FillAll chose position 0, so the model cell must hold the key of the table's first entry.
    EXPECT_EQ(t.services->models->begin()->second.GetModelKey(), row.cells[2]);
    EXPECT_FALSE(row.cells[3].empty());
    EXPECT_FALSE(row.cells[4].empty());
    EXPECT_TRUE(list.presenter.Apply());
    EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), RegisteredGroups()) << "OK keeps them as they are";
}

TEST(GroupListPresenter, AGroupAddedBeforeCancelShowsAtTheNextOpening)
{
    Started t("groups-cancel");
    {
        FakeList first(t.services);
        first.Add("Night shift");
        EXPECT_EQ((std::vector<std::string>{"Night shift"}), first.Names());
        // Cancel: the copy is dropped without Apply.
    }
    FakeList second(t.services);
    EXPECT_EQ((std::vector<std::string>{"Night shift"}), second.Names());

    // The editor's Cancel drops its group.
    second.edit = [](FakeEditor& editor) {
        // The fields are filled but TakeValues is not called, and the false answer makes OnAdd
        // leave both the rows and the registry as they were.
        editor.FillAll("Dropped");
        return false;
    };
    second.presenter.OnAdd();
    EXPECT_EQ(1, second.editorsRun);
    EXPECT_EQ((std::vector<std::string>{"Night shift"}), second.Names());
    EXPECT_EQ((std::vector<std::string>{"Night shift"}), RegisteredGroups());
}

TEST(GroupListPresenter, TheInkSetColumnNamesTheInkSetTheGroupStandsFor)
{
    Started t("groups-inkset-column");
    // A group whose ink set is a stand-in of a registered one, by name.
    auto standIn = InkSet::Create();
    standIn->SetName("Halvern Type K5");
    ASSERT_TRUE(StartedBase::Registered("Halvern Type K5"));
    auto group = Group::Create();
    group->SetName("Read back");
    group->SetInkSet(standIn);
    // Registering directly goes past the editor's checks, which would refuse a group without a
    // model or platen.
    Group::RegisterObject(group);
    auto lost = Group::Create();
    lost->SetName("Lost ink set");
    auto gone = InkSet::Create();
    gone->SetName("No such ink set");
    lost->SetInkSet(gone);
    Group::RegisterObject(lost);

    FakeList list(t.services);
    ASSERT_EQ((std::vector<std::string>{"Lost ink set", "Read back"}), list.Names());
    // "Lost ink set" sorts first, as L comes before R. Its ink set has a name, yet the cell is
    // empty because no registered ink set bears that name.
    EXPECT_EQ("", list.rows[0].cells[4]);
    EXPECT_EQ("Halvern Type K5", list.rows[1].cells[4]);
}

TEST(GroupEditorPresenter, ListsEveryModelEntryByItsKeyAndTheFirstEntrysPlatens)
{
    Started t("groups-lists");
    FakeEditor editor(t.services);
    std::vector<std::string> keys;
    for (const auto& entry : *t.services->models)
        keys.push_back(entry.second.GetModelKey());
    EXPECT_EQ(keys, editor.presenter.ModelLabels());
    // Labels can repeat, so a choice has to be carried as a position: the text KT40 alone would
    // not tell which of the three entries was meant.
    EXPECT_EQ(3, std::count(keys.begin(), keys.end(), std::string("KT40"))) << "a key shared by three models";

    const auto& first = t.services->models->begin()->second;
    std::vector<std::string> platens;
    // The platen's Name is a key into the base's table of platen names; at() throws if it is
    // missing. The text found becomes UTF-8 to match the presenter's labels.
    for (const ZentroModelInfo::Platen& platen : first.GetPlatens())
        platens.push_back(wxString(t.s.base.GetPlatenNames().at(platen.Name)).utf8_string());
    ASSERT_FALSE(platens.empty());
    EXPECT_EQ(platens, editor.presenter.PlatenLabels());

    // The ink sets are editable copies of the registered ones.
    IndexedClassBase::ReadableMaps view;
    ASSERT_TRUE(IndexedClassBase::GetReadableMaps(view, InkSet::TypeKey()));
    // With equal sizes and each copy's key found by at() below, the copies cover the registered
    // ink sets exactly.
    ASSERT_EQ(view.Index().size(), editor.presenter.InkSets()->size());
    for (const auto& entry : *editor.presenter.InkSets()) {
        EXPECT_LT(entry.second->GetIndex(), 0) << entry.second->GetName();
        EXPECT_NE(view.Index().at(entry.first), entry.second);
    }
}

TEST(GroupEditorPresenter, ChecksInOrderAndKeepsWhatEarlierStepsSet)
{
    Started t("groups-checks");
    FakeList list(t.services);
    list.Add("Taken");
    ASSERT_EQ((std::vector<std::string>{"Taken"}), list.Names());

    struct Case {
        const char* what;
        std::function<void(FakeEditor&)> fill;
        const char* error;   // empty: accepted
    };
    // Each refused case spoils one field of an otherwise complete form, so the message names the
    // check that failed. Letter case counts in the comparison of names: "taken" passes beside
    // "Taken". Three blanks are not an empty name.
    const Case cases[] = {
        {"empty name", [](FakeEditor& e) { e.FillAll(""); }, "The group must have a name."},
        {"a listed name", [](FakeEditor& e) { e.FillAll("Taken"); }, "That name is already used."},
        {"no model", [](FakeEditor& e) { e.FillAll("No model"); e.model = -1; }, "You must select a printer model"},
        {"no platen after the model",
         [](FakeEditor& e) { e.FillAll("No platen"); e.platen = -1; }, "You must select a platen"},
        {"no ink set", [](FakeEditor& e) { e.FillAll("No ink set"); e.inkSet.reset(); }, "You must select an inkset"},
        {"another letter case", [](FakeEditor& e) { e.FillAll("taken"); }, ""},
        {"blanks only", [](FakeEditor& e) { e.FillAll("   "); }, ""},
    };
    for (const Case& c : cases) {
        FakeEditor editor(t.services);
        auto group = Group::Create();
        editor.presenter.SetGroup(group);
        editor.presenter.SetWorkingCopy(list.presenter.GetWorkingCopy());
        c.fill(editor);
        editor.description = "described";
        const bool accepted = editor.presenter.TakeValues();
        if (*c.error) {
            EXPECT_FALSE(accepted) << c.what;
            EXPECT_EQ((std::vector<std::string>{c.error}), editor.errors) << c.what;
        } else {
            EXPECT_TRUE(accepted) << c.what;
            EXPECT_TRUE(editor.errors.empty()) << c.what;
            // For the blanks case this also shows that the name is stored untrimmed, as three
            // blanks.
            EXPECT_EQ(editor.name, group->GetName());
            // Compares pointers: the group holds the chosen object itself, not a further copy made
            // by TakeValues.
            EXPECT_EQ(editor.inkSet, group->GetInkSet()) << "the choice's copy";
        }
    }

    // A refused platen keeps the name, description and model set before.
    FakeEditor editor(t.services);
    auto group = Group::Create();
    editor.presenter.SetGroup(group);
    editor.FillAll("Half done");
    editor.description = "kept";
    editor.model = 1;
    editor.platen = -1;
    EXPECT_FALSE(editor.presenter.TakeValues());
    EXPECT_EQ("Half done", group->GetName());
    EXPECT_EQ("kept", group->GetDescription());
    EXPECT_EQ(editor.presenter.ModelLabels()[1], group->GetModel());
    EXPECT_EQ("", group->GetPlaten());
    EXPECT_EQ(0, group->GetIndex()) << "not added: the editor stays open";

    // Without a group the editor makes one.
    FakeEditor bare(t.services);
    // Neither SetGroup nor SetWorkingCopy was called: TakeValues must cope with both missing.
    bare.FillAll("Made here");
    EXPECT_TRUE(bare.presenter.TakeValues());
    ASSERT_TRUE(bare.presenter.GetGroup());
    EXPECT_EQ("Made here", bare.presenter.GetGroup()->GetName());
}

TEST(GroupEditorPresenter, ShowsTheGroupsNameOnlyWhenItHasOne)
{
    Started t("groups-show");
    FakeEditor editor(t.services);
    editor.name = "typed";
    auto group = Group::Create();
    group->SetDescription("a description");
    editor.presenter.SetGroup(group);
    EXPECT_TRUE(editor.presenter.ShowGroup());
    // The new group's name is empty, so ShowGroup leaves the text in the field, while the
    // description is written.
    EXPECT_EQ("typed", editor.name);
    EXPECT_EQ("a description", editor.description);
    // The presenter shares this object, so the new name shows without another SetGroup.
    group->SetName("Named");
    EXPECT_TRUE(editor.presenter.ShowGroup());
    EXPECT_EQ("Named", editor.name);
}

} // namespace group_presenters_test
