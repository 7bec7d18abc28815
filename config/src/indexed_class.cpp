// Indexed configuration objects and their process-wide registry.

#include "config/indexed_class.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <boost/algorithm/string/join.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include "core/paths.h"
#include "jobs/log_client.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

typedef IndexedClassBase::InstanceMaps InstanceMaps;

// The registry and its counters live for the whole process and are never
// destroyed: objects released during static destruction still find them.
struct Registry {
    // Guards `classes` and the contents of every InstanceMaps: shared for look-ups, exclusive for
    // changes. It is not recursive, so a thread holding it must not call a method that takes it
    // again.
    std::shared_timed_mutex lock;
    std::map<ClassKey, std::unique_ptr<InstanceMaps>, ClassKeyLess> classes;

    // Separate from `lock` so that NextIndex needs no registry lock. ForgetAllInstances takes
    // `lock` first and this one second; code holding this one must not ask for `lock`.
    std::mutex counterLock;
    std::map<ClassKey, std::int32_t, ClassKeyLess> counters;
};

Registry& TheRegistry()
{
    static Registry* const registry = new Registry();
    return *registry;
}

// Under the registry lock (either kind): the maps of a class or null.
InstanceMaps* FindMaps(Registry& r, ClassKey key)
{
    auto it = r.classes.find(key);
    return it == r.classes.end() ? nullptr : it->second.get();
}

// Under the exclusive registry lock: the maps of a class, created when new.
InstanceMaps& GetMaps(Registry& r, ClassKey key)
{
    // The index map is made together with the entry, so code that has found the maps uses `index`
    // without a null test. The other maps stay null until Ensure creates them, and readers must
    // test for that.
    std::unique_ptr<InstanceMaps>& slot = r.classes[key];
    if (!slot) {
        slot.reset(new InstanceMaps());
        slot->index = std::make_shared<IndexedClassBase::IndexMap>();
    }
    return *slot;
}

// Writes the shared pointer when it is null, so calls on registry maps need the exclusive lock.
template <class Map>
Map& Ensure(std::shared_ptr<Map>& map)
{
    if (!map)
        map = std::make_shared<Map>();
    return *map;
}

std::int32_t NextIndex(ClassKey key)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.counterLock);
    // A new key starts at 0, so the first index handed out is 1. This leaves 0 for objects without
    // an index and negative values for clones.
    return ++r.counters[key];
}

std::string DigestKey(const unsigned char digest[16])
{
    // The length is passed explicitly because a digest may contain zero bytes, which would
    // otherwise end the string early.
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

// References displaced from the maps under the registry lock are parked
// here and released after the lock is dropped: the destructor of a
// registered object takes the same lock. Declare it before the lock.
typedef std::vector<IndexedClassPtr> Parking;

// Candidate name from a source text: the stem of an absolute path, else
// the text itself.
std::string NameFromSource(const std::string& source)
{
    // "/data/lens.cfg" gives "lens", while the relative text "lens.cfg" is returned whole.
    if (source.empty())
        return std::string();
    fs::path p(source);
    if (p.is_absolute())
        return p.stem().string();
    return source;
}

const Blob& EmptyBlob()
{
    // Allocated once and not destroyed, so the reference GetData hands out for an object without
    // data stays valid until the process ends.
    static const Blob* const blob = new Blob();
    return *blob;
}

} // namespace

const LoadOptions& DefaultLoadOptions()
{
    static const LoadOptions* const options = new LoadOptions();
    return *options;
}

namespace Attr {
// Each key is built on first use, so these functions also work while other static objects are
// still being initialised.
RegisteredString<char> Name() { static const RegisteredString<char> k("_name"); return k; }
RegisteredString<char> Description() { static const RegisteredString<char> k("_description"); return k; }
RegisteredString<char> Source() { static const RegisteredString<char> k("_source"); return k; }
RegisteredString<char> InternalName() { static const RegisteredString<char> k("_internal_name"); return k; }
RegisteredString<char> PreferredName() { static const RegisteredString<char> k("_preferred_name"); return k; }
} // namespace Attr

