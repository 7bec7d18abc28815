// The ink-set editor without its window, on the real registry, libraries
// and model table: fields, model choice, exception pages and the OK check.
// (ctest runs every test in a process of its own.)

#include <gtest/gtest.h>

#include "inkset_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace inkset_editor_presenter_test {

using namespace Velbrook;
using namespace InkSetTest;
using Printer::InkSet;
using Printer::InkSetPtr;

// Builds a selector with an empty name. Entries are found by quality alone: Quality("Fine") also
// finds the entry stored as ("Kept name", "Fine") in EntriesWithoutAPageAreDropped, so the tests
// need not know an entry's own name.
InkSet::Selector Quality(const std::string& quality) { return InkSet::Selector(std::string(), quality); }

// Opening an ink set and pressing OK keeps every profile of its entries,
// also those the pages' choices do not offer (an RGB profile, a CMYK
// profile no longer in the library).
TEST(InkSetEditorPresenter, OpeningAnInkSetAndPressingOkKeepsItsProfiles)
{
    StartedBase s("editor-untouched");
    ASSERT_TRUE(s.started);
    // A clone is a different object from the library's "Lumafil", so the comparison after OK fails
    // if the editor swaps in the library profile of that name.
    const Color::ProfilePtr unlisted = s.Profile("Lumafil")->CloneShared();
    const CurveInfoPtr white = s.Curve("White");
    const InkSetPtr inkSet = InkSet::Create();
    inkSet->SetName("Kept");
    // The two roles are filled differently on purpose: light has a curve and an RGB profile, dark
    // has a profile and no curve. Both combinations must come through OK.
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, white, s.systemRGB);
    inkSet->SetDefaultCurveAndProfile(InkSet::kDark, nullptr, unlisted);
    FakeEditorView editor(s.services, inkSet, std::make_shared<IndexedClassBase::Instances>());
    ASSERT_TRUE(editor.Show());
    // The control is empty although the entry has a profile. OK must therefore tell "could not be
    // shown" from "cleared by the operator", or it would wipe the stored profile.
    EXPECT_FALSE(editor.PageAt(0).controls.profile[InkSet::kLight]) << "not offered: not shown";
    ASSERT_TRUE(editor.Ok());
    // The default selector, with empty name and quality, is the key of the default entry; at()
    // throws if OK dropped it.
    const InkSet::Set& entry = inkSet->GetSets().at(InkSet::Selector());
    EXPECT_EQ(s.systemRGB, entry.StoredProfile(InkSet::kLight));
    EXPECT_EQ(white, entry.StoredCurve(InkSet::kLight));
    EXPECT_EQ(unlisted, entry.StoredProfile(InkSet::kDark));
}

// Needs no Show(): the presenter answers these questions from the model table alone. Labels list
// just the models, while item numbers reserve 0 for "all printers", so the first model is item 1.
TEST(InkSetEditorPresenter, ModelsAreTheSupportedModelsInTableOrder)
{
    StartedBase s("editor-models");
    ASSERT_TRUE(s.started);
    FakeEditorView editor(s.services, InkSet::Create(), nullptr);
    const std::vector<std::string> labels = editor.presenter->ModelLabels();
    std::vector<std::string> expected;
    // Walks the table in its own order and filters by model key, not by label. Two table entries
    // with the same key would both stay in the expected list, as they have separate labels.
    for (const auto& entry : s.base.GetModels())
        if (s.base.GetSupportedModels().count(entry.second.GetModelKey()))
            expected.push_back(entry.first);
    EXPECT_EQ(expected, labels);
    EXPECT_FALSE(labels.empty());
    // Item 0 has no model behind it, so callers of ModelAt must be ready for null.
    EXPECT_EQ(nullptr, editor.presenter->ModelAt(0));
    ASSERT_NE(nullptr, editor.presenter->ModelAt(1));
    // A stored Model: the first model of its key; a type name stands for
    // its type's key.
    EXPECT_EQ(0, editor.presenter->ItemOfModel(""));
    const int kt40 = editor.presenter->ItemOfModel("KT40");
    ASSERT_GT(kt40, 0);
    EXPECT_EQ("KT40", editor.presenter->ModelAt(kt40)->GetModelKey());
    // Several items may share one key; ItemOfModel has to return the lowest of them, so no item
    // before it may carry "KT40".
    for (int i = 1; i < kt40; ++i)
        EXPECT_NE("KT40", editor.presenter->ModelAt(i)->GetModelKey());
    EXPECT_EQ(editor.ItemOf("Halvern Zu 7400 Printer"), editor.presenter->ItemOfModel("Z7400"));
    EXPECT_EQ(editor.ItemOf("Halvern Zu 7400 Printer"), editor.presenter->ItemOfModel("Zu 7400"));
    // An unknown model gives -1, which differs from 0 for an empty model: the first is an error to
    // report, the second a valid "all printers". The match is case-sensitive, so "kt40" is unknown
    // too.
    EXPECT_EQ(-1, editor.presenter->ItemOfModel("Z7800"));
    EXPECT_EQ(-1, editor.presenter->ItemOfModel("kt40"));
}

