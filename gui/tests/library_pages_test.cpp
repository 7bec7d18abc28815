// The "Profiles" and "Curves" pages of the colour settings without their
// windows: the real presenters on a started application base (its real
// registry, libraries and user data folder), with a fake grid, file dialog
// and message boxes.

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "config/curve.h"
#include "config/profile.h"
#include "gui/configdialogs/curve_page_presenter.h"
#include "gui/configdialogs/profile_page_presenter.h"
#include "inkset_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace library_pages_test {

using namespace Velbrook;
using namespace InkSetTest;
namespace fs = boost::filesystem;

// The grid and the boxes as records; the file dialog and the OK/Cancel box
// answer from lists (none left: Cancel).
class FakeView : public LibraryPageView {
public:
    // ShowRows replaces the whole list and DeleteRow takes one entry out, so comparing it with the
    // presenter's own row numbers shows whether the two still agree.
    std::vector<LibraryPageRow> rows;
    // Returned as they stand. Set them just before OnRemove, because row numbers shift once a row
    // has been deleted.
    std::vector<int> selected;
    std::deque<std::string> files;
    std::deque<bool> retries;
    // Counts cancelled dialogs too, since ChooseFile raises it before it looks at the queue.
    int fileDialogs = 0;
    // Both kinds of box add to captions, in the order shown. An index into captions matches
    // retryTexts or messages only as long as one kind of box has appeared.
    std::vector<std::string> retryTexts, messages, captions;

    void ShowRows(const std::vector<LibraryPageRow>& r) override { rows = r; }
    // The row must exist, counted in the rows as they are at this moment. The rows below it move
    // up by one, so several deletions have to run from the bottom up or allow for the shift.
    void DeleteRow(int row) override { rows.erase(rows.begin() + row); }
    std::vector<int> GetSelectedRows() const override { return selected; }
    // On Cancel the path is left untouched.
    bool ChooseFile(std::string& path) override
    {
        ++fileDialogs;
        if (files.empty())
            return false;
        path = files.front();
        files.pop_front();
        return true;
    }
    bool AskRetry(const std::string& message, const std::string& caption) override
    {
        retryTexts.push_back(message);
        captions.push_back(caption);
        if (retries.empty())
            return false;
        const bool ok = retries.front();
        retries.pop_front();
        return ok;
    }
    void ShowMessage(const std::string& message, const std::string& caption) override
    {
        messages.push_back(message);
        captions.push_back(caption);
    }

    // Column 0 holds the name on both pages; the later columns differ between profiles and curves.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const LibraryPageRow& row : rows)
            names.push_back(row.cells[0]);
        return names;
    }
    // Searches the text shown in the grid and gives the first match, or -1. Page::RowOf asks the
    // presenter for an object instead, so the two can differ after a rename that the grid has not
    // been told about.
    int RowOf(const std::string& name) const
    {
        const std::vector<std::string> names = Names();
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    }
};

// Counts the direct entries of a folder, subfolders included but not entered. A folder that cannot
// be opened gives 0 and no exception, so a count can be taken before the first import creates it.
std::size_t FileCount(const fs::path& folder)
{
    std::size_t count = 0;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; ++it)
        ++count;
    return count;
}

// Files no reader takes: their names and how they are made.
struct BadFile {
    const char* name;
    // Creates the file at `path`. `good` is the path of a readable file for the entries that need
    // real content to spoil; the others ignore it.
    void (*make)(const std::string& path, const std::string& good);
};
// Opening a fifo for reading normally blocks until a writer comes, so a reader that does not check
// the file type first would hang here instead of failing. The lambdas capture nothing, which is
// what lets them convert to plain function pointers.
const BadFile kBadFiles[] = {
    {"folder", [](const std::string& p, const std::string&) { fs::create_directories(p); }},
    {"fifo", [](const std::string& p, const std::string&) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600)); }},
    {"empty", [](const std::string& p, const std::string&) { GuiTest::WriteFile(p, ""); }},
    {"truncated",
     [](const std::string& p, const std::string& good) {
         // Cut inside the header's tag table, or inside the first array.
         GuiTest::WriteFile(p, GuiTest::ReadFile(good).substr(0, 400));
     }},
    {"garbage", [](const std::string& p, const std::string&) { GuiTest::WriteFile(p, std::string(4000, 'x')); }},
    {"oversized",
     [](const std::string& p, const std::string& good) {
         // Starting from a copy of the good file keeps the beginning valid, so the size, one byte
         // over the limit, is what is left to refuse it for.
         fs::copy_file(good, p);
         fs::resize_file(p, kMaxObjectFileSize + 1);   // sparse
     }},
};