// A relative path keeps its text unchanged; LoadFile hands that text to FindBuiltIn before it
// looks for a file.
fs::path NormalizeObjectPath(const fs::path& path)
{
    if (path.is_absolute())
        return NormalizePath(path);
    return path;
}

// ---- ReadableMaps / Instances ----------------------------------------------

const IndexedClassBase::NameMap& IndexedClassBase::ReadableMaps::Empty()
{
    static const NameMap* const empty = new NameMap();
    return *empty;
}

// While the lock is held the registry still owns these maps, so dropping the references first
// cannot destroy an object, whose destructor would wait for the same lock. Unlocking comes last,
// and the test lets an unused instance be released as well.
void IndexedClassBase::ReadableMaps::Release()
{
    m_index.reset();
    m_names.reset();
    m_sources.reset();
    if (m_lock.owns_lock())
        m_lock.unlock();
}

void IndexedClassBase::Instances::Add(const IndexedClassPtr& object)
{
    if (!object)
        return;
    // A clone carries the negated index of its original, so -5 and 5 both lead to key 5.
    int key = object->GetIndex() < 0 ? -object->GetIndex() : object->GetIndex();
    // With keys 3 and 7 present the first temporary key is -1, the next -2. ApplyInstances takes
    // keys that are not positive as objects still to be registered.
    if (key == 0 || index.count(key)) {
        // Not registered yet: a temporary key below every other.
        key = index.empty() || index.begin()->first > 0 ? -1 : index.begin()->first - 1;
    }
    index[key] = object;
    if (!object->GetName().empty())
        names[object->GetName()] = object;
}

// Leaves `snapshot` alone on purpose: ApplyInstances recognises a removal by a key that is in the
// snapshot but no longer in the index. The name entry goes only if it points to this very object,
// since another one may have taken the name.
void IndexedClassBase::Instances::Remove(int key)
{
    auto it = index.find(key);
    if (it == index.end())
        return;
    auto n = names.find(it->second->GetName());
    if (n != names.end() && n->second == it->second)
        names.erase(n);
    index.erase(it);
}

// ---- object ----------------------------------------------------------------

IndexedClassBase::IndexedClassBase(ClassKey key) : m_key(key), m_nIndex(0) {}

// The negative index marks a clone: 5 becomes -5, -5 stays and 0 stays 0. The destructor, SetName
// and SetSource leave the registry alone for an index of 0 or below, so a clone can be edited and
// dropped freely.
IndexedClassBase::IndexedClassBase(const IndexedClassBase& other)
    : m_key(other.m_key),
      m_nIndex(other.m_nIndex < 0 ? other.m_nIndex : -other.m_nIndex),
      m_name(other.m_name),
      m_attributes(other.m_attributes)
{
    // The clone gets a record of its own, so a later LoadData on either object does not replace
    // the other's record.
    if (other.m_pData) {
        m_pData.reset(new DataRecord());
        m_pData->loaded = other.m_pData->loaded;
        m_pData->data = other.m_pData->data;  // shares bytes, digest and source
        m_pData->handle = other.m_pData->handle;
    }
}

IndexedClassBase::~IndexedClassBase()
{
    if (m_nIndex <= 0)
        return;
    // Normally the maps no longer hold this object (they keep it alive while
    // they do); an entry under the same index then belongs to another
    // object and stays.
    Registry& r = TheRegistry();
    // This lock is the reason why the last reference to a registered object must not be dropped
    // while the registry lock is held: the thread would wait for itself.
    std::unique_lock<std::shared_timed_mutex> lock(r.lock);
    if (InstanceMaps* maps = FindMaps(r, m_key)) {
        auto it = maps->index->find(m_nIndex);
        if (it != maps->index->end() && it->second.get() == this)
            maps->index->erase(it);
    }
}

bool IndexedClassBase::IsValid() const { return true; }

bool IndexedClassBase::IsEditableProperty(const RegisteredString<char>& key) const
{
    return key == Attr::Name() || key == Attr::Description();
}