// A new ink set with no entries: one "default" page with nothing chosen;
// OK stores one entry under the empty quality and the model as chosen.
TEST(InkSetEditorPresenter, ANewInkSetGetsOneDefaultEntry)
{
    StartedBase s("editor-new");
    ASSERT_TRUE(s.started);
    const InkSetPtr inkSet = InkSet::Create();
    // The working copy is empty, so no name in it can clash with the one typed below.
    FakeEditorView editor(s.services, inkSet, std::make_shared<IndexedClassBase::Instances>());
    ASSERT_TRUE(editor.Show());
    EXPECT_EQ(std::vector<std::string>{"default"}, editor.Titles());
    EXPECT_EQ(0, editor.modelSelection);
    // Adding is off because "all printers" is selected, and removing is off because the default
    // page cannot be removed.
    EXPECT_FALSE(editor.addEnabled);
    EXPECT_FALSE(editor.removeEnabled);
    EXPECT_FALSE(editor.PageAt(0).controls.profile[InkSet::kLight]);
    EXPECT_FALSE(editor.PageAt(0).controls.checked[InkSet::kDark]);
    EXPECT_TRUE(editor.errors.empty());

    editor.name = "Brand new";
    editor.description = "for tests";
    editor.ChooseModel(editor.ItemOf("Stellan KT20 Printer"));
    EXPECT_TRUE(editor.addEnabled);
    editor.PageAt(0).controls.profile[InkSet::kLight] = s.Profile("Lumafil");
    // A refused OK might leave no error text, so the message checks for an empty list before
    // reading its first element.
    ASSERT_TRUE(editor.Ok()) << (editor.errors.empty() ? "" : editor.errors[0]);
    EXPECT_EQ("Brand new", inkSet->GetName());
    EXPECT_EQ("for tests", inkSet->GetDescription());
    // The label was chosen in the view, but the ink set stores the model's key.
    EXPECT_EQ("KT20", inkSet->GetModel());
    ASSERT_EQ(1u, inkSet->GetSets().size());
    EXPECT_EQ("", inkSet->GetSets().begin()->first.quality);
    EXPECT_EQ(s.Profile("Lumafil"), inkSet->GetSets().begin()->second.StoredProfile(InkSet::kLight));
    EXPECT_EQ(0, inkSet->GetIndex());  // the editor registers nothing
}