// A page's presenter over the started base's library, filled, with the
// fake view.
template <class Presenter>
struct Page {
    typedef typename Presenter::Ptr Ptr;
    // Only a reference: the base must outlive the page, so each test declares its StartedBase
    // first.
    StartedBase& s;
    FakeView view;
    // Must stay below `view`: members are built in declaration order and destroyed in reverse, and
    // the presenter is constructed from the view.
    Presenter presenter{view};
    Page(StartedBase& base, typename Presenter::Library& library) : s(base)
    {
        // The library has to be set before Refill, which builds the rows from it. The folder is
        // the one whose data/Profiles receives the copies made by OnImport.
        presenter.SetLibrary(&library);
        presenter.SetUserDataFolder(s.user);
        presenter.Refill();
    }
    // Asks the presenter, not the grid, and compares pointers, so a renamed object is still found.
    bool Listed(const Ptr& object) const
    {
        const auto listed = presenter.Listed();
        return std::find(listed.begin(), listed.end(), object) != listed.end();
    }
    // Finds the row by pointer through the presenter's own mapping, or gives -1. Ask again after a
    // removal, as the rows below the removed one have moved.
    int RowOf(const Ptr& object) const
    {
        for (int row = 0; row < presenter.RowCount(); ++row)
            if (presenter.ObjectAtRow(row) == object)
                return row;
        return -1;
    }

    // Each bad file ("<name>.<extension>", made from the good file) is
    // refused with `error` and the file dialog again, cancelled there; the
    // library and its folder stay as they were.
    void ExpectBadFilesRefused(const std::string& extension, const std::string& good, const std::string& error)
    {
        const std::string outside = s.dir + "/bad";
        fs::create_directories(outside);
        // Both counts are taken once, before the loop, so an object that slips in with one bad
        // file also fails the check for the files after it.
        const std::size_t objects = presenter.GetLibrary()->GetObjects().size();
        const std::size_t files = FileCount(fs::path(s.user) / "data/Profiles");
        for (const BadFile& bad : kBadFiles) {
            const std::string path = outside + "/" + bad.name + "." + extension;
            bad.make(path, good);
            // The view is shared by all the bad files; without these resets the counts below would
            // add up from one file to the next.
            view.retryTexts.clear();
            view.fileDialogs = 0;
            view.files = {path};
            view.retries = {true};   // OK: the file dialog again, cancelled there
            presenter.OnImport();
            // Fatal, because the next line reads element 0.
            ASSERT_EQ(1u, view.retryTexts.size()) << bad.name;
            EXPECT_EQ(error + " \"" + path + "\"", view.retryTexts[0]) << bad.name;
            // The first dialog hands out the path, OK in the box opens the second, and that one
            // finds the queue empty and cancels, which makes 2.
            EXPECT_EQ(2, view.fileDialogs) << bad.name;
            EXPECT_EQ(objects, presenter.GetLibrary()->GetObjects().size()) << bad.name;
        }
        // Checked once for all the bad files together: a copy left behind by one of them would
        // raise the count.
        EXPECT_EQ(files, FileCount(fs::path(s.user) / "data/Profiles"));
    }
};

// The page works on the base's own library, not on a copy, so the tests can see its changes
// through GetLibraries() as well.
struct ProfilePage : Page<ProfilePagePresenter> {
    explicit ProfilePage(StartedBase& base) : Page(base, base.base.GetLibraries().profiles) {}
};

// The same page over the base's curve library, so both kinds of object go through the same
// helpers.
struct CurvePage : Page<CurvePagePresenter> {
    explicit CurvePage(StartedBase& base) : Page(base, base.base.GetLibraries().curves) {}
};