void IndexedClassBase::AddDefaultPatterns(SourceDirectory&) const {}

// False makes LoadFromData skip the content map and recognise known objects by the digest of the
// blob alone.
bool IndexedClassBase::GetContentKey(unsigned char[16]) const { return false; }

// False sends FindBySource on to the registered sources and LoadFile on to the file itself.
bool IndexedClassBase::FindBuiltIn(const std::string&, IndexedClassPtr&) const { return false; }

// The return value says whether the key is handled here, `found` whether it has a value. The name
// is kept in m_name and not among the attributes, so GetProperty must ask here first.
bool IndexedClassBase::GetOwnProperty(const RegisteredString<char>& key, std::string& value, bool& found) const
{
    if (key != Attr::Name())
        return false;
    value = m_name;
    found = true;
    return true;
}

// True means the key was handled, even if the change was refused; `result` then carries SetName's
// answer, which is false for a name already taken.
bool IndexedClassBase::SetOwnProperty(const RegisteredString<char>& key, const std::string& value, bool& result)
{
    if (key != Attr::Name())
        return false;
    result = SetName(value);
    return true;
}

bool IndexedClassBase::MakeUniqueName(const std::string& name, std::string& out) const
{
    return MakeUniqueName(name, out, std::set<std::string>());
}

// The number is appended to the original name, so "lens" gives "lens (1)" and then "lens (2)", not
// "lens (1) (2)". A registered object's own name counts as taken too. FindByName takes the
// registry lock, so this must not be called with that lock held.
bool IndexedClassBase::MakeUniqueName(const std::string& name, std::string& out,
                                      const std::set<std::string>& alsoTaken) const
{
    out = name;
    IndexedClassPtr found;
    for (int n = 1; alsoTaken.count(out) || FindByName(out, found, GetTypeKey()); ++n) {
        // FindByName assigns its result under the registry lock. Emptying `found` beforehand keeps
        // a last reference from being dropped there, where the object's destructor would block.
        found.reset();
        out = (boost::format("%1% (%2%)") % name % n).str();
    }
    return true;
}

// Tries the name, then the description, then the source, of which an absolute path gives its stem.
// `out` is not touched when all three are empty.
bool IndexedClassBase::GetPreferredName(std::string& out) const
{
    if (!m_name.empty()) {
        out = m_name;
        return true;
    }
    std::string text = GetDescription();
    if (text.empty())
        text = NameFromSource(GetSource());
    if (text.empty())
        return false;
    out = text;
    return true;
}

const Blob& IndexedClassBase::GetData() const
{
    return m_pData ? m_pData->data : EmptyBlob();
}

bool IndexedClassBase::GetProperty(const RegisteredString<char>& key, std::string& value) const
{
    bool found = false;
    if (GetOwnProperty(key, value, found))
        return found;
    auto it = m_attributes.find(key);
    if (it == m_attributes.end())
        return false;
    value = it->second;
    return true;
}

bool IndexedClassBase::SetProperty(const RegisteredString<char>& key, const std::string& value)
{
    bool result = false;
    if (SetOwnProperty(key, value, result))
        return result;
    m_attributes[key] = value;
    return true;
}

std::string IndexedClassBase::GetDescription() const
{
    auto it = m_attributes.find(Attr::Description());
    return it == m_attributes.end() ? std::string() : it->second;
}

void IndexedClassBase::SetDescription(const std::string& text) { m_attributes[Attr::Description()] = text; }

std::string IndexedClassBase::GetSource() const
{
    auto it = m_attributes.find(Attr::Source());
    return it == m_attributes.end() ? std::string() : it->second;
}

fs::path IndexedClassBase::GetSourcePath() const { return fs::path(GetSource()); }

bool IndexedClassBase::Assign(const IndexedClassBase& other)
{
    if (&other != this)
        m_attributes = other.m_attributes;
    // False when another registered object holds the name; the attributes have already been
    // replaced by then.
    return SetName(other.m_name);
}