// The built-in "Halvern Zu 7400" (Model "Zu 7400", a type name) opens with
// its model selected and its "Super Fine" page; OK keeps the entry under
// its quality (the built-in entry's own name is empty) and stores the key.
TEST(InkSetEditorPresenter, TheBuiltInZu7400OpensWithItsModelAndSuperFinePage)
{
    StartedBase s("editor-zu7400");
    ASSERT_TRUE(s.started);
    const InkSetPtr zu = StartedBase::Registered("Halvern Zu 7400");
    ASSERT_TRUE(zu);
    ASSERT_EQ("Zu 7400", zu->GetModel());
    auto copy = std::make_shared<IndexedClassBase::Instances>();
    // The editor gets the ink set from this copy, while the registered one stays at hand as the
    // reference for the values compared after OK.
    ASSERT_TRUE(IndexedClassBase::CopyInstances(*copy, InkSet::TypeKey()));
    const InkSetPtr clone = std::dynamic_pointer_cast<InkSet>(copy->names.at("Halvern Zu 7400"));
    FakeEditorView editor(s.services, clone, copy);
    ASSERT_TRUE(editor.Show());
    // The streamed text is evaluated just when the check fails, and then the list has a first
    // element to read.
    EXPECT_TRUE(editor.errors.empty()) << editor.errors[0];
    EXPECT_EQ(editor.ItemOf("Halvern Zu 7400 Printer"), editor.modelSelection);
    EXPECT_TRUE(editor.addEnabled);
    EXPECT_TRUE(editor.removeEnabled);
    EXPECT_EQ((std::vector<std::string>{"default", "Super Fine"}), editor.Titles());
    EXPECT_EQ("Halvern Zu 7400", editor.name);
    // The Super Fine page shows its own profiles.
    InkSet::CurveAndProfile superFine;
    // The pair is filled with the curve first and the profile second, which is why the two checks
    // below read second for the profile and first for the curve.
    ASSERT_TRUE(zu->GetOwnProfileAndCurve(InkSet::kDark, superFine, Quality("Super Fine")));
    EXPECT_EQ(superFine.second, editor.PageAt(1).controls.profile[InkSet::kDark]);
    EXPECT_EQ(superFine.first, editor.PageAt(1).controls.curve[InkSet::kDark]);
    EXPECT_TRUE(editor.PageAt(1).controls.checked[InkSet::kDark]);
    EXPECT_FALSE(editor.PageAt(1).controls.checked[InkSet::kUnderbase]);

    ASSERT_TRUE(editor.Ok());
    // The type name "Zu 7400" is replaced by the key "Z7400" even though the operator did not
    // touch the model choice.
    EXPECT_EQ("Z7400", clone->GetModel());
    ASSERT_EQ(2u, clone->GetSets().size());
    // The underbase curve of the default entry was not edited here; it must survive the rebuilding
    // of the entries on OK.
    EXPECT_EQ(zu->GetSets().at(Quality("")).StoredCurve(InkSet::kUnderbase),
              clone->GetSets().at(Quality("")).StoredCurve(InkSet::kUnderbase));
    EXPECT_EQ(superFine.second, clone->GetSets().at(Quality("Super Fine")).StoredProfile(InkSet::kDark));
}

// An unknown model falls back to item 0 on opening. What OK then does depends on the entries: with
// the default entry alone it stores an empty model, with an exception it refuses until a real
// model is chosen.
TEST(InkSetEditorPresenter, AModelNotOfferedShowsAnErrorAndAllPrinters)
{
    StartedBase s("editor-unknown-model");
    ASSERT_TRUE(s.started);
    const Color::ProfilePtr lumafil = s.Profile("Lumafil");
    for (bool withException : {false, true}) {
        const InkSetPtr inkSet = InkSet::Create();
        inkSet->SetName("Unknown model");
        inkSet->SetModel("Z7800");
        inkSet->SetDefaultCurveAndProfile(InkSet::kLight, nullptr, lumafil);
        if (withException)
            inkSet->SetProfileAndCurve(Quality("Fine"), InkSet::kLight, nullptr, lumafil);
        // A null working copy is accepted: OK can still succeed without one, as below.
        FakeEditorView editor(s.services, inkSet, nullptr);
        ASSERT_TRUE(editor.Show());
        EXPECT_EQ(std::vector<std::string>{"Couldn't find printer model"}, editor.errors);
        EXPECT_EQ(0, editor.modelSelection);
        EXPECT_FALSE(editor.addEnabled);
        // Drops the error shown on opening, so that the later comparison sees just what OK
        // reports.
        editor.errors.clear();
        if (!withException) {
            ASSERT_TRUE(editor.Ok());
            EXPECT_EQ("", inkSet->GetModel());
            continue;
        }
        EXPECT_FALSE(editor.Ok());
        EXPECT_EQ(std::vector<std::string>{"Exceptions are not allowed when \"all printers\" is selected"},
                  editor.errors);
        EXPECT_TRUE(editor.modelFocused);
        // The refused OK leaves the stored model alone, although the view has been showing item 0
        // since it opened.
        EXPECT_EQ("Z7800", inkSet->GetModel());
        editor.ChooseModel(editor.ItemOf("Stellan KT40 Printer"));
        ASSERT_TRUE(editor.Ok());
        EXPECT_EQ("KT40", inkSet->GetModel());
        EXPECT_EQ(2u, inkSet->GetSets().size());
    }
}

