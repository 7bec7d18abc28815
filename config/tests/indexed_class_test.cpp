// Indexed configuration objects and the registry, through small test
// classes with one prototype each.

#include <atomic>
#include <chrono>
#include <thread>

#include "config_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace indexed_class_test {

using namespace Velbrook;
using namespace VelbrookTest;

namespace {

// Runs objects through their life in the registry: registered, found by index, name or source,
// renamed, loaded from files or memory, copied out, edited and applied back, removed and
// forgotten. Each test takes its own Note<N>, whose registry state starts empty, so counts and
// indexes can be checked exactly. Named creates an object, names it and then registers it, so the
// object has its name from the moment others can find it. Objects in the registry have a positive
// index, while clones carry the negated one. The last test does most of this from one thread while
// others look things up.
template <class T>
std::shared_ptr<T> Named(const std::string& name)
{
    auto object = T::Create();
    object->SetName(name);
    T::RegisterObject(object);
    return object;
}

// The size is passed along with the pointer, so the text needs no terminator. The source is the
// label under which the object is later known.
Blob Bytes(const std::string& text, const std::string& source)
{
    return Blob(text.size(), text.data(), source.c_str());
}

} // namespace

TEST(IndexedClass, CopiesCarryTheNegatedIndexAndNeverUnregisterTheOriginal)
{
    typedef Note<1> T;
    auto object = Named<T>("Original");
    const int index = object->GetIndex();
    ASSERT_GT(index, 0);
    {
        // The copies live in their own block, so they are destroyed before the look-ups below,
        // which would fail if their end removed the original.
        std::unique_ptr<IndexedClassBase> copy(object->Clone());
        EXPECT_EQ(-index, copy->GetIndex());
        std::unique_ptr<IndexedClassBase> copyOfCopy(copy->Clone());
        // A copy of a copy keeps the negative index; negating it once more would make it look like
        // the registered object.
        EXPECT_EQ(-index, copyOfCopy->GetIndex());
        EXPECT_EQ("Original", copyOfCopy->GetName());
    }
    T::Ptr found;
    ASSERT_TRUE(T::FindByIndex(index, found));
    EXPECT_EQ(object, found);
    ASSERT_TRUE(T::FindByName("Original", found));
    EXPECT_EQ(object, found);
}

TEST(IndexedClass, PreferredNameFallsBackToDescriptionThenSource)
{
    typedef Note<2> T;
    struct Case {
        std::string name, description, source, expected;
        bool ok;
    };
    // One row for each step of the fallback. A source that is a path is cut down to its file stem,
    // so "/curves/Light shirt.lin" gives "Light shirt", while "LCMS sRGB" stays whole. With
    // nothing to go by the call fails.
    const Case cases[] = {
        {"Name", "Description", "/x/y.lin", "Name", true},
        {"", "Description", "/x/y.lin", "Description", true},
        {"", "", "/curves/Light shirt.lin", "Light shirt", true},
        {"", "", "LCMS sRGB", "LCMS sRGB", true},
        {"", "", "", "", false},
    };
    for (const Case& c : cases) {
        // These objects are never registered, so equal names and sources in several rows do not
        // collide.
        auto object = T::Create();
        object->SetName(c.name);
        if (!c.description.empty())
            object->SetDescription(c.description);
        if (!c.source.empty())
            object->SetSource(c.source);
        std::string out;
        EXPECT_EQ(c.ok, object->GetPreferredName(out)) << c.expected;
        if (c.ok) {
            EXPECT_EQ(c.expected, out);
        }
    }
}

TEST(IndexedClass, UniqueNamesCountOnlyRegisteredObjects)
{
    typedef Note<3> T;
    std::string out;
    // Nothing is registered yet, so the wish is returned unchanged, without a number.
    T::Prototype().MakeUniqueName("Curve", out);
    EXPECT_EQ("Curve", out);
    auto a = Named<T>("Curve");
    auto b = Named<T>("Curve (1)");
    // Holds the name that comes next but is not registered, so "Curve (2)" is still given out;
    // "Curve" and "Curve (1)" are taken by a and b.
    auto unregistered = T::Create();
    unregistered->SetName("Curve (2)");
    T::Prototype().MakeUniqueName("Curve", out);
    EXPECT_EQ("Curve (2)", out);
}