// For a registered object the name is also a key in the registry, so both change together under
// the exclusive lock. An empty name removes the entry and leaves the object unnamed.
bool IndexedClassBase::SetName(const std::string& name)
{
    // Needed for more than speed: a registered object would find its own entry below and refuse
    // its own name.
    if (name == m_name)
        return true;
    if (m_nIndex <= 0) {
        m_name = name;
        return true;
    }
    Parking parked;
    Registry& r = TheRegistry();
    std::unique_lock<std::shared_timed_mutex> lock(r.lock);
    InstanceMaps* maps = FindMaps(r, m_key);
    IndexMap::iterator self;
    // A positive index does not prove registration: the object may have been unregistered, or its
    // class forgotten, and the index may now belong to another object. In that case only the
    // member changes.
    if (!maps || (self = maps->index->find(m_nIndex)) == maps->index->end() || self->second.get() != this) {
        m_name = name;
        return true;
    }
    NameMap& names = Ensure(maps->names);
    if (!name.empty()) {
        // Tested before anything is modified, so a refusal leaves the maps and the old name as
        // they were.
        if (names.count(name))
            return false;
        names[name] = self->second;
    }
    if (!m_name.empty()) {
        auto old = names.find(m_name);
        // Register lets a newer object take over a name, so the old entry may belong to someone
        // else and must then stay.
        if (old != names.end() && old->second.get() == this) {
            parked.push_back(old->second);
            names.erase(old);
        }
    }
    m_name = name;
    return true;
}

bool IndexedClassBase::SetSource(const std::string& path)
{
    const std::string old = GetSource();
    // The count tells a missing attribute from an empty one: the first SetSource with an empty
    // path still stores the attribute.
    if (path == old && m_attributes.count(Attr::Source()))
        return true;
    if (m_nIndex > 0) {
        Parking parked;
        Registry& r = TheRegistry();
        std::unique_lock<std::shared_timed_mutex> lock(r.lock);
        InstanceMaps* maps = FindMaps(r, m_key);
        IndexMap::iterator self;
        if (maps && (self = maps->index->find(m_nIndex)) != maps->index->end() && self->second.get() == this) {
            NameMap& sources = Ensure(maps->sources);
            if (!path.empty()) {
                auto held = sources.find(path);
                // One path belongs to one object. The refusal comes before any change, so the old
                // source stays in force.
                if (held != sources.end() && held->second.get() != this)
                    return false;
                sources[path] = self->second;
            }
            if (!old.empty() && old != path) {
                auto it = sources.find(old);
                if (it != sources.end() && it->second.get() == this) {
                    parked.push_back(it->second);
                    sources.erase(it);
                }
            }
        }
    }
    // An object outside the registry gets just this attribute; its path does not enter the sources
    // map and FindBySource will not find it.
    m_attributes[Attr::Source()] = path;
    return true;
}

bool IndexedClassBase::LoadData(const Blob& blob, std::string& name, const LoadOptions& options)
{
    // The old record is dropped before parsing, so a failed ParseData does not bring the former
    // data back. `loaded` is set to true only after the parser has succeeded.
    m_pData.reset(new DataRecord());
    m_pData->data = blob;
    if (!ParseData(name, options))
        return false;
    m_pData->loaded = true;
    if (m_name.empty()) {
        std::string candidate = name;
        if (candidate.empty())
            candidate = NameFromSource(blob.GetSource());
        // Neither the parser nor the source offers a name: the load still succeeds and the object
        // stays unnamed.
        if (candidate.empty())
            return true;
        // SetName refuses only for a registered object whose candidate is taken; a numbered
        // variant is used then.
        if (!SetName(candidate)) {
            std::string unique;
            MakeUniqueName(candidate, unique);
            SetName(unique);
        }
    }
    return true;
}

// ---- registry --------------------------------------------------------------