// Switching to "all printers" with an exception present is a warning, not a refusal: the page
// stays and the operator can still pick a model again. The refusal comes at OK, as the test above
// shows.
TEST(InkSetEditorPresenter, AllPrintersForbidsExceptions)
{
    StartedBase s("editor-all-printers");
    ASSERT_TRUE(s.started);
    FakeEditorView editor(s.services, InkSet::Create(), nullptr);
    ASSERT_TRUE(editor.Show());
    EXPECT_FALSE(editor.addEnabled);
    // Calls the handler directly, past the disabled button. The presenter must guard itself: with
    // no model there are no qualities to offer, so it reports an error and opens no dialog.
    editor.presenter->OnAddException();
    EXPECT_EQ(std::vector<std::string>{"Error getting quality settings"}, editor.errors);
    EXPECT_TRUE(editor.offered.empty());
    editor.ChooseModel(editor.ItemOf("Stellan KT40 Printer"));
    EXPECT_TRUE(editor.addEnabled);
    editor.qualityAnswer = "Fine";
    editor.presenter->OnAddException();
    ASSERT_EQ(2, editor.GetPageCount());
    editor.ChooseModel(0);
    EXPECT_FALSE(editor.addEnabled);
    EXPECT_EQ(std::vector<std::string>{"Exceptions are not allowed when \"all printers\" is selected"},
              editor.warnings);
    EXPECT_EQ(2, editor.GetPageCount());  // the exception stays
}

// The quality dialog offers the model's qualities that have no exception,
// in the model's order; with none left it is not shown.
TEST(InkSetEditorPresenter, TheQualityDialogOffersUnusedQualities)
{
    StartedBase s("editor-qualities");
    ASSERT_TRUE(s.started);
    FakeEditorView editor(s.services, InkSet::Create(), nullptr);
    ASSERT_TRUE(editor.Show());
    const int item = editor.ItemOf("Stellan KT40 Printer");
    editor.ChooseModel(item);
    std::vector<std::string> all;
    for (const auto& resolution : editor.presenter->ModelAt(item)->GetColorResolutions())
        all.push_back(resolution.Name);
    // The answers and expected lists below are written for these four names in this order, so a
    // changed model table stops the test here.
    ASSERT_EQ((std::vector<std::string>{"Draft", "Speed", "Fine", "Super Fine"}), all);

    editor.qualityAnswer = "";   // Cancel
    editor.presenter->OnAddException();
    EXPECT_EQ(all, editor.offered.back());
    EXPECT_EQ(1, editor.GetPageCount());
    // The qualities are added out of the model's order, to tell the order of the offer from the
    // order of the pages.
    for (const char* quality : {"Speed", "Draft", "Super Fine", "Fine"}) {
        editor.qualityAnswer = quality;
        editor.presenter->OnAddException();
    }
    // Index 0 is the cancelled dialog and index 1 the one answered "Speed". Index 2 therefore
    // lacks "Speed", and index 3, opened after "Draft" was added, lacks both.
    EXPECT_EQ((std::vector<std::string>{"Draft", "Fine", "Super Fine"}), editor.offered[2]);
    EXPECT_EQ((std::vector<std::string>{"Fine", "Super Fine"}), editor.offered[3]);
    // New pages go to the end in the order they were added; they are not sorted into the model's
    // order.
    EXPECT_EQ((std::vector<std::string>{"default", "Speed", "Draft", "Super Fine", "Fine"}), editor.Titles());
    // Five dialogs so far: one cancelled and four answered. The next call must leave that number
    // as it is.
    const std::size_t dialogs = editor.offered.size();
    editor.presenter->OnAddException();
    EXPECT_EQ(dialogs, editor.offered.size());
    EXPECT_EQ(std::vector<std::string>{"There are already exceptions for all qualities for this printer"},
              editor.errors);
}