TEST(IndexedClass, NamePropertyIsTheNameField)
{
    typedef Note<4> T;
    auto object = Named<T>("First");
    std::string value;
    ASSERT_TRUE(object->GetProperty(Attr::Name(), value));
    EXPECT_EQ("First", value);
    // The name can be read as a property but is not stored among the attributes, so there is no
    // second value that could differ from GetName.
    EXPECT_EQ(0u, object->GetAttributes().count(Attr::Name()));
    EXPECT_TRUE(object->SetProperty(Attr::Name(), "Second"));
    EXPECT_EQ("Second", object->GetName());
    T::Ptr found;
    // A name set as a property also moves the entry in the registry: the new name is found and the
    // old one no longer is.
    EXPECT_TRUE(T::FindByName("Second", found));
    EXPECT_FALSE(T::FindByName("First", found));
    EXPECT_FALSE(object->GetProperty(RegisteredString<char>("absent"), value));
    EXPECT_TRUE(object->SetProperty(RegisteredString<char>("colour"), "red"));
    EXPECT_TRUE(object->GetProperty(RegisteredString<char>("colour"), value));
    EXPECT_EQ("red", value);
}

TEST(IndexedClass, SetNameRefusesANameAnotherRegisteredObjectHolds)
{
    typedef Note<5> T;
    auto a = Named<T>("A");
    auto b = Named<T>("B");
    EXPECT_FALSE(b->SetName("A"));
    EXPECT_EQ("B", b->GetName());
    std::unique_ptr<IndexedClassBase> copy(b->Clone());
    // A clone is not in the registry itself, so it may take a name that a registered object holds.
    EXPECT_TRUE(copy->SetName("A"));
    EXPECT_TRUE(a->CopyFrom(a));  // onto itself: nothing changes
    EXPECT_EQ("A", a->GetName());
    // Sources are unique the same way.
    EXPECT_TRUE(a->SetSource("/x/a.note"));
    EXPECT_FALSE(b->SetSource("/x/a.note"));
    EXPECT_EQ("", b->GetSource());
}

TEST(IndexedClass, DataIsNeverParsedTwice)
{
    typedef Note<6> T;
    ScratchFolder folder;
    WriteText(folder / "one/first.note", "note\nname=Shirt\n");
    WriteText(folder / "two/copy.note", "note\nname=Shirt\n");
    // The counter is static for the class, so the test compares differences and not absolute
    // numbers.
    const int parsesBefore = T::ParseCount();

    T::Ptr first, again, copy;
    EXPECT_EQ(kLoadedNew, T::LoadFile(folder / "one/first.note", first));
    ASSERT_TRUE(first);
    EXPECT_EQ("Shirt", first->GetName());
    EXPECT_EQ((folder / "one/first.note").string(), first->GetSource());
    std::string internal;
    // The name that the parser found is also kept as an attribute of its own, next to the name of
    // the object.
    EXPECT_TRUE(first->GetProperty(Attr::InternalName(), internal));
    EXPECT_EQ("Shirt", internal);
    // The same path, also written with "." and ".." in it.
    EXPECT_EQ(kLoadedKnown, T::LoadFile(folder / "one/../one/./first.note", again));
    EXPECT_EQ(first, again);
    // Identical bytes under another name.
    EXPECT_EQ(kLoadedKnown, T::LoadFile(folder / "two/copy.note", copy));
    EXPECT_EQ(first, copy);
    // Three loads and one parse: the path settles the second load, and identical bytes settle the
    // third.
    EXPECT_EQ(parsesBefore + 1, T::ParseCount());

    // Other bytes with the same content key are the same object.
    T::Ptr keyed, sameKey;
    // Note learns its key while parsing, so the second text has to be parsed before it is
    // recognised, and its object then gives way to the first. This is why the parse count is
    // checked before this step.
    EXPECT_EQ(kLoadedNew, T::LoadFromData(Bytes("note\nkey=K1\n", "a"), keyed));
    EXPECT_EQ(kLoadedKnown, T::LoadFromData(Bytes("note\nkey=K1\nname=x\n", "b"), sameKey));
    EXPECT_EQ(keyed, sameKey);

    // Failures leave no trace.
    T::Ptr none;
    EXPECT_EQ(kLoadFailed, T::LoadFile(folder / "missing.note", none));
    WriteText(folder / "empty.note", "");
    EXPECT_EQ(kLoadFailed, T::LoadFile(folder / "empty.note", none));
    WriteText(folder / "bad.note", "not a note\n");
    EXPECT_EQ(kLoadFailed, T::LoadFile(folder / "bad.note", none));
    // Data that the parser refused must not leave its path behind in the registry.
    EXPECT_FALSE(T::FindBySource((folder / "bad.note").string(), none));
}

