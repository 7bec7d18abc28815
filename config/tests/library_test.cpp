// Per-type libraries and their library files.

#include <cstdlib>
#include <sstream>

#include <unistd.h>

#include "config/curve.h"
#include "config_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace library_test {

using namespace Velbrook;
using namespace VelbrookTest;

namespace {

const char kHead[] = "%% Velbrook Color Transfer file\n%% Version 1.0\n";

// A curve file whose "Name" header is `name`; `seed` makes the bytes differ.
std::string CurveText(const std::string& name, int seed)
{
    // An empty `name` leaves the header out. The last value is 200 + seed % 55, so seed 1 ends at
    // 201 and seed 7 at 207. Seeds from 0 to 54 give different curves; seed 55 would repeat seed
    // 0.
    std::ostringstream out;
    out << kHead;
    if (!name.empty())
        out << "%% Name " << name << "\n";
    out << "/Ctransarray [";
    for (int i = 0; i < 256; ++i)
        out << (i ? " " : "") << (i * (200 + seed % 55) / 255);
    out << "] def\n";
    return out.str();
}

// A library file with one item: a copy of `object` with the given name and
// attributes.
std::string LibraryWithItem(const CurveInfoPtr& object, const std::string& name,
                            const AttributeMap& attributes)
{
    // The name and attributes go to a clone, so `object` is not the one that receives them. An
    // attribute given here replaces the value copied from `object`, which is how a test points an
    // item at another source.
    CurveInfoPtr item = object->CloneShared();
    item->SetName(name);
    for (const auto& a : attributes)
        item->SetProperty(a.first, a.second);
    CurveLibrary library;
    EXPECT_TRUE(library.Add(item));
    std::ostringstream out;
    EXPECT_TRUE(library.WriteObjects(out));
    return out.str();
}

// Expects kLoadedNew, so the file's content must not be loaded already: give each file in these
// tests its own seed. A failed check does not stop the caller, which may then hold an empty
// pointer.
CurveInfoPtr Load(const fs::path& file)
{
    CurveInfoPtr curve;
    EXPECT_EQ(kLoadedNew, CurveInfo::LoadFile(file, curve)) << file;
    return curve;
}

} // namespace

TEST(CurveLibrary, ElementNameFollowsTheClass)
{
    // This is the tag around the count in a library file. A file with another type's tag is
    // refused (see BrokenLibraryFilesFailCleanly), so a change here would make existing files
    // unreadable.
    EXPECT_EQ("Velbrook_CurveInfo_Objects", CurveLibrary::ElementName());
}

// An item is matched to a curve through its source file, not its name. The item for a.lin says
// "LibLight", a name that the curve from b.lin holds, so reading it must rename both curves.
TEST(CurveLibrary, LibraryNamesWinAndDisplacedHoldersMoveAside)
{
    ScratchFolder folder;
    WriteText(folder / "a.lin", CurveText("LibA", 1));
    WriteText(folder / "b.lin", CurveText("LibLight", 2));
    const CurveInfoPtr a = Load(folder / "a.lin");
    const CurveInfoPtr holder = Load(folder / "b.lin");
    a->SetDescription("from the file");
    const std::string text = LibraryWithItem(a, "LibLight",
                                             {{Attr::Description(), "from the library"},
                                              {Attr::InternalName(), "not this"},
                                              {RegisteredString<char>("_extra"), "kept"}});
    // Reading must start from a name other than the item's, or the rename to "LibLight" would show
    // nothing.
    a->SetName("LibA");

    CurveLibrary library;
    std::istringstream in(text);
    ASSERT_TRUE(library.ReadObjects(in, true));
    EXPECT_EQ("LibLight", a->GetName());
    EXPECT_EQ("LibLight (1)", holder->GetName());
    EXPECT_EQ("from the library", a->GetDescription());
    std::string value;
    // The internal name stays as the file's own header gives it, whatever the item says, while an
    // attribute the library has no special name for, "_extra", is carried over.
    a->GetProperty(Attr::InternalName(), value);
    EXPECT_EQ("LibA", value);
    a->GetProperty(RegisteredString<char>("_extra"), value);
    EXPECT_EQ("kept", value);
    ASSERT_EQ(1u, library.GetObjects().size());
    // The entry is the registered curve itself, updated in place, not a second object made from
    // the item.
    EXPECT_EQ(a, library.GetObjects().begin()->second);
    EXPECT_TRUE(library.GetList().empty());

    // Read again while two others hold the name and its first unique form.
    WriteText(folder / "c.lin", CurveText("", 3));
    const CurveInfoPtr third = Load(folder / "c.lin");
    // `a` gives up "LibLight" first so that `third` can hold it. The next read has to displace
    // `third`, and since `holder` already has "LibLight (1)", the next free form is "LibLight
    // (2)".
    a->SetName("LibOther");
    ASSERT_TRUE(third->SetName("LibLight"));
    std::istringstream again(text);
    ASSERT_TRUE(library.ReadObjects(again, true));
    EXPECT_EQ("LibLight", a->GetName());
    EXPECT_EQ("LibLight (2)", third->GetName());
    EXPECT_EQ("LibLight (1)", holder->GetName());
}