// A new exception starts with the page shown, changes not yet confirmed
// included, and becomes the selected page.
TEST(InkSetEditorPresenter, ANewExceptionCopiesTheShownPage)
{
    StartedBase s("editor-copies");
    ASSERT_TRUE(s.started);
    const InkSetPtr inkSet = InkSet::Create();
    inkSet->SetName("Copies");
    inkSet->SetModel("KT40");
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, s.Curve("Lumafil"), s.Profile("Lumafil"));
    FakeEditorView editor(s.services, inkSet, nullptr);
    ASSERT_TRUE(editor.Show());
    // Unconfirmed: the dark role of the default page.
    editor.PageAt(0).controls.checked[InkSet::kDark] = true;
    // The profile is set in the controls alone, without OK, so the ink set does not know of it. A
    // new page copied from the stored entry would miss it.
    editor.PageAt(0).controls.profile[InkSet::kDark] = s.services->defaultDarkProfile;
    editor.qualityAnswer = "Fine";
    editor.presenter->OnAddException();
    ASSERT_EQ(2, editor.GetPageCount());
    EXPECT_EQ(1, editor.selected);
    EXPECT_TRUE(editor.removeEnabled);
    EXPECT_EQ("Fine", editor.PageAt(1).model->GetEntry().GetName());
    EXPECT_EQ(s.Profile("Lumafil"), editor.PageAt(1).controls.profile[InkSet::kLight]);
    EXPECT_EQ(s.Curve("Lumafil"), editor.PageAt(1).controls.curve[InkSet::kLight]);
    EXPECT_TRUE(editor.PageAt(1).controls.checked[InkSet::kDark]);
    EXPECT_EQ(s.services->defaultDarkProfile, editor.PageAt(1).controls.profile[InkSet::kDark]);
    // From the second page a third copies the second.
    editor.PageAt(1).controls.profile[InkSet::kLight] = s.Profile("White");
    editor.qualityAnswer = "Draft";
    editor.presenter->OnAddException();
    EXPECT_EQ(s.Profile("White"), editor.PageAt(2).controls.profile[InkSet::kLight]);
    EXPECT_TRUE(inkSet->GetSets().size() == 1u);   // nothing written before OK
    ASSERT_TRUE(editor.Ok());
    // Three entries: the default one, "Fine" and "Draft".
    EXPECT_EQ(3u, inkSet->GetSets().size());
    EXPECT_EQ(s.Profile("White"), inkSet->GetSets().at(Quality("Draft")).StoredProfile(InkSet::kLight));
    // The default page's unconfirmed change is stored as well, although another page is selected
    // when OK is pressed.
    EXPECT_EQ(s.services->defaultDarkProfile, inkSet->GetSets().at(Quality("")).StoredProfile(InkSet::kDark));
}

// Both runs edit the same ink set, and their order matters: the first closes without OK and leaves
// two entries, so the second again finds an exception at page 1. The other way round that page
// would be gone.
TEST(InkSetEditorPresenter, RemovingExceptions)
{
    StartedBase s("editor-remove");
    ASSERT_TRUE(s.started);
    const InkSetPtr inkSet = InkSet::Create();
    inkSet->SetName("Removals");
    inkSet->SetModel("KT40");
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, nullptr, s.Profile("Lumafil"));
    inkSet->SetProfileAndCurve(Quality("Fine"), InkSet::kLight, nullptr, s.Profile("White"));
    for (bool ok : {false, true}) {
        FakeEditorView editor(s.services, inkSet, nullptr);
        ASSERT_TRUE(editor.Show());
        // The selection is set straight on the view, with no event to the presenter, so
        // RemoveEnabled has to work from the current selection.
        editor.selected = 0;
        EXPECT_FALSE(editor.presenter->RemoveEnabled());
        editor.presenter->OnRemoveException();
        EXPECT_EQ(std::vector<std::string>{"Can not delete default settings"}, editor.errors);
        editor.selected = 1;
        EXPECT_TRUE(editor.presenter->RemoveEnabled());
        editor.removeAnswer = false;
        editor.presenter->OnRemoveException();
        EXPECT_EQ(2, editor.GetPageCount());
        editor.removeAnswer = true;
        editor.presenter->OnRemoveException();
        // One question per attempt on the exception, the declined one included. The attempt on the
        // default page was refused before asking.
        EXPECT_EQ(std::vector<std::string>(2, "Remove the exception for \"Fine\"?"), editor.removeQuestions);
        EXPECT_EQ(1, editor.GetPageCount());
        // The first check reads the state pushed to the view, the second asks the presenter; after
        // a removal they must agree.
        EXPECT_FALSE(editor.removeEnabled);
        EXPECT_FALSE(editor.presenter->RemoveEnabled());
        EXPECT_EQ(2u, inkSet->GetSets().size());   // only OK changes the ink set
        if (ok) {
            ASSERT_TRUE(editor.Ok());
            EXPECT_EQ(1u, inkSet->GetSets().size());
        }
    }
}