TEST(IndexedClass, ParsedObjectsWithoutNameTakeTheFileStem)
{
    typedef Note<7> T;
    ScratchFolder folder;
    // The extra line, 1 or 2, means nothing to the parser but makes the bytes differ; otherwise
    // the second file would be the first object again.
    WriteText(folder / "a/Plain.note", "note\n1\n");
    WriteText(folder / "b/Plain.note", "note\n2\n");
    T::Ptr a, b;
    ASSERT_EQ(kLoadedNew, T::LoadFile(folder / "a/Plain.note", a));
    ASSERT_EQ(kLoadedNew, T::LoadFile(folder / "b/Plain.note", b));
    EXPECT_EQ("Plain", a->GetName());
    EXPECT_EQ("Plain", b->GetName());
    T::Ptr found;
    ASSERT_TRUE(T::FindByName("Plain", found));
    EXPECT_EQ(b, found);  // the newest object of a name is found
}

TEST(IndexedClass, FolderLoadsFollowPatternsAndFilters)
{
    typedef Note<8> T;
    ScratchFolder folder;
    WriteText(folder / "one.note", "note\nname=One\n");
    WriteText(folder / "readme.txt", "note\nname=Text\n");
    WriteText(folder / "sub/two.note", "note\nname=Two\n");
    WriteText(folder / "broken.note", "garbage\n");
    // A folder whose name matches the pattern; it must not be counted as a file.
    fs::create_directories(folder / "folder.note");

    SourceDirectory request;
    request.directory = folder.Path();
    request.patterns.push_back("*.note");
    IndexedClassBase::LoadList list;
    // Just one.note is left: the text file does not match, the subfolder is not entered and the
    // broken file fails without stopping the rest.
    EXPECT_EQ(1u, T::LoadDirectory(T::Prototype(), request, &list));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(kLoadedNew, list[0].first);
    EXPECT_EQ("One", list[0].second->GetName());

    request.recurse = true;
    list.clear();
    EXPECT_EQ(2u, T::LoadDirectory(T::Prototype(), request, &list));  // One again (known) and Two
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(kLoadedKnown, list[0].first);

    // Without patterns every file is tried; the filter drops new objects.
    request.patterns.clear();
    request.recurse = false;
    // The text file holds a valid note, so without patterns it is loaded and the filter turns it
    // away. The broken file fails again, which leaves One as the single result.
    request.filter = std::make_shared<T::Filter>([](const T::Ptr& o) { return o->GetName() != "Text"; });
    list.clear();
    EXPECT_EQ(1u, T::LoadDirectory(T::Prototype(), request, &list));
    T::Ptr text;
    EXPECT_TRUE(T::FindByName("Text", text));  // registered all the same
}

