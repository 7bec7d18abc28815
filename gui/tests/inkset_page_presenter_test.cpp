// The "Inksets" page without its window, on the real registry, libraries
// and exchange files: rows, add, duplicate, edit, delete, "&Save" and
// Cancel, export and import (into a second process with a user data folder
// of its own). (ctest runs every test in a process of its own.)

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/inkset_exchange.h"
#include "config/libraries.h"
#include "gui_test_support.h"
#include "inkset_test_support.h"
#include "jobs/job_file.h"
#include "printers/printer_info.h"

// This file's own names: test files are compiled together in batches.
namespace inkset_page_presenter_test {

using namespace Velbrook;
using namespace InkSetTest;
using Printer::InkSet;
using Printer::InkSetPtr;
namespace fs = boost::filesystem;

InkSet::Selector Quality(const std::string& quality) { return InkSet::Selector(std::string(), quality); }

// The names of the registered ink sets, sorted.
std::vector<std::string> RegisteredNames()
{
    std::vector<std::string> names;
    IndexedClassBase::ReadableMaps view;
    if (IndexedClassBase::GetReadableMaps(view, InkSet::TypeKey()))
        for (const auto& entry : view.Names())
            names.push_back(entry.first);
    return names;
}

// An operator's editor session: fields set, then OK.
std::function<bool(FakeEditorView&)> Editing(const std::string& name, const std::string& description = "")
{
    return [name, description](FakeEditorView& editor) {
        editor.name = name;
        if (!description.empty())
            editor.description = description;
        return editor.Ok();
    };
}

std::map<std::string, std::string> Entries(const std::string& file)
{
    std::map<std::string, std::string> entries;
    std::string error;
    EXPECT_TRUE(Printer::ReadExchangeEntries(GuiTest::ReadFile(file), entries, error)) << error;
    return entries;
}

TEST(InkSetPagePresenter, RowsFollowTheNamesInByteOrder)
{
    StartedBase s("page-rows");
    ASSERT_TRUE(s.started);
    // A lower-case name sorts after every upper-case one.
    const InkSetPtr lower = InkSet::Create();
    lower->SetName("aardvark");
    ASSERT_TRUE(InkSet::RegisterObject(lower));
    // No default entry: the first entry's roles show.
    const InkSetPtr noDefault = InkSet::Create();
    noDefault->SetName("Only exceptions");
    noDefault->SetProfileAndCurve(Quality("Fine"), InkSet::kDark, s.Curve("White"), s.Profile("White"));
    noDefault->SetProfileAndCurve(Quality("Draft"), InkSet::kLight, nullptr, s.Profile("Lumafil"));
    ASSERT_TRUE(InkSet::RegisterObject(noDefault));
    // Unnamed: not listed.
    ASSERT_TRUE(InkSet::RegisterObject(InkSet::Create()));

    FakePageView page(s.services);
    EXPECT_EQ((std::vector<std::string>{"Halvern Type K5", "Halvern Zu 7400", "Lumafil", "LumafilPlus",
                                        "Only exceptions", "aardvark"}),
              page.Names());
    const InkSetRow& lumafil = page.rows[std::size_t(page.RowOf("Lumafil"))];
    EXPECT_EQ("Lumafil\nLumafil color output", lumafil.cells[2]);
    EXPECT_EQ("Lumafil\nLumafil linearization", lumafil.cells[3]);
    EXPECT_EQ("", lumafil.cells[4]);
    EXPECT_EQ("", lumafil.cells[5]);
    EXPECT_EQ("White\nStellan white output", lumafil.cells[6]);
    EXPECT_EQ("", lumafil.cells[8]);
    const InkSetRow& zu = page.rows[std::size_t(page.RowOf("Halvern Zu 7400"))];
    EXPECT_EQ("Super Fine", zu.cells[8]);
    const InkSetRow& only = page.rows[std::size_t(page.RowOf("Only exceptions"))];
    EXPECT_EQ("Lumafil\nLumafil color output", only.cells[2]);   // "Draft" sorts first
    EXPECT_EQ("", only.cells[4]);
    EXPECT_EQ("Draft\nFine", only.cells[8]);
    // A description equal to the name shows one line.
    const Color::ProfilePtr plain = s.Profile("Lumafil");
    plain->SetDescription("Lumafil");
    EXPECT_EQ("Lumafil", ReferenceCellText(plain));
    EXPECT_EQ("", ReferenceCellText(nullptr));
    EXPECT_EQ(page.presenter->InkSetAtRow(page.RowOf("LumafilPlus"))->GetName(), "LumafilPlus");
    EXPECT_FALSE(page.presenter->InkSetAtRow(6));
}

// Without any registered ink set the copy is empty and every command works.
TEST(InkSetPagePresenter, WithoutARegistryEveryCommandWorks)
{
    auto services = std::make_shared<InkSetServices>();
    FakePageView page(services);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_FALSE(page.presenter->SingleSelection());
    EXPECT_FALSE(page.presenter->AnySelection());
    page.presenter->OnEdit();
    page.presenter->OnDuplicate();
    page.presenter->OnDelete();
    page.presenter->OnExport();
    EXPECT_EQ(0, page.editorsRun);
    EXPECT_EQ(0, page.exportDialogs);
    page.edit = Editing("First ever");
    page.presenter->OnAdd();
    EXPECT_EQ(std::vector<std::string>{"First ever"}, page.Names());
    page.Select({0});
    page.edit = Editing("First ever copy");
    page.presenter->OnDuplicate();
    EXPECT_EQ(2u, page.rows.size());
    EXPECT_TRUE(page.presenter->Save());
    EXPECT_EQ((std::vector<std::string>{"First ever", "First ever copy"}), RegisteredNames());
}

// Add, edit (rename, model, a "Fine" exception), duplicate, delete, then
// "&Save": the registry equals the page; added ink sets are registered at
// once, edits reach the registry only on "&Save".
TEST(InkSetPagePresenter, CommandsThenSaveMakeTheRegistryEqualThePage)
{
    StartedBase s("page-save");
    ASSERT_TRUE(s.started);
    FakePageView page(s.services);

    page.edit = [&s](FakeEditorView& editor) {
        // A new ink set starts with the default light and dark profiles.
        EXPECT_EQ(s.services->defaultLightProfile, editor.PageAt(0).controls.profile[InkSet::kLight]);
        EXPECT_TRUE(editor.PageAt(0).controls.checked[InkSet::kDark]);
        EXPECT_EQ(s.services->defaultDarkProfile, editor.PageAt(0).controls.profile[InkSet::kDark]);
        EXPECT_FALSE(editor.PageAt(0).controls.checked[InkSet::kUnderbase]);
        editor.name = "Shop set";
        return editor.Ok();
    };
    page.presenter->OnAdd();
    ASSERT_NE(-1, page.RowOf("Shop set"));
    const InkSetPtr added = StartedBase::Registered("Shop set");
    ASSERT_TRUE(added);   // registered at once
    EXPECT_EQ(added, page.presenter->InkSetAtRow(page.RowOf("Shop set")));

    // Edit "Lumafil": renamed, a model and a "Fine" exception.
    page.Select({page.RowOf("Lumafil")});
    page.edit = [&s](FakeEditorView& editor) {
        editor.name = "Lumafil shop";
        editor.ChooseModel(editor.ItemOf("Stellan KT40 Printer"));
        editor.qualityAnswer = "Fine";
        editor.presenter->OnAddException();
        editor.PageAt(1).controls.profile[InkSet::kLight] = s.Profile("LumafilPlus");
        return editor.Ok();
    };
    page.presenter->OnEdit();
    EXPECT_EQ(-1, page.RowOf("Lumafil"));
    ASSERT_NE(-1, page.RowOf("Lumafil shop"));
    EXPECT_EQ("Fine", page.rows[std::size_t(page.RowOf("Lumafil shop"))].cells[8]);
    const InkSetPtr registeredLumafil = StartedBase::Registered("Lumafil");
    ASSERT_TRUE(registeredLumafil);   // not before "&Save"
    EXPECT_EQ(1u, registeredLumafil->GetSets().size());

    // Duplicate "Halvern Type K5"; delete "LumafilPlus".
    page.Select({page.RowOf("Halvern Type K5")});
    page.edit = [](FakeEditorView& editor) {
        EXPECT_EQ("Halvern Type K5 (copy)", editor.name);
        return editor.Ok();
    };
    page.presenter->OnDuplicate();
    EXPECT_TRUE(StartedBase::Registered("Halvern Type K5 (copy)"));
    page.Select({page.RowOf("LumafilPlus")});
    page.presenter->OnDelete();
    EXPECT_EQ(1, page.deleteQuestions);
    EXPECT_TRUE(StartedBase::Registered("LumafilPlus"));   // not before "&Save"

    EXPECT_TRUE(page.presenter->Save());
    EXPECT_EQ(page.Names(), RegisteredNames());
    EXPECT_EQ(registeredLumafil, StartedBase::Registered("Lumafil shop"));   // the registered object took the edit
    EXPECT_EQ("KT40", registeredLumafil->GetModel());
    EXPECT_EQ(s.Profile("LumafilPlus"), registeredLumafil->GetSets().at(Quality("Fine")).StoredProfile(InkSet::kLight));
    // The library file written at exit holds the same ink sets.
    ASSERT_TRUE(s.base.GetLibraries().Save(s.user));
    const std::string file = GuiTest::ReadFile(s.user + "/InkSets");
    for (const std::string& name : page.Names())
        EXPECT_NE(std::string::npos, file.find("<Name>" + name + "</Name>")) << name;
    EXPECT_EQ(std::string::npos, file.find("<Name>LumafilPlus</Name>"));
}

// Cancel (the page dropped without "&Save") leaves edited ink sets as they
// were and keeps added and duplicated ones registered.
TEST(InkSetPagePresenter, CancelKeepsAddedInkSetsAndDropsEdits)
{
    StartedBase s("page-cancel");
    ASSERT_TRUE(s.started);
    {
        FakePageView page(s.services);
        page.edit = Editing("Added then cancelled");
        page.presenter->OnAdd();
        page.Select({page.RowOf("Lumafil")});
        page.edit = Editing("Lumafil duplicate");
        page.presenter->OnDuplicate();
        page.Select({page.RowOf("Lumafil")});
        page.edit = Editing("Lumafil renamed", "changed");
        page.presenter->OnEdit();
        page.Select({page.RowOf("LumafilPlus")});
        page.presenter->OnDelete();
        EXPECT_NE(-1, page.RowOf("Lumafil renamed"));
    }
    EXPECT_TRUE(StartedBase::Registered("Added then cancelled"));
    EXPECT_TRUE(StartedBase::Registered("Lumafil duplicate"));
    EXPECT_FALSE(StartedBase::Registered("Lumafil renamed"));
    const InkSetPtr lumafil = StartedBase::Registered("Lumafil");
    ASSERT_TRUE(lumafil);
    EXPECT_EQ("", lumafil->GetDescription());
    EXPECT_TRUE(StartedBase::Registered("LumafilPlus"));
}

// An editor OK refused after a rename (exceptions under "all printers"),
// then Cancel: name, description, model and row are unchanged.
TEST(InkSetPagePresenter, ARefusedOkThenCancelChangesNothing)
{
    StartedBase s("page-refused");
    ASSERT_TRUE(s.started);
    FakePageView page(s.services);
    const int row = page.RowOf("Halvern Zu 7400");
    const InkSetRow before = page.rows[std::size_t(row)];
    page.Select({row});
    page.edit = [](FakeEditorView& editor) {
        editor.name = "Zu renamed";
        editor.description = "a new description";
        editor.ChooseModel(0);
        EXPECT_FALSE(editor.Ok());
        EXPECT_EQ(std::vector<std::string>{"Exceptions are not allowed when \"all printers\" is selected"},
                  editor.errors);
        return false;   // Cancel
    };
    page.presenter->OnEdit();
    const InkSetPtr clone = page.presenter->InkSetAtRow(row);
    ASSERT_TRUE(clone);
    EXPECT_EQ("Halvern Zu 7400", clone->GetName());
    EXPECT_EQ("", clone->GetDescription());
    EXPECT_EQ("Zu 7400", clone->GetModel());
    EXPECT_EQ(before.cells, page.presenter->Rows()[std::size_t(row)].cells);
    EXPECT_EQ(clone, page.presenter->GetWorkingCopy()->names.at("Halvern Zu 7400"));
}

// Duplicating twice proposes the same name; the second editor refuses it
// until the operator changes it.
TEST(InkSetPagePresenter, DuplicatingTwice)
{
    StartedBase s("page-duplicate");
    ASSERT_TRUE(s.started);
    FakePageView page(s.services);
    page.Select({page.RowOf("Lumafil")});
    page.edit = [](FakeEditorView& editor) { return editor.Ok(); };
    page.presenter->OnDuplicate();
    ASSERT_NE(-1, page.RowOf("Lumafil (copy)"));
    page.Select({page.RowOf("Lumafil")});
    page.edit = [](FakeEditorView& editor) {
        EXPECT_EQ("Lumafil (copy)", editor.name);
        EXPECT_FALSE(editor.Ok());
        EXPECT_EQ(std::vector<std::string>{"That name is already used."}, editor.errors);
        editor.name = "Lumafil (second copy)";
        return editor.Ok();
    };
    page.presenter->OnDuplicate();
    ASSERT_NE(-1, page.RowOf("Lumafil (second copy)"));
    const InkSetPtr first = StartedBase::Registered("Lumafil (copy)");
    const InkSetPtr second = StartedBase::Registered("Lumafil (second copy)");
    const InkSetPtr source = StartedBase::Registered("Lumafil");
    ASSERT_TRUE(first && second && source);
    EXPECT_NE(first->GetIndex(), second->GetIndex());
    EXPECT_NE(source->GetIndex(), first->GetIndex());
    // The source keeps its row and its clone in the copy.
    EXPECT_NE(-1, page.RowOf("Lumafil"));
    EXPECT_NE(source, page.presenter->InkSetAtRow(page.RowOf("Lumafil")));
    EXPECT_TRUE(page.presenter->Save());
    EXPECT_EQ(page.Names(), RegisteredNames());
}

// Deleting rows 1 and 3 of five removes exactly those, in whatever order
// they were selected; No deletes nothing.
TEST(InkSetPagePresenter, DeletingRowsOneAndThreeOfFive)
{
    StartedBase s("page-delete");
    ASSERT_TRUE(s.started);
    FakePageView page(s.services);
    page.edit = Editing("Zebra");
    page.presenter->OnAdd();
    ASSERT_EQ(5u, page.rows.size());
    const std::vector<std::string> names = page.Names();
    page.Select({3, 1});
    page.deleteAnswer = false;
    page.presenter->OnDelete();
    EXPECT_EQ(names, page.Names());
    page.deleteAnswer = true;
    page.presenter->OnDelete();
    EXPECT_EQ((std::vector<std::string>{names[0], names[2], names[4]}), page.Names());
    EXPECT_TRUE(StartedBase::Registered(names[1]));   // until "&Save"
    EXPECT_TRUE(page.presenter->Save());
    EXPECT_EQ(page.Names(), RegisteredNames());
}

// An ink set added, duplicated or imported and then deleted before "&Save"
// leaves the registry on "&Save" (it would otherwise come back at the next
// start).
TEST(InkSetPagePresenter, SaveUnregistersAddedInkSetsDeletedAgain)
{
    StartedBase s("page-added-deleted");
    ASSERT_TRUE(s.started);
    FakePageView page(s.services);
    page.edit = Editing("Short lived");
    page.presenter->OnAdd();
    page.Select({page.RowOf("Lumafil")});
    page.edit = Editing("Short lived copy");
    page.presenter->OnDuplicate();
    ASSERT_TRUE(StartedBase::Registered("Short lived"));
    page.Select({page.RowOf("Short lived"), page.RowOf("Short lived copy")});
    page.presenter->OnDelete();
    EXPECT_TRUE(StartedBase::Registered("Short lived"));
    EXPECT_TRUE(page.presenter->Save());
    EXPECT_FALSE(StartedBase::Registered("Short lived"));
    EXPECT_FALSE(StartedBase::Registered("Short lived copy"));
    EXPECT_EQ(page.Names(), RegisteredNames());
    ASSERT_TRUE(s.base.GetLibraries().Save(s.user));
    EXPECT_EQ(std::string::npos, GuiTest::ReadFile(s.user + "/InkSets").find("Short lived"));
}

TEST(InkSetPagePresenter, EnablingRules)
{
    StartedBase s("page-enabling");
    ASSERT_TRUE(s.started);
    FakePageView page(s.services);
    struct Case {
        std::vector<int> rows;
        bool single, any;
    };
    for (const Case& c : {Case{{}, false, false}, Case{{2}, true, true}, Case{{0, 3}, false, true}}) {
        page.Select(c.rows);
        EXPECT_EQ(c.single, page.presenter->SingleSelection()) << c.rows.size();
        EXPECT_EQ(c.any, page.presenter->AnySelection()) << c.rows.size();
    }
    // Cancelled editors change nothing.
    page.Select({0});
    page.edit = [](FakeEditorView&) { return false; };
    const std::vector<std::string> names = page.Names();
    const std::vector<std::string> registered = RegisteredNames();
    page.presenter->OnAdd();
    page.presenter->OnDuplicate();
    page.presenter->OnEdit();
    EXPECT_EQ(3, page.editorsRun);
    EXPECT_EQ(names, page.Names());
    EXPECT_EQ(registered, RegisteredNames());
}

// Exporting two ink sets that share one profile writes one "profile1";
// the export takes the unsaved edits of the working copy.
TEST(InkSetPagePresenter, ExportWritesSharedProfilesOnce)
{
    StartedBase s("page-export");
    ASSERT_TRUE(s.started);
    FakePageView page(s.services);
    page.Select({page.RowOf("Lumafil")});
    page.edit = Editing("Lumafil", "edited, not saved");
    page.presenter->OnEdit();
    page.Select({page.RowOf("LumafilPlus"), page.RowOf("Lumafil")});
    const std::string file = s.dir + "/two.inkset";
    page.exportAnswers = {file};
    page.presenter->OnExport();
    EXPECT_EQ(1, page.exportDialogs);
    EXPECT_TRUE(page.errors.empty());
    const auto entries = Entries(file);
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.first);
    // Both use the "White" profile and curve for their underbase.
    EXPECT_EQ((std::vector<std::string>{"Curves", "InkSets", "Profiles", "curve1", "curve2", "curve3", "profile1",
                                        "profile2", "profile3"}),
              names);
    EXPECT_NE(std::string::npos, entries.at("InkSets").find("edited, not saved"));
    EXPECT_EQ("", StartedBase::Registered("Lumafil")->GetDescription());
}