TEST(CurveLibrary, ItemsWithoutAFileAreSkipped)
{
    ScratchFolder folder;
    WriteText(folder / "gone.lin", CurveText("Gone", 4));
    const CurveInfoPtr gone = Load(folder / "gone.lin");
    // gone.lin exists and its curve is registered, but the item's source names a file that does
    // not.
    std::string text = LibraryWithItem(gone, "Missing", {{Attr::Source(), (folder / "nowhere.lin").string()}});
    CurveLibrary library;
    std::istringstream in(text);
    // A missing file costs the item, not the whole read: the result is still true.
    EXPECT_TRUE(library.ReadObjects(in, true));
    EXPECT_TRUE(library.GetObjects().empty());
    CurveInfoPtr found;
    // This also requires that the item added inside LibraryWithItem did not stay registered after
    // that library was destroyed.
    EXPECT_FALSE(CurveInfo::FindByName("Missing", found));

    // A source that names a device is not opened.
    text = LibraryWithItem(gone, "Device", {{Attr::Source(), "/dev/zero"}});
    // /dev/zero never reaches an end, so reading it as a curve file would not finish.
    std::istringstream device(text);
    EXPECT_TRUE(library.ReadObjects(device, true));
    EXPECT_TRUE(library.GetObjects().empty());
}

TEST(CurveLibrary, WithoutResolveItemsStayUnregistered)
{
    ScratchFolder folder;
    WriteText(folder / "x.lin", CurveText("Unresolved", 5));
    const CurveInfoPtr x = Load(folder / "x.lin");
    const std::string text = LibraryWithItem(x, "Embedded", {{Attr::Description(), "d"}});
    CurveLibrary library;
    std::istringstream in(text);
    ASSERT_TRUE(library.ReadObjects(in, false));
    // Unresolved items are separate objects built from the values in the library file. They go
    // into the list with index 0, and the registered curve `x` keeps its name even though the item
    // came from it.
    ASSERT_EQ(1u, library.GetList().size());
    EXPECT_EQ(0, library.GetList()[0]->GetIndex());
    EXPECT_EQ("Embedded", library.GetList()[0]->GetName());
    EXPECT_EQ("d", library.GetList()[0]->GetDescription());
    EXPECT_EQ("Unresolved", x->GetName());
}

TEST(CurveLibrary, EmptyLibrariesAndDoubleAdds)
{
    CurveLibrary empty;
    std::ostringstream out;
    ASSERT_TRUE(empty.WriteObjects(out));
    // An empty library still writes its element with a count of 0, which is what lets it be read
    // back as valid.
    EXPECT_NE(std::string::npos, out.str().find("<Velbrook_CurveInfo_Objects>0</Velbrook_CurveInfo_Objects>"));
    CurveLibrary back;
    std::istringstream in(out.str());
    EXPECT_TRUE(back.ReadObjects(in, true));
    EXPECT_TRUE(back.GetObjects().empty());

    auto curve = CurveInfo::Create();
    curve->SetName("Added twice");
    CurveLibrary library;
    EXPECT_TRUE(library.Add(curve));
    // Add also registers the curve, which gives it a positive index.
    EXPECT_GT(curve->GetIndex(), 0);
    EXPECT_FALSE(library.Add(curve));
    EXPECT_EQ(1u, library.GetList().size());
    EXPECT_EQ(curve, library.FindByIndex(curve->GetIndex()));
    // The sign of the index is ignored in the lookup: for a curve with index 5, both 5 and -5 find
    // it.
    EXPECT_EQ(curve, library.FindByIndex(-curve->GetIndex()));
    EXPECT_FALSE(library.FindByIndex(curve->GetIndex() + 1000));
    EXPECT_FALSE(library.Add(nullptr));
}