bool IndexedClassBase::Register(const IndexedClassPtr& object, ClassKey key)
{
    if (!object)
        return false;
    // A positive index is kept, so registering again reuses the same slot. A new object or a clone
    // gets a fresh index, drawn before the registry lock is taken.
    if (object->m_nIndex <= 0)
        object->m_nIndex = NextIndex(key);
    Parking parked;
    Registry& r = TheRegistry();
    std::unique_lock<std::shared_timed_mutex> lock(r.lock);
    InstanceMaps& maps = GetMaps(r, key);
    IndexedClassPtr& slot = (*maps.index)[object->m_nIndex];
    if (slot)
        parked.push_back(slot);
    slot = object;
    if (!object->m_name.empty()) {
        // The last object registered under a name wins the name entry; the displaced one can still
        // be found by its index. The sources map is not filled here, which is why LoadFromData
        // calls SetSource after Register.
        IndexedClassPtr& named = Ensure(maps.names)[object->m_name];
        if (named)
            parked.push_back(named);
        named = object;
    }
    return true;
}

bool IndexedClassBase::Unregister(IndexedClassPtr& object, ClassKey key)
{
    if (!object)
        return false;
    // Keep only what the look-up needs: the object may die right here.
    IndexedClassBase* const raw = object.get();
    const int index = raw->m_nIndex;
    const std::string name = raw->m_name;
    // Dropping the caller's reference may run the destructor, which needs the registry lock, so it
    // happens before the lock is taken. From here on `raw` serves for comparing addresses and must
    // not be dereferenced.
    object.reset();
    Parking parked;
    Registry& r = TheRegistry();
    std::unique_lock<std::shared_timed_mutex> lock(r.lock);
    InstanceMaps* maps = FindMaps(r, key);
    if (!maps)
        return true;
    auto it = maps->index->find(index);
    if (it == maps->index->end() || it->second.get() != raw)
        return true;  // not (or no longer) registered: `raw` may be gone
    parked.push_back(it->second);
    maps->index->erase(it);
    if (!name.empty() && maps->names) {
        auto n = maps->names->find(name);
        if (n != maps->names->end() && n->second.get() == raw) {
            parked.push_back(n->second);
            maps->names->erase(n);
        }
    }
    return true;
}

void IndexedClassBase::ForgetAllInstances(ClassKey key)
{
    // Released after the lock is dropped: an object's destructor takes it.
    std::unique_ptr<InstanceMaps> forgotten;
    Registry& r = TheRegistry();
    std::unique_lock<std::shared_timed_mutex> lock(r.lock);
    auto it = r.classes.find(key);
    if (it != r.classes.end()) {
        // Objects still referenced elsewhere live on with their old index. When they die, the
        // destructor compares addresses and leaves a newer object under that index alone.
        forgotten = std::move(it->second);
        r.classes.erase(it);
    }
    // The next object gets index 1 again.
    {
        std::lock_guard<std::mutex> guard(r.counterLock);
        r.counters.erase(key);
    }
    lock.unlock();
}

bool IndexedClassBase::FindByIndex(int index, IndexedClassPtr& out, ClassKey key)
{
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_timed_mutex> lock(r.lock);
    InstanceMaps* maps = FindMaps(r, key);
    if (!maps)
        return false;
    auto it = maps->index->find(index);
    if (it == maps->index->end())
        return false;
    out = it->second;
    return true;
}

bool IndexedClassBase::FindByName(const std::string& name, IndexedClassPtr& out, ClassKey key)
{
    // Unnamed objects have no entry in the names map, so an empty name cannot match.
    if (name.empty())
        return false;
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_timed_mutex> lock(r.lock);
    InstanceMaps* maps = FindMaps(r, key);
    if (!maps || !maps->names)
        return false;
    auto it = maps->names->find(name);
    if (it == maps->names->end())
        return false;
    out = it->second;
    return true;
}