// Membership in the library is not enough for a row: the built-in sRGB profile is found there by
// index but is not listed, having no file. The listed profiles appear with rising indices.
TEST(ProfilePagePresenter, ListsProfilesFromFilesInRegistrationOrder)
{
    StartedBase s("profile_rows");
    ASSERT_TRUE(s.started);
    ProfilePage page(s);
    const Color::ProfilePtr srgb = Color::GetBuiltInSRGB();
    ASSERT_TRUE(srgb);
    EXPECT_TRUE(s.base.GetLibraries().profiles.FindByIndex(srgb->GetIndex())) << "in the library";
    EXPECT_FALSE(page.Listed(srgb)) << "but no file behind it";
    ASSERT_GE(page.view.rows.size(), 3u);
    // Starting at 0 also requires the first listed profile to have an index of at least 1.
    int previous = 0;
    for (int row = 0; row < page.presenter.RowCount(); ++row) {
        const Color::ProfilePtr p = page.presenter.ObjectAtRow(row);
        EXPECT_GT(p->GetIndex(), previous);
        previous = p->GetIndex();
        EXPECT_TRUE(fs::path(p->GetSource()).is_absolute());
        // Row n of the presenter must be row n of the grid, or an edit would reach the wrong
        // profile.
        EXPECT_EQ(p->GetName(), page.view.rows[std::size_t(row)].cells[0]);
    }
    const LibraryPageRow& rgb = page.view.rows[std::size_t(page.RowOf(s.systemRGB))];
    EXPECT_EQ("RGB", rgb.cells[2]);
    const LibraryPageRow& lumafil = page.view.rows[std::size_t(page.RowOf(s.Profile("Lumafil")))];
    // For profiles, column 1 is the description and column 2 the colour space.
    EXPECT_EQ("Lumafil color output", lumafil.cells[1]);
    EXPECT_EQ("CMYK", lumafil.cells[2]);
}

// OnCellChanging gets the row, the column and the new text. False vetoes the edit and true lets it
// stand; by then the presenter has already written an accepted name or description to the profile
// itself.
TEST(ProfilePagePresenter, RenamesAndDescriptions)
{
    StartedBase s("profile_rename");
    ASSERT_TRUE(s.started);
    ProfilePage page(s);
    // One row number serves the whole test, since nothing is added or removed in it.
    const int gray = page.RowOf(s.systemGray);
    const std::string grayName = s.systemGray->GetName();
    // Another profile's name: refused with its message, the edit vetoed.
    EXPECT_FALSE(page.presenter.OnCellChanging(gray, 0, "Lumafil"));
    EXPECT_EQ(std::vector<std::string>({"Profile name already used"}), page.view.messages);
    EXPECT_EQ(std::vector<std::string>({"Already used"}), page.view.captions);
    EXPECT_EQ(grayName, s.systemGray->GetName());
    // Its own name: accepted silently; a new one renames the profile.
    EXPECT_TRUE(page.presenter.OnCellChanging(gray, 0, grayName));
    EXPECT_TRUE(page.presenter.OnCellChanging(gray, 0, "Shop gray"));
    EXPECT_EQ("Shop gray", s.systemGray->GetName());
    EXPECT_TRUE(page.presenter.OnCellChanging(gray, 1, "for proofs"));
    EXPECT_EQ("for proofs", s.systemGray->GetDescription());
    // An edit of the colour space column passes without a message; the count of 1 below is still
    // the refused rename from the start.
    EXPECT_TRUE(page.presenter.OnCellChanging(gray, 2, "CMYK"));
    EXPECT_EQ(1u, page.view.messages.size());

    // Rows are tied to their profiles, not to the text shown: a row whose
    // text is stale still edits its own profile.
    s.systemGray->SetName("Renamed elsewhere");
    EXPECT_TRUE(page.presenter.OnCellChanging(gray, 1, "still mine"));
    EXPECT_EQ("still mine", s.systemGray->GetDescription());
    // A row outside the rows passes and changes nothing.
    EXPECT_TRUE(page.presenter.OnCellChanging(1000, 0, "Lumafil"));
}