// Entries are rebuilt from the pages: one removed and one added leaves the
// count the same, yet the removed one goes; a stored selector is kept.
TEST(InkSetEditorPresenter, EntriesWithoutAPageAreDropped)
{
    StartedBase s("editor-rebuild");
    ASSERT_TRUE(s.started);
    const InkSetPtr inkSet = InkSet::Create();
    inkSet->SetName("Rebuilt");
    inkSet->SetModel("KT40");
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, nullptr, s.Profile("Lumafil"));
    // "Fine" is stored before "Draft", yet the pages open as "Draft", "Fine": they follow the
    // map's order by quality, not the order of storing.
    inkSet->SetProfileAndCurve(InkSet::Selector("Kept name", "Fine"), InkSet::kLight, nullptr, s.Profile("White"));
    inkSet->SetProfileAndCurve(Quality("Draft"), InkSet::kLight, nullptr, s.Profile("White"));
    FakeEditorView editor(s.services, inkSet, nullptr);
    ASSERT_TRUE(editor.Show());
    ASSERT_EQ((std::vector<std::string>{"default", "Draft", "Fine"}), editor.Titles());
    // Page 1 is "Draft". Entries go from "", "Draft", "Fine" to "", "Fine", "Speed": three before
    // and three after, so comparing counts would not notice the change.
    editor.selected = 1;
    editor.presenter->OnRemoveException();
    editor.qualityAnswer = "Speed";
    editor.presenter->OnAddException();
    ASSERT_TRUE(editor.Ok());
    std::vector<std::string> qualities;
    for (const auto& entry : inkSet->GetSets())
        qualities.push_back(entry.first.quality);
    EXPECT_EQ((std::vector<std::string>{"", "Fine", "Speed"}), qualities);
    EXPECT_EQ("Kept name", inkSet->GetSets().find(Quality("Fine"))->first.name);
    EXPECT_EQ("", inkSet->GetSets().find(Quality("Speed"))->first.name);
    // The entry itself is named after its quality, while the name in its selector stays empty; the
    // two names are separate.
    EXPECT_EQ("Speed", inkSet->GetSets().at(Quality("Speed")).GetName());
}

// An ink set may keep its own name but not take one held by another. For a registered ink set the
// registry counts as well as the working copy.
TEST(InkSetEditorPresenter, NamesAreCheckedAgainstTheWorkingCopyAndTheRegistry)
{
    StartedBase s("editor-names");
    ASSERT_TRUE(s.started);
    auto copy = std::make_shared<IndexedClassBase::Instances>();
    ASSERT_TRUE(IndexedClassBase::CopyInstances(*copy, InkSet::TypeKey()));
    const InkSetPtr lumafil = std::dynamic_pointer_cast<InkSet>(copy->names.at("Lumafil"));
    struct Case {
        const char* name;
        bool accepted;
    };
    // Names are compared exactly: other capitals or a trailing space make a different, free name.
    // "LumafilPlus" is refused because another ink set in the copy holds it.
    const Case cases[] = {
        {"", false}, {"Lumafil", true}, {"LumafilPlus", false}, {"lumafil", true}, {"Lumafil ", true},
    };
    for (const Case& c : cases) {
        FakeEditorView editor(s.services, lumafil, copy);
        ASSERT_TRUE(editor.Show());
        editor.name = c.name;
        EXPECT_EQ(c.accepted, editor.Ok()) << c.name;
        if (!c.accepted) {
            ASSERT_EQ(1u, editor.errors.size());
            // The first character is the terminating zero for the empty name, which picks the
            // message about a name being required.
            EXPECT_EQ(*c.name ? "That name is already used." : "The inkset must have a name.", editor.errors[0]);
            EXPECT_EQ(lumafil->GetName(), copy->names.find(lumafil->GetName())->first);
        } else {
            EXPECT_EQ(c.name, lumafil->GetName());
        }
        // Puts the name back, so that an accepted rename such as "lumafil" does not carry over
        // into the next case.
        lumafil->SetName("Lumafil");
    }
    // A registered ink set (added in this dialog) refuses a name another
    // registered ink set holds, even one the working copy no longer has.
    const InkSetPtr added = InkSet::Create();
    added->SetName("Added here");
    ASSERT_TRUE(InkSet::RegisterObject(added));
    copy->Add(added);
    // Removes the name from the working copy alone. The registry still holds it, so the refusal
    // below can come from nowhere else.
    copy->names.erase("Halvern Type K5");
    FakeEditorView editor(s.services, added, copy);
    ASSERT_TRUE(editor.Show());
    editor.name = "Halvern Type K5";
    EXPECT_FALSE(editor.Ok());
    EXPECT_EQ(std::vector<std::string>{"That name is already used."}, editor.errors);
    EXPECT_EQ("Added here", added->GetName());
}