TEST(CurveLibrary, BrokenLibraryFilesFailCleanly)
{
    ScratchFolder folder;
    CurveLibrary library;
    EXPECT_FALSE(library.ReadFile(folder / "missing", true));
    fs::create_directories(folder / "folder");
    EXPECT_FALSE(library.ReadFile(folder / "folder", true));

    CurveLibrary empty;
    std::ostringstream good;
    empty.WriteObjects(good);
    // The opening is cut from a real empty library, up to the count element, so the cases built on
    // it get past the archive header and fail on what follows.
    const std::string header = good.str().substr(0, good.str().find("<Velbrook_CurveInfo_Objects"));
    // In order: no text, no XML, another type's element, three items announced but the first one
    // cut off, a huge item count with no items, and a huge value count with no values. A reader
    // that reserved memory for the last two counts up front would ask for far more than the file
    // can fill.
    const std::string cases[] = {
        "",
        "not xml at all",
        header + "<Velbrook_Color_Profile_Objects>0</Velbrook_Color_Profile_Objects></boost_serialization>",
        header + "<Velbrook_CurveInfo_Objects>3</Velbrook_CurveInfo_Objects><item class_id=\"0\" "
                 "tracking_level=\"0\" version=\"7\"><Name>x</Name>",
        header + "<Velbrook_CurveInfo_Objects>4000000000</Velbrook_CurveInfo_Objects></boost_serialization>",
        header + "<Velbrook_CurveInfo_Objects>1</Velbrook_CurveInfo_Objects><item class_id=\"0\" "
                 "tracking_level=\"0\" version=\"0\"><Name>x</Name><Values class_id=\"1\" tracking_level=\"0\" "
                 "version=\"0\"><count>99999999</count>",
    };
    int i = 0;
    for (const std::string& text : cases) {
        WriteText(folder / "Curves", text);
        // The same library object is used for all cases, so a failed read must also leave it fit
        // for the next one. The number printed is the case's position, from 0.
        EXPECT_FALSE(library.ReadFile(folder / "Curves", true)) << i;
        ++i;
    }
}

// Two processes: the first loads a folder, renames a curve, describes it and
// writes the library file at exit; the second loads the folder and reads
// the file.
TEST(CurveLibrary, LibraryFileWrittenAtExitIsReadAtTheNextStart)
{
    ScratchFolder folder;
    WriteText(folder / "curves/light.lin", CurveText("Light shirt", 6));
    WriteText(folder / "curves/dark.lin", CurveText("Dark shirt", 7));
    for (const char* phase : {"write", "read"}) {
        const fs::path log = folder / (std::string(phase) + ".log");
        EXPECT_EQ(0, RunTestInChild({{"VELBROOK_LIBRARY_PHASE", phase},
                                     {"VELBROOK_LIBRARY_DIR", folder.Path().string()}},
                                    "CurveLibraryChildProcess.Phase", log))
            << phase << ":\n"
            << ReadText(log);
    }
    // The library file "Curves" and the folder "curves" differ only in case, so this test needs a
    // file system that tells them apart.
    EXPECT_TRUE(fs::exists(folder / "Curves"));
}

// Both phases load the two curve files first, because the library file's items are applied to
// curves found through their files. Without the variables the test skips itself.
TEST(CurveLibraryChildProcess, Phase)
{
    const char* phase = std::getenv("VELBROOK_LIBRARY_PHASE");
    const char* dir = std::getenv("VELBROOK_LIBRARY_DIR");
    if (!phase || !dir)
        GTEST_SKIP() << "runs as the child of LibraryFileWrittenAtExitIsReadAtTheNextStart";
    const fs::path folder(dir);
    SourceDirectory request;
    request.directory = folder / "curves";
    // The file patterns come from the curve class and must be in the request before LoadDirectory
    // uses it.
    CurveInfo::Prototype().AddDefaultPatterns(request);
    CurveLibrary library;
    ASSERT_EQ(2u, library.LoadDirectory(request));
    CurveInfoPtr light;
    if (std::string(phase) == "write") {
        ASSERT_TRUE(CurveInfo::FindByName("Light shirt", light));
        ASSERT_TRUE(light->SetName("White tees"));
        light->SetDescription("Cotton, 2026 batch");
        ASSERT_TRUE(library.WriteFile(folder / "Curves"));
    } else {
        // Before the library file is read, the curve has its header's name again: the rename of
        // the first process did not touch light.lin.
        ASSERT_TRUE(CurveInfo::FindByName("Light shirt", light));
        ASSERT_TRUE(library.ReadFile(folder / "Curves", true));
        EXPECT_EQ("White tees", light->GetName());
        EXPECT_EQ("Cotton, 2026 batch", light->GetDescription());
        CurveInfoPtr dark;
        ASSERT_TRUE(CurveInfo::FindByName("Dark shirt", dark));
        // Two and not four: the items read are matched to the curves already loaded from the
        // folder.
        EXPECT_EQ(2u, library.GetObjects().size());
    }
}

} // namespace library_test