// Three outcomes of an import are covered in turn: an unknown file is copied, registered and
// listed; a known file that is listed gives the box; a known file that was removed from the list
// is listed again silently. A presenter without a library comes last.
TEST(ProfilePagePresenter, ImportCopiesThenReportsTheKnownFileAndRelistsARemovedOne)
{
    StartedBase s("profile_import");
    ASSERT_TRUE(s.started);
    const std::string outside = s.dir + "/outside";
    fs::create_directories(outside);
    ASSERT_TRUE(WriteCMYKProfile(s.data, "Shop press CMYK", outside + "/shop.icc"));
    ProfilePage page(s);
    const fs::path library = fs::path(s.user) / "data/Profiles";
    // The starting point for every count below: exactly one file may be added during the whole
    // test.
    const std::size_t before = FileCount(library);

    page.view.files = {outside + "/shop.icc"};
    page.presenter.OnImport();
    Color::ProfilePtr shop;
    ASSERT_TRUE(Color::Profile::FindByName("Shop press CMYK", shop));
    // The profile's source is the copy in the library folder, not the file that was picked, so the
    // picked file is not needed afterwards.
    EXPECT_EQ((library / "shop.icc").string(), shop->GetSource());
    EXPECT_EQ(before + 1, FileCount(library));
    EXPECT_EQ(GuiTest::ReadFile(outside + "/shop.icc"), GuiTest::ReadFile((library / "shop.icc").string()));
    EXPECT_NE(-1, page.view.RowOf("Shop press CMYK"));
    EXPECT_TRUE(page.view.retryTexts.empty());

    // The same file again, and the same bytes under another name: "already
    // loaded as"; OK shows the file dialog again, Cancel there ends it.
    fs::copy_file(outside + "/shop.icc", outside + "/same bytes.icm");
    page.view.files = {outside + "/shop.icc", outside + "/same bytes.icm"};
    page.view.retries = {true, true};
    // The first import has already raised the counter.
    page.view.fileDialogs = 0;
    page.presenter.OnImport();
    // shop.icc, box, OK; same bytes.icm, box, OK; then a third dialog with nothing left to pick.
    // That is 3 dialogs and 2 boxes. The second file is recognised by its content, as its name and
    // path are new.
    EXPECT_EQ(3, page.view.fileDialogs);
    ASSERT_EQ(2u, page.view.retryTexts.size());
    // The message names the file that was picked, followed by the name under which its content is
    // already loaded.
    EXPECT_EQ("Error importing ICC profile file \"" + outside +
                  "/shop.icc\":\nalready loaded as \"Shop press CMYK\".",
              page.view.retryTexts[0]);
    EXPECT_NE(std::string::npos, page.view.retryTexts[1].find("same bytes.icm\":\nalready loaded as"));
    EXPECT_EQ("Unable to import ICC profile", page.view.captions[0]);
    EXPECT_EQ(before + 1, FileCount(library));

    // Removed, then imported again: listed without a copy or a message.
    page.view.selected = {page.RowOf(shop)};
    // Removal takes the profile out of the library and the grid only. It stays registered and its
    // file stays on disk, which is what lets the next import bring it back.
    page.presenter.OnRemove();
    EXPECT_EQ(-1, page.view.RowOf("Shop press CMYK"));
    EXPECT_FALSE(s.base.GetLibraries().profiles.FindByIndex(shop->GetIndex()));
    EXPECT_TRUE(Color::Profile::FindByName("Shop press CMYK", shop)) << "still registered";
    // Cleared so that the check after the import sees boxes from that import alone.
    page.view.retryTexts.clear();
    page.view.files = {outside + "/shop.icc"};
    page.presenter.OnImport();
    EXPECT_TRUE(page.view.retryTexts.empty());
    EXPECT_NE(-1, page.view.RowOf("Shop press CMYK"));
    // Still one more than at the start: the removal left the copy in the folder and this import
    // added no second one.
    EXPECT_EQ(before + 1, FileCount(library));

    // Without a library a new file is only registered, a known one always
    // "already loaded".
    ProfilePagePresenter bare(page.view);
    // This presenter was given neither a library nor a user data folder, so it has nowhere to list
    // the profile or copy the file.
    ASSERT_TRUE(WriteCMYKProfile(s.data, "Bare CMYK", outside + "/bare.icc"));
    page.view.retryTexts.clear();
    page.view.files = {outside + "/bare.icc", outside + "/bare.icc"};
    bare.OnImport();
    Color::ProfilePtr registered;
    EXPECT_TRUE(Color::Profile::FindByName("Bare CMYK", registered));
    // With no copy made, the source remains the path that was picked.
    EXPECT_EQ(outside + "/bare.icc", registered->GetSource());
    EXPECT_FALSE(s.base.GetLibraries().profiles.FindByIndex(registered->GetIndex()));
    bare.OnImport();
    // The earlier OK answers are used up, so the box is answered with Cancel and appears just
    // once.
    ASSERT_EQ(1u, page.view.retryTexts.size());
    EXPECT_NE(std::string::npos, page.view.retryTexts[0].find("already loaded as \"Bare CMYK\""));
}

TEST(ProfilePagePresenter, BadFilesGiveTheErrorBoxAndLeaveTheLibrary)
{
    StartedBase s("profile_bad");
    ASSERT_TRUE(s.started);
    ProfilePage page(s);
    // The good file is only raw material for the truncated and oversized variants; it is not
    // imported itself.
    page.ExpectBadFilesRefused("icc", s.data + "/profiles/Lumafil.icc", "Error reading ICC profile file");
}