// A failed export says so with the file's name and writes nothing; the
// file dialog comes back.
TEST(InkSetPagePresenter, AFailedExportIsReported)
{
    StartedBase s("page-export-fails");
    ASSERT_TRUE(s.started);
    FakePageView page(s.services);
    page.Select({0});
    const std::string bad = s.dir + "/no such folder/out.inkset";
    page.exportAnswers = {bad};
    page.presenter->OnExport();
    EXPECT_EQ(2, page.exportDialogs);
    ASSERT_EQ(1u, page.errors.size());
    EXPECT_NE(std::string::npos, page.errors[0].find(bad)) << page.errors[0];
    EXPECT_FALSE(fs::exists(bad));
}

TEST(InkSetPagePresenter, ImportFailuresBringTheFileDialogBack)
{
    StartedBase s("page-import-fails");
    ASSERT_TRUE(s.started);
    FakePageView page(s.services);
    const std::vector<std::string> names = page.Names();
    // An exchange file with a damaged profile entry, one with no ink sets,
    // and one that is no archive.
    page.Select({page.RowOf("Lumafil")});
    const std::string good = s.dir + "/good.inkset";
    page.exportAnswers = {good};
    page.presenter->OnExport();
    auto entries = Entries(good);
    entries["profile1"] = "not a profile";
    std::vector<std::pair<std::string, std::string>> list(entries.begin(), entries.end());
    const std::string damaged = s.dir + "/damaged.inkset";
    {
        // Written through the exporter's own archive writer.
        Queue::JobFile::Writer zip(damaged);
        for (const auto& entry : list)
            zip.AddBytes(entry.first, entry.second);
        ASSERT_TRUE(zip.Commit());
    }
    const std::string text = s.dir + "/text.inkset";
    GuiTest::WriteFile(text, "no archive");
    // A small file with a curve entry far beyond its bound: refused with
    // the file and the bound named.
    const std::string beyond = s.dir + "/beyond.inkset";
    {
        Queue::JobFile::Writer zip(beyond);
        zip.AddBytes("curve1", std::string(Printer::kMaxExchangeCurveSize + 1, ' '));
        for (const auto& entry : list)
            if (entry.first != "curve1")
                zip.AddBytes(entry.first, entry.second);
        ASSERT_TRUE(zip.Commit());
    }
    page.importAnswers = {damaged, text, beyond, s.dir + "/missing.inkset"};
    page.presenter->OnImport();
    EXPECT_EQ(5, page.importDialogs);
    EXPECT_EQ(1, page.readErrors);
    ASSERT_EQ(3u, page.errors.size());
    EXPECT_EQ("File does not appear to be a Tintora inkset", page.errors[0]);
    EXPECT_EQ("The ink-set file \"" + beyond + "\" is refused. The entry \"curve1\" is larger than 64 KiB.",
              page.errors[1]);
    EXPECT_NE(std::string::npos, page.errors[2].find("missing.inkset"));
    EXPECT_EQ(names, page.Names());
}