TEST(IndexedClass, AnEditedCopyIsAppliedInOneStep)
{
    typedef Note<9> T;
    auto keep = Named<T>("Keep");
    auto rename = Named<T>("Rename");
    auto remove = Named<T>("Remove");
    // The index is noted now because the pointer is given up below.
    const int removedIndex = remove->GetIndex();
    const int renamedIndex = rename->GetIndex();
    remove.reset();

    IndexedClassBase::Instances copy;
    ASSERT_TRUE(T::CopyInstances(copy, T::TypeKey()));
    ASSERT_EQ(3u, copy.index.size());
    // Entries are filed under the positive index of the original, while the objects in them are
    // clones with the negated one. Remove therefore takes the positive index.
    EXPECT_LT(copy.index[renamedIndex]->GetIndex(), 0);
    copy.Remove(removedIndex);
    copy.index[renamedIndex]->SetName("Renamed");
    copy.index[renamedIndex]->SetDescription("edited");
    auto added = T::Create();
    added->SetName("Added");
    copy.Add(added);
    ASSERT_TRUE(T::ApplyInstances(copy, T::TypeKey()));

    T::Ptr found;
    EXPECT_FALSE(T::FindByIndex(removedIndex, found));
    EXPECT_FALSE(T::FindByName("Remove", found));
    ASSERT_TRUE(T::FindByName("Renamed", found));
    // The edits were made on a clone, but applying them changes the registered object itself:
    // pointer and index stay the same, so code that holds it sees the new name.
    EXPECT_EQ(rename, found);
    EXPECT_EQ(renamedIndex, found->GetIndex());
    EXPECT_EQ("edited", found->GetDescription());
    EXPECT_FALSE(T::FindByName("Rename", found));
    ASSERT_TRUE(T::FindByName("Added", found));
    // The new object gets its index on applying, and the number of the removed one is not given
    // out again.
    EXPECT_GT(found->GetIndex(), removedIndex);

    // The copy can be applied again, and a later removal of the added one
    // reaches the registry.
    copy.Remove(found->GetIndex());
    const int addedIndex = found->GetIndex();
    found.reset();
    ASSERT_TRUE(T::ApplyInstances(copy, T::TypeKey()));
    EXPECT_FALSE(T::FindByIndex(addedIndex, found));
    // A null set of instances is refused and not taken as an order to remove everything.
    EXPECT_FALSE(T::ApplyInstances(nullptr, T::TypeKey()));
}

TEST(IndexedClass, RemovedObjectsAreStillKnownByTheirData)
{
    typedef Note<10> T;
    ScratchFolder folder;
    WriteText(folder / "x.note", "note\nname=Gone\n");
    T::Ptr object;
    ASSERT_EQ(kLoadedNew, T::LoadFile(folder / "x.note", object));
    // Unregister takes a pointer of the base type by reference and clears it, so the object is
    // first moved over to one.
    IndexedClassPtr base = object;
    object.reset();
    EXPECT_TRUE(IndexedClassBase::Unregister(base, T::TypeKey()));
    EXPECT_FALSE(base);
    T::Ptr found;
    EXPECT_FALSE(T::FindByName("Gone", found));
    // The object is gone from the look-up by name, yet its data is still recognised: the load
    // reports kLoadedKnown and hands it back with its name.
    EXPECT_EQ(kLoadedKnown, T::LoadFile(folder / "x.note", found));
    EXPECT_EQ("Gone", found->GetName());
}

TEST(IndexedClass, ForgettingAllInstancesLeavesTheClassAsBeforeTheFirst)
{
    typedef Note<15> T;
    ScratchFolder folder;
    WriteText(folder / "x.note", "note\nname=Kept\n");
    const std::string path = (folder / "x.note").string();
    T::Ptr object;
    ASSERT_EQ(kLoadedNew, T::LoadFile(path, object));
    const int parses = T::ParseCount();
    IndexedClassBase::ForgetAllInstances(T::TypeKey());
    T::Ptr found;
    EXPECT_FALSE(T::FindByName("Kept", found));
    EXPECT_FALSE(T::FindBySource(path, found));
    // The test still holds the old object, which keeps its index, but the registry no longer leads
    // from that index to it. Holding it also makes the comparison with the new object meaningful,
    // since its address cannot be reused.
    EXPECT_FALSE(T::FindByIndex(object->GetIndex(), found));
    // Its data is no longer known either: the file is read and parsed anew.
    T::Ptr again;
    EXPECT_EQ(kLoadedNew, T::LoadFile(path, again));
    EXPECT_NE(again, object);
    EXPECT_EQ(parses + 1, T::ParseCount());
    ASSERT_TRUE(T::FindByName("Kept", found));
    EXPECT_EQ(again, found);
    EXPECT_EQ(1, again->GetIndex());   // indexes count from 1 again
    // A class that never had an object.
    IndexedClassBase::ForgetAllInstances(Note<16>::TypeKey());
    Note<16>::Ptr none;
    EXPECT_FALSE(Note<16>::FindByIndex(1, none));
}