// Of three selected profiles the one an ink set uses stays, with one
// message.
TEST(ProfilePagePresenter, RemoveKeepsAProfileInUse)
{
    StartedBase s("profile_remove");
    ASSERT_TRUE(s.started);
    ProfilePage page(s);
    // Two imported profiles after the system ones; a registered ink set
    // uses the first of them.
    fs::create_directories(s.dir + "/in");
    ASSERT_TRUE(WriteCMYKProfile(s.data, "Used CMYK", s.dir + "/in/used.icc"));
    ASSERT_TRUE(WriteCMYKProfile(s.data, "Free CMYK", s.dir + "/in/free.icc"));
    // Imported one after the other, so that the used profile gets a row above the free one.
    page.view.files = {s.dir + "/in/used.icc"};
    page.presenter.OnImport();
    page.view.files = {s.dir + "/in/free.icc"};
    page.presenter.OnImport();
    const Color::ProfilePtr used = s.Profile("Used CMYK");
    ASSERT_TRUE(used);
    // Puts the profile into the kLight slot of the registered Lumafil ink set, with no curve
    // beside it. Fatal on failure, since OnRemove would then have no reason to keep the profile.
    ASSERT_TRUE(StartedBase::Registered("Lumafil")->SetProfileAndCurve(
        Printer::InkSet::Selector(std::string(), std::string()), Printer::InkSet::kLight, nullptr, used));
    const Color::ProfilePtr first = s.systemRGB;
    const Color::ProfilePtr last = s.Profile("Free CMYK");
    const int middle = page.RowOf(used);
    // The kept row must lie between the two removed ones: that is the arrangement in which a wrong
    // row shift shows, as deleting the first row moves both others up by one.
    ASSERT_LT(page.RowOf(first), middle);
    ASSERT_LT(middle, page.RowOf(last));
    const std::size_t rows = page.view.rows.size();

    // Given from the bottom up, so deleting one row leaves the numbers of those still to come
    // valid.
    page.view.selected = {page.RowOf(last), middle, page.RowOf(first)};
    page.presenter.OnRemove();
    // The refusal of one profile must not stop the others: there is one message, and both of the
    // other rows are gone below.
    ASSERT_EQ(1u, page.view.messages.size());
    EXPECT_EQ("The \"Used CMYK\" profile is in use in an inkset.  Change the inkset before deleting the profile",
              page.view.messages[0]);
    EXPECT_EQ("Profile in use", page.view.captions[0]);
    EXPECT_EQ(rows - 2, page.view.rows.size());
    // The presenter keeps its own row mapping, which has to shrink together with the grid.
    EXPECT_EQ(rows - 2, std::size_t(page.presenter.RowCount()));
    EXPECT_NE(-1, page.RowOf(used));
    EXPECT_EQ(-1, page.RowOf(first));
    EXPECT_EQ(-1, page.RowOf(last));
    // The pointers held by the test keep working after the removal, so the index can still be
    // looked up.
    EXPECT_FALSE(s.base.GetLibraries().profiles.FindByIndex(first->GetIndex()));
    EXPECT_TRUE(s.base.GetLibraries().profiles.FindByIndex(used->GetIndex()));
    EXPECT_TRUE(fs::exists(first->GetSource())) << "the file stays";
    // The grid and the presenter agree row by row.
    for (int row = 0; row < page.presenter.RowCount(); ++row)
        EXPECT_EQ(page.presenter.ObjectAtRow(row)->GetName(), page.view.rows[std::size_t(row)].cells[0]);
}