// Export two ink sets sharing a profile of their own; a second process with
// a user data folder of its own imports the file twice.
// The printers of the shared list follow their ink sets: "&Save" gives them
// the new name of a renamed set, the delete question names the printers that
// use the sets, and an ink set imported while a rename is unsaved does not
// take the new name.
TEST(InkSetPagePresenter, PrintersFollowARenameAndTheDeleteQuestionNamesThem)
{
    StartedBase s("page-printers");
    ASSERT_TRUE(s.started);
    const InkSetPtr lumafil = StartedBase::Registered("Lumafil");
    const InkSetPtr halvern = StartedBase::Registered("Halvern Type K5");
    ASSERT_TRUE(lumafil && halvern);
    auto printer = [](const std::string& nickName, const std::string& id, const InkSetPtr& inkSet) {
        Printer::InfoBase base(nickName + " hw", id, "KT40", Printer::kEthernet, -1);
        base.SetNickName(nickName);
        base.SetInkSet(inkSet);
        return std::make_shared<Printer::Info>(base);
    };
    Printer::Info::Map printers;
    printers["IP_SN:1"] = printer("Front", "IP_SN:1", lumafil);
    printers["IP_SN:2"] = printer("Back", "IP_SN:2", lumafil);
    printers["IP_SN:3"] = printer("Side", "IP_SN:3", halvern);
    s.services->printers = [&printers] { return printers; };

    FakePageView page(s.services);
    page.Select({page.RowOf("Lumafil")});
    page.edit = Editing("Cotton");
    page.presenter->OnEdit();
    EXPECT_EQ("Lumafil", printers["IP_SN:1"]->GetInkSetName()) << "not before \"&Save\"";

    // An exchange file with a set named as the unsaved rename.
    auto outside = InkSet::Create();
    outside->SetName("Cotton");
    const std::string file = s.dir + "/cotton.inkset";
    ASSERT_TRUE(Printer::ExportInkSets(file, {outside}));
    page.importAnswers = {file};
    page.presenter->OnImport();
    const std::vector<std::string> names = page.Names();
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "Cotton"));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "Cotton (1)"));
    EXPECT_EQ(0, std::count(names.begin(), names.end(), "Lumafil"));

    ASSERT_TRUE(page.presenter->Save());
    EXPECT_EQ(lumafil, StartedBase::Registered("Cotton"));
    ASSERT_TRUE(StartedBase::Registered("Cotton (1)"));
    EXPECT_NE(lumafil, StartedBase::Registered("Cotton (1)"));
    for (const char* id : {"IP_SN:1", "IP_SN:2"}) {
        EXPECT_EQ("Cotton", printers[id]->GetInkSetName()) << id;
        EXPECT_EQ(lumafil, printers[id]->GetInkSet()) << id;
    }
    EXPECT_EQ("Halvern Type K5", printers["IP_SN:3"]->GetInkSetName());

    struct Case {
        std::vector<std::string> rows;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {{"Cotton"}, {"Front", "Back"}},
        {{"Cotton", "Halvern Type K5"}, {"Front", "Back", "Side"}},
        {{"Cotton (1)", "LumafilPlus"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> rows;
        for (const std::string& name : c.rows)
            rows.push_back(page.RowOf(name));
        page.Select(rows);
        page.deleteAnswer = false;
        page.presenter->OnDelete();
        std::vector<std::string> named = page.printersNamed;
        std::vector<std::string> expected = c.named;
        std::sort(named.begin(), named.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, named) << c.rows.front();
    }
}

// Ink sets keep their names and profiles through "&Save" and a start of
// the program on the same user data folder (a second process): a set
// renamed while a file with a set of that name was imported, the imported
// set, and a set opened and left with OK whose profile its page could not
// show.
TEST(InkSetPagePresenter, InkSetsKeepTheirNamesAndProfilesThroughARestart)
{
    StartedBase s("page-restart");
    ASSERT_TRUE(s.started);
    const InkSetPtr kept = InkSet::Create();
    kept->SetName("Kept");
    kept->SetDefaultCurveAndProfile(InkSet::kLight, nullptr, s.systemRGB);
    ASSERT_TRUE(InkSet::RegisterObject(kept));

    FakePageView page(s.services);
    page.Select({page.RowOf("Lumafil")});
    page.edit = Editing("Cotton");
    page.presenter->OnEdit();
    auto outside = InkSet::Create();
    outside->SetName("Cotton");
    const std::string file = s.dir + "/cotton.inkset";
    ASSERT_TRUE(Printer::ExportInkSets(file, {outside}));
    page.importAnswers = {file};
    page.presenter->OnImport();
    page.Select({page.RowOf("Kept")});
    page.edit = [](FakeEditorView& editor) { return editor.Ok(); };
    page.presenter->OnEdit();
    ASSERT_TRUE(page.presenter->Save());
    ASSERT_TRUE(s.base.GetLibraries().Save(s.user));

    const std::string log = s.dir + "/child.log";
    EXPECT_EQ(0, RunTestInChild({{"TINTORA_INKSET_RESTART", s.user}}, "InkSetPagePresenterChild.Restart", log))
        << GuiTest::ReadFile(log);
}

TEST(InkSetPagePresenterChild, Restart)
{
    const char* user = std::getenv("TINTORA_INKSET_RESTART");
    if (!user)
        GTEST_SKIP() << "runs as the child of InkSetsKeepTheirNamesAndProfilesThroughARestart";
    StartedBase s("page-restart-child", user);
    ASSERT_TRUE(s.started);
    struct Case {
        const char* name;
        std::function<void(const Color::ProfilePtr&)> light;   // checks the light profile
    };
    const Case cases[] = {
        {"Cotton", [](const Color::ProfilePtr& p) { ASSERT_TRUE(p); EXPECT_EQ("Lumafil", p->GetName()); }},
        {"Cotton (1)", [](const Color::ProfilePtr& p) { EXPECT_FALSE(p); }},
        {"Kept", [](const Color::ProfilePtr& p) { ASSERT_TRUE(p); EXPECT_EQ("/usr/share/color/icc/sRGB.icc", p->GetSource()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InkSetPtr inkSet = StartedBase::Registered(c.name);
        ASSERT_TRUE(inkSet);
        auto entry = inkSet->GetSets().find(Quality(""));
        c.light(entry == inkSet->GetSets().end() ? Color::ProfilePtr() : entry->second.StoredProfile(InkSet::kLight));
    }
}

TEST(InkSetPagePresenter, ImportIntoAnotherInstallation)
{
    StartedBase s("page-exchange");
    ASSERT_TRUE(s.started);
    const std::string profileFile = s.dir + "/Shop CMYK.icc";
    ASSERT_TRUE(WriteCMYKProfile(s.data, "Shop CMYK press", profileFile));
    const std::string curveFile = s.dir + "/shop.lin";
    WriteCurve("Shop curve", 200, curveFile);
    Color::ProfilePtr profile;
    ASSERT_EQ(kLoadedNew, Color::Profile::LoadFile(profileFile, profile));
    s.base.GetLibraries().profiles.Add(profile);
    CurveInfoPtr curve;
    ASSERT_EQ(kLoadedNew, CurveInfo::LoadFile(curveFile, curve));
    s.base.GetLibraries().curves.Add(curve);

    FakePageView page(s.services);
    for (const char* name : {"Shop A", "Shop B"}) {
        page.edit = [&, name](FakeEditorView& editor) {
            editor.name = name;
            editor.PageAt(0).controls.profile[InkSet::kLight] = profile;
            editor.PageAt(0).controls.curve[InkSet::kLight] = curve;
            editor.PageAt(0).controls.checked[InkSet::kDark] = false;
            return editor.Ok();
        };
        page.presenter->OnAdd();
    }
    page.Select({page.RowOf("Shop A"), page.RowOf("Shop B")});
    const std::string file = s.dir + "/shop.inkset";
    page.exportAnswers = {file};
    page.presenter->OnExport();
    std::vector<std::string> names;
    for (const auto& entry : Entries(file))
        names.push_back(entry.first);
    EXPECT_EQ((std::vector<std::string>{"Curves", "InkSets", "Profiles", "curve1", "profile1"}), names);

    const std::string log = s.dir + "/child.log";
    EXPECT_EQ(0, RunTestInChild({{"TINTORA_INKSET_EXCHANGE", file}}, "InkSetPagePresenterChild.Import", log))
        << GuiTest::ReadFile(log);
}

TEST(InkSetPagePresenterChild, Import)
{
    const char* file = std::getenv("TINTORA_INKSET_EXCHANGE");
    if (!file)
        GTEST_SKIP() << "runs as the child of ImportIntoAnotherInstallation";
    StartedBase s("page-exchange-child");
    ASSERT_TRUE(s.started);
    const std::size_t profilesBefore = s.base.GetLibraries().profiles.GetObjects().size();
    FakePageView page(s.services);
    page.importAnswers = {file};
    page.presenter->OnImport();
    EXPECT_EQ(1, page.importDialogs);
    EXPECT_TRUE(page.errors.empty());
    ASSERT_NE(-1, page.RowOf("Shop A"));
    ASSERT_NE(-1, page.RowOf("Shop B"));
    const InkSetPtr a = StartedBase::Registered("Shop A");
    const InkSetPtr b = StartedBase::Registered("Shop B");
    ASSERT_TRUE(a && b);
    const Color::ProfilePtr profile = a->GetSets().at(Quality("")).StoredProfile(InkSet::kLight);
    const CurveInfoPtr curve = a->GetSets().at(Quality("")).StoredCurve(InkSet::kLight);
    ASSERT_TRUE(profile && curve);
    EXPECT_EQ(profile, b->GetSets().at(Quality("")).StoredProfile(InkSet::kLight));
    EXPECT_EQ("Shop CMYK press (1)", profile->GetName());   // its own data named it already
    EXPECT_EQ("Shop curve (1)", curve->GetName());
    EXPECT_EQ(s.user + "/data/Profiles/Shop CMYK press (1).icc", profile->GetSource());
    EXPECT_EQ(s.user + "/data/Profiles/Shop curve (1).lin", curve->GetSource());
    EXPECT_TRUE(fs::exists(profile->GetSource()));
    EXPECT_TRUE(fs::exists(curve->GetSource()));
    EXPECT_EQ(profilesBefore + 1, s.base.GetLibraries().profiles.GetObjects().size());

    // Again: only ink sets, numbered.
    page.importAnswers = {file};
    page.presenter->OnImport();
    EXPECT_NE(-1, page.RowOf("Shop A (1)"));
    EXPECT_NE(-1, page.RowOf("Shop B (1)"));
    EXPECT_EQ(profile, StartedBase::Registered("Shop A (1)")->GetSets().at(Quality("")).StoredProfile(InkSet::kLight));
    EXPECT_EQ(profilesBefore + 1, s.base.GetLibraries().profiles.GetObjects().size());
    std::size_t files = 0;
    for (fs::directory_iterator it(s.user + "/data/Profiles"), end; it != end; ++it)
        ++files;
    EXPECT_EQ(2u, files);
    // Imported ink sets are registered at once and stay without "&Save".
    EXPECT_TRUE(page.presenter->Save());
    EXPECT_EQ(page.Names(), RegisteredNames());
}

// A reference to a local profile outside the file leaves its role empty
// and registers no such profile.
TEST(InkSetPagePresenter, ALocalProfileNamedByAFileIsNotLoaded)
{
    StartedBase s("page-outside");
    ASSERT_TRUE(s.started);
    const std::string local = s.dir + "/local.icc";
    ASSERT_TRUE(WriteCMYKProfile(s.data, "Local, never imported", local));
    FakePageView page(s.services);
    page.Select({page.RowOf("Lumafil")});
    const std::string file = s.dir + "/lumafil.inkset";
    page.exportAnswers = {file};
    page.presenter->OnExport();
    auto entries = Entries(file);
    std::string& document = entries["InkSets"];
    const std::size_t at = document.find("<second>profile1</second>");
    ASSERT_NE(std::string::npos, at);
    document.replace(at, std::string("<second>profile1</second>").size(), "<second>" + local + "</second>");
    const std::string hostile = s.dir + "/hostile.inkset";
    {
        Queue::JobFile::Writer zip(hostile);
        for (const auto& entry : entries)
            zip.AddBytes(entry.first, entry.second);
        ASSERT_TRUE(zip.Commit());
    }
    page.importAnswers = {hostile};
    page.presenter->OnImport();
    ASSERT_NE(-1, page.RowOf("Lumafil (1)"));
    const InkSetPtr imported = StartedBase::Registered("Lumafil (1)");
    ASSERT_TRUE(imported);
    const InkSet::Set& entry = imported->GetSets().at(Quality(""));
    EXPECT_FALSE(entry.StoredProfile(InkSet::kLight));
    EXPECT_EQ(StartedBase::Registered("Lumafil")->GetSets().at(Quality("")).StoredCurve(InkSet::kLight),
              entry.StoredCurve(InkSet::kLight));
    EXPECT_EQ(StartedBase::Registered("Lumafil")->GetSets().at(Quality("")).StoredProfile(InkSet::kUnderbase),
              entry.StoredProfile(InkSet::kUnderbase));
    Color::ProfilePtr found;
    EXPECT_FALSE(Color::Profile::FindBySource(local, found));
    EXPECT_FALSE(Color::Profile::FindByName("Local, never imported", found));
}

} // namespace inkset_page_presenter_test