bool IndexedClassBase::FindBySource(const IndexedClassBase& prototype, const std::string& path, IndexedClassPtr& out)
{
    if (path.empty())
        return false;
    // Asked before the lock is taken, so an implementation of FindBuiltIn may use the registry
    // itself.
    if (prototype.FindBuiltIn(path, out))
        return true;
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_timed_mutex> lock(r.lock);
    InstanceMaps* maps = FindMaps(r, prototype.GetTypeKey());
    if (!maps || !maps->sources)
        return false;
    // The text is compared exactly; a caller must spell the path as it was given to SetSource,
    // which is why LoadFile normalises first.
    auto it = maps->sources->find(path);
    if (it == maps->sources->end())
        return false;
    out = it->second;
    return true;
}

bool IndexedClassBase::GetReadableMaps(ReadableMaps& out, ClassKey key)
{
    // `out` may still hold the shared lock from an earlier call, and one thread must not lock a
    // shared_timed_mutex twice.
    out.Release();
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_timed_mutex> lock(r.lock);
    InstanceMaps* maps = FindMaps(r, key);
    if (!maps)
        return false;
    out.m_index = maps->index;
    out.m_names = maps->names;
    out.m_sources = maps->sources;
    // The shared lock moves into `out` and is held until Release. Until then the same thread must
    // not register, rename or unregister objects of any class, because these wait for the
    // exclusive lock.
    out.m_lock = std::move(lock);
    return true;
}

bool IndexedClassBase::CopyInstances(Instances& out, ClassKey key)
{
    out = Instances();
    // The registered objects are taken under the shared lock; clones are
    // made outside it (object code never runs under the registry lock).
    std::vector<IndexedClassPtr> registered;
    {
        Registry& r = TheRegistry();
        std::shared_lock<std::shared_timed_mutex> lock(r.lock);
        InstanceMaps* maps = FindMaps(r, key);
        if (!maps)
            return false;
        registered.reserve(maps->index->size());
        for (const auto& entry : *maps->index)
            registered.push_back(entry.second);
    }
    for (const IndexedClassPtr& object : registered) {
        IndexedClassPtr clone(object->Clone());
        // Filed under the original's positive index although the clone itself carries the negated
        // one; by this key ApplyInstances finds the registered object again.
        out.index[object->m_nIndex] = clone;
        if (!clone->m_name.empty())
            out.names[clone->m_name] = clone;
    }
    // Remembers which keys existed at the time of the copy, so that later removals can be told
    // from objects registered by others in the meantime.
    out.snapshot = out.index;
    return true;
}

// Works in two steps: removals under one exclusive lock, then updates and additions one by one.
// With snapshot {1, 2, 3} and index {1, 3, -1}, object 2 is removed, 1 and 3 are updated, and the
// object under -1 is registered with a new index. Objects registered since the copy are not in the
// snapshot and stay.
bool IndexedClassBase::ApplyInstances(Instances* copy, ClassKey key)
{
    if (!copy)
        return false;
    {
        Parking parked;
        Registry& r = TheRegistry();
        std::unique_lock<std::shared_timed_mutex> lock(r.lock);
        if (InstanceMaps* maps = FindMaps(r, key)) {
            for (const auto& entry : copy->snapshot) {
                if (copy->index.count(entry.first))
                    continue;
                auto it = maps->index->find(entry.first);
                if (it == maps->index->end())
                    continue;
                // This reference keeps the object alive while its map entries are erased; it then
                // moves to `parked`, so no destructor runs under the lock.
                IndexedClassPtr object = it->second;
                maps->index->erase(it);
                if (!object->m_name.empty() && maps->names) {
                    auto n = maps->names->find(object->m_name);
                    if (n != maps->names->end() && n->second == object)
                        maps->names->erase(n);
                }
                parked.push_back(std::move(object));
            }
        }
        lock.unlock();
    }
    IndexMap applied;
    NameMap names;
    for (const auto& entry : copy->index) {
        const IndexedClassPtr& object = entry.second;
        if (!object)
            continue;
        IndexedClassPtr registered;
        // A positive key may have been unregistered since the copy was made; such an object is
        // registered anew like an added one.
        if (entry.first > 0 && FindByIndex(entry.first, registered, key)) {
            // The registered object is updated in place and not replaced, so references held
            // elsewhere see the new state.
            registered->CopyFrom(object);
            applied[entry.first] = object;
        } else {
            Register(object, key);
            // The index must be read after Register, which has just replaced a value of 0 or below
            // by a real one.
            applied[object->m_nIndex] = object;
        }
        if (!object->m_name.empty())
            names[object->m_name] = object;
    }
    // Newly registered objects now sit under their real indexes.
    copy->index = applied;
    copy->names = names;
    // With a fresh snapshot the same copy can be edited further and applied again.
    copy->snapshot = copy->index;
    return true;
}