// "Import system profiles" with HOME at a scratch folder whose
// ".local/share/icc" holds a generated CMYK output profile.
TEST(ProfilePagePresenter, SystemImportAddsWithoutCopyOrMessage)
{
    StartedBase s("profile_system");
    ASSERT_TRUE(s.started);
    const std::string home = s.dir + "/home";
    fs::create_directories(home + "/.local/share/icc");
    ASSERT_TRUE(WriteCMYKProfile(s.data, "Home press CMYK", home + "/.local/share/icc/home press.icc"));
    const char* oldHome = std::getenv("HOME");
    // Copied before HOME is changed, because setenv may invalidate the pointer getenv returned. A
    // null pointer becomes an empty text, as a std::string cannot be built from null.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    // The base was started under the old HOME, so the profile in the scratch folder first becomes
    // known through OnImportSystem.
    ProfilePage page(s);
    const std::size_t files = FileCount(fs::path(s.user) / "data/Profiles");
    // The Gray profile is known (registered) but no usable RGB or CMYK
    // profile: taken out of the list, the system import does not bring it
    // back.
    page.view.selected = {page.RowOf(s.systemGray)};
    page.presenter.OnRemove();
    // Without this the later check that the Gray profile stays away would prove nothing.
    ASSERT_EQ(-1, page.RowOf(s.systemGray));

    page.presenter.OnImportSystem();
    Color::ProfilePtr found;
    ASSERT_TRUE(Color::Profile::FindByName("Home press CMYK", found));
    // Unlike OnImport, the system import leaves the file where it is and uses it from there.
    EXPECT_EQ(home + "/.local/share/icc/home press.icc", found->GetSource()) << "not copied";
    EXPECT_NE(-1, page.RowOf(found));
    EXPECT_EQ(-1, page.RowOf(s.systemGray));
    EXPECT_EQ(files, FileCount(fs::path(s.user) / "data/Profiles"));
    EXPECT_TRUE(page.view.messages.empty());
    EXPECT_TRUE(page.view.retryTexts.empty());

    // Twice: nothing more.
    const auto rows = page.view.Names();
    // Counted apart from the rows because the library also holds objects without a row, such as
    // the built-in sRGB profile; a duplicate of that kind would not show in the grid.
    const std::size_t objects = s.base.GetLibraries().profiles.GetObjects().size();
    page.presenter.OnImportSystem();
    EXPECT_EQ(rows, page.view.Names());
    EXPECT_EQ(objects, s.base.GetLibraries().profiles.GetObjects().size());
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(CurvePagePresenter, AnEmptyLibraryHasNoRows)
{
    StartedBase s("curve_empty");
    ASSERT_TRUE(s.started);
    // Declared before the presenter, which is given its address, so that it is destroyed after it.
    CurveLibrary empty;
    FakeView view;
    // Three stale rows to begin with: Refill has to clear the grid even when there is nothing to
    // show, and an already empty grid could not tell the difference.
    view.rows.resize(3);
    CurvePagePresenter presenter(view);
    presenter.SetLibrary(&empty);
    presenter.Refill();
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(0, presenter.RowCount());
}

TEST(CurvePagePresenter, RowsRenamesAndDescriptions)
{
    StartedBase s("curve_rows");
    ASSERT_TRUE(s.started);
    CurvePage page(s);
    const CurveInfoPtr white = s.Curve("White");
    ASSERT_TRUE(white);
    // Stays valid through the renames below, since a row belongs to its curve and not to the name
    // shown.
    const int row = page.RowOf(white);
    ASSERT_NE(-1, row);
    // For curves column 2 is the path of the source file, where the profile page has the colour
    // space.
    EXPECT_EQ(white->GetSource(), page.view.rows[std::size_t(row)].cells[2]);
    // A leading slash means the path is absolute.
    EXPECT_EQ('/', page.view.rows[std::size_t(row)].cells[2][0]);
    // The name belongs to another curve, so the edit is vetoed. Keeping its own name, further
    // down, is no clash.
    EXPECT_FALSE(page.presenter.OnCellChanging(row, 0, "Lumafil"));
    EXPECT_EQ(std::vector<std::string>({"Linearization curve name already used"}), page.view.messages);
    EXPECT_EQ(std::vector<std::string>({"Already used"}), page.view.captions);
    EXPECT_TRUE(page.presenter.OnCellChanging(row, 0, "White"));
    EXPECT_TRUE(page.presenter.OnCellChanging(row, 0, "Shop white"));
    EXPECT_EQ("Shop white", white->GetName());
    EXPECT_TRUE(page.presenter.OnCellChanging(row, 1, "for dark shirts"));
    EXPECT_EQ("for dark shirts", white->GetDescription());
    // Still only the message of the refused rename; the accepted edits add none.
    EXPECT_EQ(1u, page.view.messages.size());
}

// Curves of one file name from two folders become two files; a file inside
// data/Profiles is not copied, one in data/Profiles2 is; the known file is
// reported; a removed curve comes back without a copy.
TEST(CurvePagePresenter, ImportCopiesIntoTheLibraryFolder)
{
    StartedBase s("curve_import");
    ASSERT_TRUE(s.started);
    const fs::path library = fs::path(s.user) / "data/Profiles";
    // Created up front because inside.lin is written straight into it, before any import could
    // make the folder.
    fs::create_directories(library);
    fs::create_directories(s.dir + "/one");
    fs::create_directories(s.dir + "/two");
    fs::create_directories(s.user + "/data/Profiles2");
    // The curve's name is stored in the file and is independent of the file name, so two files
    // called shop.lin can hold different curves. Each file differs in content, as equal bytes
    // would be reported as already loaded.
    WriteCurve("Shop light", 230, s.dir + "/one/shop.lin");
    WriteCurve("Shop dark", 220, s.dir + "/two/shop.lin");
    WriteCurve("Inside", 210, (library / "inside.lin").string());
    WriteCurve("Beside", 200, s.user + "/data/Profiles2/beside.lin");
    CurvePage page(s);
    // inside.lin is already in the folder and is part of this count.
    const std::size_t before = FileCount(library);

    page.view.files = {s.dir + "/one/shop.lin"};
    page.presenter.OnImport();
    page.view.files = {s.dir + "/two/shop.lin"};
    page.presenter.OnImport();
    EXPECT_EQ((library / "shop.lin").string(), s.Curve("Shop light")->GetSource());
    // shop.lin is taken by the first curve, so the second copy is named after the curve instead of
    // overwriting it.
    EXPECT_EQ((library / "Shop dark.lin").string(), s.Curve("Shop dark")->GetSource());
    EXPECT_EQ(GuiTest::ReadFile(s.dir + "/two/shop.lin"), GuiTest::ReadFile((library / "Shop dark.lin").string()));

    // Already in the library folder: the curve is registered and listed from where it lies.
    page.view.files = {(library / "inside.lin").string()};
    page.presenter.OnImport();
    EXPECT_EQ((library / "inside.lin").string(), s.Curve("Inside")->GetSource());
    // The path of this folder begins with the same characters as data/Profiles, so a plain prefix
    // comparison would take the file for one already inside and skip the copy.
    page.view.files = {s.user + "/data/Profiles2/beside.lin"};
    page.presenter.OnImport();
    EXPECT_EQ((library / "beside.lin").string(), s.Curve("Beside")->GetSource());
    // Four imports but three new files: shop.lin, Shop dark.lin and beside.lin. inside.lin was
    // there before.
    EXPECT_EQ(before + 3, FileCount(library));
    for (const char* name : {"Shop light", "Shop dark", "Inside", "Beside"})
        EXPECT_NE(-1, page.view.RowOf(name)) << name;
    EXPECT_TRUE(page.view.retryTexts.empty());

    // Known: the same file, or the same bytes under another name.
    fs::copy_file(s.dir + "/one/shop.lin", s.dir + "/one/again.lin");
    page.view.files = {s.dir + "/one/shop.lin", s.dir + "/one/again.lin"};
    // OK after the first box leads on to again.lin; Cancel in the second box ends the import
    // without another dialog.
    page.view.retries = {true, false};
    page.presenter.OnImport();
    ASSERT_EQ(2u, page.view.retryTexts.size());
    EXPECT_EQ("Error importing linearization curve file \"" + s.dir +
                  "/one/shop.lin\":\nalready loaded as \"Shop light\".",
              page.view.retryTexts[0]);
    EXPECT_NE(std::string::npos, page.view.retryTexts[1].find("again.lin\":\nalready loaded as \"Shop light\""));
    EXPECT_EQ("Unable to import linearization curve", page.view.captions.back());

    // Removed, then imported again.
    const CurveInfoPtr dark = s.Curve("Shop dark");
    page.view.selected = {page.RowOf(dark)};
    page.presenter.OnRemove();
    EXPECT_EQ(-1, page.view.RowOf("Shop dark"));
    page.view.retryTexts.clear();
    // This time the copy in the library folder is picked, not the original outside: it is known,
    // unlisted and already in place, so it only has to be listed again.
    page.view.files = {(library / "Shop dark.lin").string()};
    page.presenter.OnImport();
    EXPECT_TRUE(page.view.retryTexts.empty());
    EXPECT_NE(-1, page.view.RowOf("Shop dark"));
    EXPECT_EQ(before + 3, FileCount(library));
}

TEST(CurvePagePresenter, BadFilesGiveTheErrorBoxAndLeaveTheLibrary)
{
    StartedBase s("curve_bad");
    ASSERT_TRUE(s.started);
    CurvePage page(s);
    page.ExpectBadFilesRefused("lin", s.data + "/profiles/Lumafil.lin", "Error reading linearization curve file");
}

// The same arrangement as for profiles: the curve in use sits between two free ones, and only the
// free ones may go.
TEST(CurvePagePresenter, RemoveKeepsACurveInUse)
{
    StartedBase s("curve_remove");
    ASSERT_TRUE(s.started);
    fs::create_directories(s.dir + "/c");
    WriteCurve("Free one", 190, s.dir + "/c/a.lin");
    WriteCurve("Used curve", 185, s.dir + "/c/u.lin");
    WriteCurve("Free two", 180, s.dir + "/c/b.lin");
    CurvePage page(s);
    // The order of import sets the order of the rows, so u.lin must stay in the middle.
    for (const char* file : {"a.lin", "u.lin", "b.lin"}) {
        page.view.files = {s.dir + "/c/" + file};
        page.presenter.OnImport();
    }
    const CurveInfoPtr used = s.Curve("Used curve");
    ASSERT_TRUE(used);
    const Printer::InkSetPtr lumafil = StartedBase::Registered("Lumafil");
    const Printer::InkSet::Selector byDefault{std::string(), std::string()};
    // The slot's stored profile is read and passed back unchanged, so the call alters only the
    // curve.
    ASSERT_TRUE(lumafil->SetProfileAndCurve(byDefault, Printer::InkSet::kLight, used,
                                            lumafil->GetSets().at(byDefault).StoredProfile(Printer::InkSet::kLight)));
    const CurveInfoPtr one = s.Curve("Free one"), two = s.Curve("Free two");
    std::vector<int> rows = {page.RowOf(two), page.RowOf(used), page.RowOf(one)};
    // The selection runs from the bottom row to the top one, with the used curve between the free
    // ones; the test depends on both.
    ASSERT_TRUE(rows[2] < rows[1] && rows[1] < rows[0]);
    const std::size_t count = page.view.rows.size();
    page.view.selected = rows;
    page.presenter.OnRemove();
    ASSERT_EQ(1u, page.view.messages.size());
    EXPECT_EQ("The \"Used curve\" curve is in use in an inkset.  Change the inkset before deleting the curve",
              page.view.messages[0]);
    EXPECT_EQ("CurveInfo in use", page.view.captions[0]);
    EXPECT_EQ(count - 2, page.view.rows.size());
    EXPECT_NE(-1, page.RowOf(used));
    EXPECT_EQ(-1, page.RowOf(one));
    EXPECT_EQ(-1, page.RowOf(two));
    EXPECT_TRUE(s.base.GetLibraries().curves.FindByIndex(used->GetIndex()));
    // The curve must be gone from the library too, not only from the grid.
    EXPECT_FALSE(s.base.GetLibraries().curves.FindByIndex(one->GetIndex()));
}

// Renames, descriptions and imports reach the library files the design
// window writes when it closes, and the next start reads them.
TEST(LibraryPages, ChangesSurviveARestart)
{
    // Declared outside the block so that the path outlives the first base. The block ends that
    // base before the second one starts on the same folder.
    std::string user;
    {
        StartedBase s("pages_restart");
        ASSERT_TRUE(s.started);
        user = s.user;
        fs::create_directories(s.dir + "/in");
        ASSERT_TRUE(WriteCMYKProfile(s.data, "Kept CMYK", s.dir + "/in/kept.icc"));
        WriteCurve("Kept curve", 210, s.dir + "/in/kept.lin");
        ProfilePage profiles(s);
        profiles.view.files = {s.dir + "/in/kept.icc"};
        profiles.presenter.OnImport();
        CurvePage curves(s);
        curves.view.files = {s.dir + "/in/kept.lin"};
        curves.presenter.OnImport();
        Color::ProfilePtr kept;
        ASSERT_TRUE(Color::Profile::FindByName("Kept CMYK", kept));
        // The row is looked up by pointer, so the next line still finds it after this rename.
        EXPECT_TRUE(profiles.presenter.OnCellChanging(profiles.RowOf(kept), 0, "Kept shop CMYK"));
        EXPECT_TRUE(profiles.presenter.OnCellChanging(profiles.RowOf(kept), 1, "for the shop"));
        EXPECT_TRUE(curves.presenter.OnCellChanging(curves.RowOf(s.Curve("Kept curve")), 0, "Kept shop curve"));
        // No design window is open here to save on closing, so the test writes the library files
        // itself, after all the changes.
        ASSERT_TRUE(s.base.GetLibraries().Save(s.user));
    }
    // A new base with its own name but the first one's user data folder; that folder is the only
    // link between the two runs.
    StartedBase again("pages_restart_again", user);
    ASSERT_TRUE(again.started);
    // Looking for the new name shows that the rename was stored, as the imported file was written
    // with the old name.
    const Color::ProfilePtr kept = again.Profile("Kept shop CMYK");
    ASSERT_TRUE(kept);
    EXPECT_EQ("for the shop", kept->GetDescription());
    // Being registered is not enough: the restarted base must also have it in the library, or the
    // page would not list it.
    EXPECT_TRUE(again.base.GetLibraries().profiles.FindByIndex(kept->GetIndex()));
    const CurveInfoPtr curve = again.Curve("Kept shop curve");
    ASSERT_TRUE(curve);
    EXPECT_TRUE(again.base.GetLibraries().curves.FindByIndex(curve->GetIndex()));
}

} // namespace library_pages_test