// A refused OK changes nothing: a rename with exceptions under "all
// printers", or a page that fails to store, leaves name, description,
// model and entries as they were.
TEST(InkSetEditorPresenter, ARefusedOkWritesNothing)
{
    StartedBase s("editor-refused");
    ASSERT_TRUE(s.started);
    const InkSetPtr inkSet = InkSet::Create();
    inkSet->SetName("Before");
    inkSet->SetDescription("old description");
    inkSet->SetModel("KT40");
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, nullptr, s.Profile("Lumafil"));
    inkSet->SetProfileAndCurve(Quality("Fine"), InkSet::kLight, nullptr, s.Profile("White"));
    // A copy of the map, not a reference, so it keeps the entries as they were whatever OK does to
    // the ink set.
    const InkSet::SetMap before = inkSet->GetSets();
    // Run 0 fails the check of exceptions under "all printers"; run 1 passes it and fails while
    // storing page 1. Page 0 has a changed profile in both, which must not reach the ink set. Run
    // 1 also relies on run 0 having written nothing.
    for (int failure : {0, 1}) {
        FakeEditorView editor(s.services, inkSet, nullptr);
        ASSERT_TRUE(editor.Show());
        editor.name = "After";
        editor.description = "new description";
        editor.PageAt(0).controls.profile[InkSet::kLight] = s.Profile("White");
        if (failure == 0)
            editor.ChooseModel(0);
        else
            editor.failStoreOf = 1;
        EXPECT_FALSE(editor.Ok()) << failure;
        EXPECT_EQ("Before", inkSet->GetName()) << failure;
        EXPECT_EQ("old description", inkSet->GetDescription()) << failure;
        EXPECT_EQ("KT40", inkSet->GetModel()) << failure;
        EXPECT_EQ(before.at(Quality("")).StoredProfile(InkSet::kLight),
                  inkSet->GetSets().at(Quality("")).StoredProfile(InkSet::kLight))
            << failure;
        if (failure == 1) {
            // The page that could not be stored becomes the selected one, so the operator sees
            // where the trouble is.
            EXPECT_EQ(1, editor.selected);
        }
    }
}

// A page looks its starting entry up without adding one to the ink set
// (which would stay after Cancel).
TEST(InkSetEditorPresenter, StartingEntriesAreNotAdded)
{
    StartedBase s("editor-starting");
    ASSERT_TRUE(s.started);
    const InkSetPtr inkSet = InkSet::Create();
    inkSet->SetName("No entries");
    FakeEditorView editor(s.services, inkSet, nullptr);
    // With no entry for "Fine" the result is a fresh one, named after the quality and without
    // profiles, returned by value. The lookup must not insert, as a map's operator[] would.
    const InkSet::Set start = editor.presenter->StartingEntry("Fine");
    EXPECT_EQ("Fine", start.GetName());
    EXPECT_FALSE(start.StoredProfile(InkSet::kLight));
    ASSERT_TRUE(editor.Show());
    // Checked after Show as well, since building the default page also looks up a starting entry.
    EXPECT_TRUE(inkSet->GetSets().empty());
}

} // namespace inkset_editor_presenter_test