TEST(IndexedClass, NamingUnnamedObjectsGivesAPreferredNameOnce)
{
    typedef Note<11> T;
    auto a = T::Create();
    a->SetDescription("Same");
    T::RegisterObject(a);
    auto b = T::Create();
    b->SetDescription("Same");
    T::RegisterObject(b);
    auto nameless = T::Create();
    T::RegisterObject(nameless);
    // The result is false because one object has nothing to make a name from, but the others are
    // still treated: a takes "Same", and b stays unnamed because that name is now in use.
    EXPECT_FALSE(IndexedClassBase::NameUnnamedInstances(T::TypeKey()));  // `nameless` has no preferred name
    EXPECT_EQ("Same", a->GetName());
    EXPECT_EQ("", b->GetName());
    EXPECT_EQ("", nameless->GetName());

    typedef Note<12> U;
    auto c = U::Create();
    c->SetDescription("Same");
    U::RegisterObject(c);
    auto d = U::Create();
    d->SetDescription("Same");
    U::RegisterObject(d);
    // True although d stays unnamed: a preferred name that is already taken does not count as a
    // failure, only the lack of one does.
    EXPECT_TRUE(IndexedClassBase::NameUnnamedInstances(U::TypeKey()));
    EXPECT_EQ("Same", c->GetName());
    EXPECT_EQ("", d->GetName());
}

TEST(IndexedClass, ReadableMapsListTheClass)
{
    typedef Note<13> T;
    IndexedClassBase::ReadableMaps view;
    // Before the first object of a class there are no maps to show, so the call fails.
    EXPECT_FALSE(IndexedClassBase::GetReadableMaps(view, T::TypeKey()));
    auto a = Named<T>("a");
    auto b = Named<T>("b");
    ASSERT_TRUE(IndexedClassBase::GetReadableMaps(view, T::TypeKey()));
    EXPECT_EQ(2u, view.Index().size());
    EXPECT_EQ(1u, view.Names().count("b"));
    view.Release();
    // The view's lock is gone: changes go ahead.
    EXPECT_TRUE(b->SetName("c"));
}

// Readers look objects up while a writer registers, renames, loads and
// removes objects of the same class (run under TSan in the sanitizer build).
TEST(IndexedClass, ReadersAndAWriterAtOnce)
{
    typedef Note<14> T;
    auto fixed = Named<T>("fixed");
    const int fixedIndex = fixed->GetIndex();
    std::atomic<bool> stop(false);
    std::atomic<long> lookups(0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // The readers use locals of this test by reference, so they must be joined before it
        // returns. No ASSERT may stand between here and the join: its early return would destroy
        // running threads, which ends the program.
        readers.emplace_back([&] {
            while (!stop) {
                T::Ptr found;
                if (T::FindByName("fixed", found))
                    ++lookups;
                T::FindByName("moving", found);
                // Aims at the index after the fixed object, where the writer's objects come and
                // go; finding nothing is fine, so the result is ignored.
                T::FindByIndex(fixedIndex + 1, found);
                // Declared inside the loop, so the view and its lock do not last beyond one turn
                // and the writer gets its chance.
                IndexedClassBase::ReadableMaps view;
                if (IndexedClassBase::GetReadableMaps(view, T::TypeKey()))
                    lookups += long(view.Index().size() > 0);
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // At least 300 turns. If the readers have fewer than 100 hits by then, the writer goes on
    // until they have, but not past the 20 seconds, so a busy machine neither skips the overlap
    // nor hangs.
    for (int i = 0; i < 300 || (lookups < 100 && std::chrono::steady_clock::now() < deadline); ++i) {
        auto object = Named<T>("moving");
        object->SetName("moved " + std::to_string(i));
        T::Ptr loaded;
        // The number makes text and source differ on each turn, so each load adds a new object and
        // does not merely find an old one.
        const std::string text = "note\nname=n" + std::to_string(i) + "\n";
        T::LoadFromData(Bytes(text, "mem" + std::to_string(i)), loaded);
        IndexedClassPtr base = object;
        object.reset();
        IndexedClassBase::Unregister(base, T::TypeKey());
        IndexedClassBase::Instances copy;
        // On turns 0, 50, 100 and so on, the whole set is copied and applied back unedited, so the
        // readers also meet a full exchange.
        if (i % 50 == 0 && T::CopyInstances(copy, T::TypeKey()))
            T::ApplyInstances(copy, T::TypeKey());
    }
    // Must come before the joins, as the readers leave their loop on this flag alone.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_GT(lookups.load(), 0);
    T::Ptr found;
    // The fixed object must have outlived the removals and the applied copies around it.
    EXPECT_TRUE(T::FindByName("fixed", found));
}

} // namespace indexed_class_test