int IndexedClassBase::LoadFromData(const IndexedClassBase& prototype, const Blob& blob, IndexedClassPtr& out,
                                   const LoadOptions& options)
{
    const ClassKey key = prototype.GetTypeKey();
    unsigned char digest[16];
    const bool hasDigest = blob.GetDigest(digest);
    // First check, before any parsing: bytes whose digest is already recorded lead straight to the
    // object made from them.
    if (hasDigest) {
        Registry& r = TheRegistry();
        std::shared_lock<std::shared_timed_mutex> lock(r.lock);
        InstanceMaps* maps = FindMaps(r, key);
        if (maps && maps->data) {
            auto it = maps->data->find(DigestKey(digest));
            if (it != maps->data->end()) {
                out = it->second;
                return kLoadedKnown;
            }
        }
    }
    // Parsing runs without the registry lock, because LoadData may take that lock itself through
    // SetName and MakeUniqueName.
    IndexedClassPtr object = prototype.NewUnregistered();
    std::string parserName;
    if (!object || !object->LoadData(blob, parserName, options))
        return kLoadFailed;

    int result = kLoadedNew;
    IndexedClassPtr known;
    unsigned char content[16];
    // Second check, after parsing: sources that differ in their bytes can still yield the same
    // content key and then share one object.
    const bool hasContent = object->GetContentKey(content);
    {
        Registry& r = TheRegistry();
        std::unique_lock<std::shared_timed_mutex> lock(r.lock);
        InstanceMaps& maps = GetMaps(r, key);
        if (hasContent) {
            DigestMap& contents = Ensure(maps.content);
            auto it = contents.find(DigestKey(content));
            if (it != contents.end()) {
                known = it->second;
                result = kLoadedKnown;
            } else {
                contents[DigestKey(content)] = object;
            }
        }
        // The digest is recorded for the known object as well, so the next load of these bytes
        // ends at the first check and skips the parser.
        if (hasDigest)
            Ensure(maps.data)[DigestKey(digest)] = result == kLoadedKnown ? known : object;
    }
    if (result == kLoadedKnown) {
        out = known;
        return result;  // `object` is released here, outside the lock
    }
    out = object;
    // Register comes before SetSource: it gives the object its index, and without one the path
    // would not be entered in the sources map.
    prototype.Register(object);
    object->m_attributes[Attr::InternalName()] = parserName;
    object->SetSource(blob.GetSource());
    return kLoadedNew;
}

int IndexedClassBase::LoadFile(const IndexedClassBase& prototype, const fs::path& path, IndexedClassPtr& out,
                               const LoadOptions& options)
{
    const std::string narrow = NormalizeObjectPath(path).string();
    if (narrow.empty())
        return kLoadFailed;
    // A source that is already known is answered without touching the disk, so a file changed
    // since its first load is not read again.
    if (prototype.FindBuiltIn(narrow, out) || FindBySource(prototype, narrow, out))
        return kLoadedKnown;

    // Only regular files: a device or a pipe named by a library file must
    // not block or feed endless bytes.
    boost::system::error_code ec;
    if (!fs::is_regular_file(fs::path(narrow), ec))
        return kLoadFailed;
    std::ifstream in(narrow.c_str(), std::ios::binary);
    if (!in)
        return kLoadFailed;
    const boost::uintmax_t size = fs::file_size(fs::path(narrow), ec);
    if (ec || size == 0)
        return kLoadFailed;
    if (size > kMaxObjectFileSize) {
        VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING, "Configuration file %s is too large (%llu bytes); skipped", narrow.c_str(),
               static_cast<unsigned long long>(size));
        return kLoadFailed;
    }
    Blob blob;
    try {
        blob.Read(in, narrow.c_str());
    } catch (const std::exception&) {
        return kLoadFailed;
    }
    // The size is checked again on what was really read, since the file may have changed after
    // file_size looked at it.
    if (blob.IsEmpty() || blob.GetSize() > kMaxObjectFileSize)
        return kLoadFailed;
    return LoadFromData(prototype, blob, out, options);
}

std::size_t IndexedClassBase::LoadDirectory(const IndexedClassBase& prototype, const SourceDirectory& directory,
                                            LoadList* out)
{
    const fs::path folder = NormalizeObjectPath(directory.directory);
    std::vector<fs::path> names;
    std::vector<std::string> patterns = directory.patterns;
    if (patterns.empty())
        patterns.push_back("*");
    // A pattern that cannot be listed is logged, and the remaining patterns still contribute their
    // files.
    for (const std::string& pattern : patterns) {
        try {
            Glob(fs::path(pattern), folder, names, directory.recurse);
        } catch (const std::exception& e) {
            VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING, "Cannot list the folder %s: %s", folder.string().c_str(), e.what());
        }
    }
    // A copy of the caller's options, extended by where the file was found, goes to each load.
    // Patterns "*.cfg" and "*.xml" arrive as "*.cfg|*.xml"; if none were given the text is empty,
    // although "*" was used for the search.
    LoadOptions options = directory.options;
    options[RegisteredString<char>("_directory")] = directory.directory.string();
    options[RegisteredString<char>("_recurse")] = directory.recurse ? "true" : "false";
    options[RegisteredString<char>("_glob_patterns")] = boost::algorithm::join(directory.patterns, "|");

    std::size_t count = 0;
    for (const fs::path& name : names) {
        const fs::path file = folder / name;
        boost::system::error_code ec;
        if (!fs::is_regular_file(file, ec))
            continue;  // sub-folders matched by a pattern
        IndexedClassPtr object;
        int result = kLoadFailed;
        // An exception from one file is logged and the loop goes on, so a single bad file does not
        // end the whole directory.
        try {
            result = prototype.LoadFile(file, object, options);
        } catch (const std::exception& e) {
            VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING, "Configuration file %s could not be loaded: %s", file.string().c_str(),
                   e.what());
            continue;
        }
        if (result == kLoadFailed) {
            VLFLog(nullptr, nullptr, VLF_LEVEL_INFORMATION, "Configuration file %s was not loaded", file.string().c_str());
            continue;
        }
        // Only newly loaded objects are put to the filter; one that was already known is counted
        // and listed without the test.
        if (result == kLoadedNew && directory.filter && !directory.filter->Test(object))
            continue;
        ++count;
        // `out` may be null when just the count is wanted.
        if (out)
            out->emplace_back(result, object);
    }
    return count;
}

bool IndexedClassBase::NameUnnamedInstances(ClassKey key)
{
    Instances copy;
    // No maps for this class means there is nothing to name, which counts as success.
    if (!CopyInstances(copy, key))
        return true;
    bool result = true;
    for (auto& entry : copy.index) {
        IndexedClassPtr& clone = entry.second;
        if (!clone->m_name.empty())
            continue;
        std::string preferred;
        // An object without name, description and source stays unnamed and makes the result false,
        // but the others are still handled.
        if (!clone->GetPreferredName(preferred)) {
            result = false;
            continue;
        }
        std::string unique;
        clone->MakeUniqueName(preferred, unique);
        // The clone's index is not positive, so this changes the clone alone; the registry is not
        // touched until ApplyInstances.
        clone->SetName(unique);
        copy.names[unique] = clone;
    }
    ApplyInstances(copy, key);
    return result;
}

} // namespace Velbrook
