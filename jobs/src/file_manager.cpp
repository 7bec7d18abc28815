// The file database behind managed files and folders.
//
// Lock order: tree mutex, then a record's mutex, then its entry's mutex; a
// record's users mutex and a handle's own mutex are taken alone (or last).

#include "jobs/file_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <regex>
#include <shared_mutex>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>

#include <unistd.h>

#include "core/paths.h"
#include "core/temporary_file.h"

namespace fs = boost::filesystem;

namespace Velbrook {
namespace FileManager {

// Falls out of the switch to null for a value outside the enum, such as one cast from an integer,
// so a caller has to check the result before using it as a string.
const char* EntryTypeName(EntryType type)
{
    switch (type) {
    case EntryType::File: return "File";
    case EntryType::Directory: return "Directory";
    case EntryType::SoftLink: return "SoftLink";
    }
    return nullptr;
}

namespace FileDB {

// The lock state and kind of one path. `owner` holds the serial of the handle that has the lock,
// and 0 means unlocked, so 0 must not be handed out as a serial.
struct Entry {
    std::shared_mutex mutex;
    fs::path path;
    EntryType kind = EntryType::File;
    uint32_t owner = 0;
};

// What a tree node and the handles on its path share. `path` is set when Tree::Find makes the node
// and does not change afterwards: a rename moves handles to another record instead of editing this
// one. Readers therefore take the path without locking `mutex`.
struct Reference {
    std::shared_mutex mutex;
    fs::path path;
    std::shared_ptr<Entry> entry;
    std::mutex usersMutex;
    // Weak, so that a record, which lives as long as the tree, does not keep its handles alive.
    std::vector<std::weak_ptr<DirEntry::BaseImpl>> users;

    // Ownership goes by serial, not by thread, and is not counted: a second call with the same
    // serial succeeds, and a single Unlock then releases it. A caller that may already own the
    // lock has to remember that first, as Tree::Rename does with `hadLock`.
    bool TryLock(uint32_t serial)
    {
        std::unique_lock<std::shared_mutex> lr(mutex);
        std::unique_lock<std::shared_mutex> le(entry->mutex);
        if (entry->owner == 0 || entry->owner == serial) {
            entry->owner = serial;
            return true;
        }
        return false;
    }
    // A serial that is not the owner changes nothing and gets false, which lets the handle's
    // destructor call this without asking who owns the lock.
    bool Unlock(uint32_t serial)
    {
        std::unique_lock<std::shared_mutex> lr(mutex);
        std::unique_lock<std::shared_mutex> le(entry->mutex);
        if (entry->owner == serial) {
            entry->owner = 0;
            return true;
        }
        return false;
    }
    // A snapshot: once both mutexes are released another handle may take or drop the lock.
    uint32_t Owner()
    {
        std::shared_lock<std::shared_mutex> lr(mutex);
        std::shared_lock<std::shared_mutex> le(entry->mutex);
        return entry->owner;
    }
    EntryType Kind()
    {
        std::shared_lock<std::shared_mutex> lr(mutex);
        std::shared_lock<std::shared_mutex> le(entry->mutex);
        return entry->kind;
    }
    void AddUser(const std::weak_ptr<DirEntry::BaseImpl>& user);
    void RemoveUser(const DirEntry::BaseImpl* user);
    std::vector<std::shared_ptr<DirEntry::BaseImpl>> LiveUsers();
};

using RefPtr = std::shared_ptr<Reference>;

struct Node {
    std::string element;
    RefPtr ref;
    // Held by pointer, so a node keeps its address while siblings are inserted beside it.
    std::map<std::string, std::unique_ptr<Node>> children;
};

// `created` means that the last element of the path had no node before the call. `locked` is also
// false when no lock was asked for. `record` stays null when the path has no elements.
struct FindResult {
    bool created = false;
    bool locked = false;
    RefPtr record;
};

// Resolves a path, one element per level, to a single record, so two handles on /a/b meet in the
// same Reference and compete for the same lock. Find adds nodes and nothing removes them, so a
// node does not prove that anything exists on disk.
class Tree {
public:
    std::shared_mutex mutex;

    // The caller holds `mutex` exclusively.
    FindResult Find(const fs::path& path, EntryType kind, bool lock, uint32_t serial);
    // The node of a path, or null; the caller holds `mutex`.
    Node* Lookup(const fs::path& path);
    bool Rename(DirEntry::BaseImpl& handle, const fs::path& target, RenameMode mode);
    void MoveChildren(const fs::path& oldPath, const fs::path& newPath);

    // The record of handles without a path. It is recognised by pointer and is not part of the
    // tree. Methods compare against it before locking, since otherwise unrelated pathless handles
    // would compete for one lock.
    static RefPtr EmptyRecord()
    {
        static RefPtr empty = [] {
            auto r = std::make_shared<Reference>();
            r->entry = std::make_shared<Entry>();
            return r;
        }();
        return empty;
    }

private:
    // Has no record of its own: "/" is one of its children. Find and Lookup turn away paths
    // without elements, so they do not end on this node and its null `ref`.
    Node top_;
};

Tree& GetTree()
{
    static Tree* tree = new Tree;   // lives until exit; handles may outlive statics
    return *tree;
}

} // namespace FileDB

// ---------------------------------------------------------------------------

class DirEntry::BaseImpl {
public:
    static BaseImpl& Of(const DirEntry& e) { return *e.impl_; }

    BaseImpl(const fs::path& path, EntryType kind, const Directory* home);
    ~BaseImpl();

    // Returns a copy taken under the handle's mutex, so the record stays usable for the caller
    // even if another thread repoints the handle meanwhile.
    FileDB::RefPtr GetRecord() const
    {
        std::lock_guard<std::mutex> l(mutex_);
        return record_;
    }
    void SetRecord(const FileDB::RefPtr& record)
    {
        std::lock_guard<std::mutex> l(mutex_);
        record_ = record;
    }
    // Removes this handle from its record's users, moves it to `record`.
    void Repoint(const FileDB::RefPtr& record)
    {
        // The lock on the path is not carried over; callers take it on the new record and drop it
        // on the old one themselves. Each step locks and releases its own mutex, so the handle's
        // mutex and a record's users mutex are not nested.
        FileDB::RefPtr old = GetRecord();
        if (old == record)
            return;
        if (old)
            old->RemoveUser(this);
        SetRecord(record);
        record->AddUser(self_);
    }

    fs::path GetRelativePath() const;

    const uint32_t serial;
    // Weak because a shared pointer to itself would keep the handle alive forever. Repoint needs
    // it to register the handle with its next record.
    std::weak_ptr<BaseImpl> self_;
    // Set by a successful Create or Open, or through SetHeld. A rename touches the disk only when
    // this is true. It is atomic because renaming a folder reads the flag of handles below it,
    // which other threads may be using.
    std::atomic<bool> held{false};
    std::unique_ptr<Directory> home;          // where MoveTo last moved it
    // The home given at construction. MoveTo replaces `home` but leaves this one alone.
    std::unique_ptr<Directory> recordedHome;
    // The path relative to the home when there is one, otherwise the full absolute path.
    fs::path recordedName;

    static uint32_t NextSerial()
    {
        static std::mutex m;
        static uint32_t counter = 1;
        std::lock_guard<std::mutex> l(m);
        uint32_t s = counter++;
        // After serial 4294967295 the counter wraps to 0 and is moved on to 1, because an owner of
        // 0 means unlocked.
        if (counter == 0)
            counter = 1;
        return s;
    }

    // Registration with the record happens here and not in the constructor, because `self_` can
    // only be set once a shared pointer owns the object. Handles on the empty record are not
    // registered.
    static std::shared_ptr<BaseImpl> Make(const fs::path& path, EntryType kind, const Directory* home)
    {
        auto impl = std::make_shared<BaseImpl>(path, kind, home);
        impl->self_ = impl;
        if (impl->record_ != FileDB::Tree::EmptyRecord())
            impl->record_->AddUser(impl->self_);
        return impl;
    }

private:
    mutable std::mutex mutex_;
    FileDB::RefPtr record_;
};

namespace {
DirEntry::BaseImpl& BaseImplOf(const DirEntry& e) { return DirEntry::BaseImpl::Of(e); }
} // namespace

namespace FileDB {

void Reference::AddUser(const std::weak_ptr<DirEntry::BaseImpl>& user)
{
    std::lock_guard<std::mutex> l(usersMutex);
    auto p = user.lock();
    // Two weak pointers are equal when neither is ordered before the other. This compares control
    // blocks, so it also works for expired entries and keeps a handle from being listed twice.
    for (auto& u : users)
        if (!u.owner_before(user) && !user.owner_before(u))
            return;
    users.push_back(user);
}

// Also sweeps out expired entries. When ~BaseImpl calls this, the handle's own weak pointer can no
// longer be locked, so it is removed as expired and not by its address.
void Reference::RemoveUser(const DirEntry::BaseImpl* user)
{
    std::lock_guard<std::mutex> l(usersMutex);
    users.erase(std::remove_if(users.begin(), users.end(),
                               [user](const std::weak_ptr<DirEntry::BaseImpl>& w) {
                                   auto p = w.lock();
                                   return !p || p.get() == user;
                               }),
                users.end());
}

// Returns strong pointers in a separate list, so the handles stay alive while the caller works on
// them. The caller may also Repoint them inside its loop, which edits `users` and needs the users
// mutex.
std::vector<std::shared_ptr<DirEntry::BaseImpl>> Reference::LiveUsers()
{
    std::lock_guard<std::mutex> l(usersMutex);
    std::vector<std::shared_ptr<DirEntry::BaseImpl>> out;
    for (auto& w : users)
        if (auto p = w.lock())
            out.push_back(p);
    return out;
}

namespace {

// The elements of an absolute, normalised path: "/" then one per name.
std::vector<std::string> Elements(const fs::path& path)
{
    std::vector<std::string> out;
    for (const auto& e : path) {
        const std::string s = e.string();
        if (s.empty() || s == ".")
            continue;
        out.push_back(s);
    }
    return out;
}

// Turns /a/b/ into /a/b, so both spellings reach the same node. The size check keeps "/" itself
// from becoming empty.
fs::path Cleaned(const fs::path& path)
{
    std::string text = path.generic_string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

} // namespace

// Walks down from the top and adds the nodes that are missing, so even a plain lookup of a new
// path grows the tree. The disk is not consulted.
FindResult Tree::Find(const fs::path& rawPath, EntryType kind, bool lock, uint32_t serial)
{
    FindResult result;
    if (rawPath.empty())
        return result;
    const fs::path path = Cleaned(rawPath);
    const std::vector<std::string> elements = Elements(path);
    if (elements.empty())
        return result;
    Node* node = &top_;
    fs::path sofar;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::string& el = elements[i];
        // For /a/b this gives "/", then "/a", then "/a/b"; each new node stores the path reached
        // so far.
        sofar = (i == 0) ? fs::path(el) : sofar / el;
        auto it = node->children.find(el);
        if (it == node->children.end()) {
            auto child = std::make_unique<Node>();
            child->element = el;
            child->ref = std::make_shared<Reference>();
            child->ref->path = sofar;
            child->ref->entry = std::make_shared<Entry>();
            child->ref->entry->path = sofar;
            // Elements before the last must be folders, so `kind` applies to the last one only. A
            // node that already exists keeps the kind it was made with.
            child->ref->entry->kind = (i + 1 == elements.size()) ? kind : EntryType::Directory;
            it = node->children.emplace(el, std::move(child)).first;
            result.created = (i + 1 == elements.size());
        }
        node = it->second.get();
    }
    result.record = node->ref;
    if (lock)
        result.locked = node->ref->TryLock(serial);
    return result;
}

// Unlike Find this adds nothing, and gives null as soon as one element has no node.
Node* Tree::Lookup(const fs::path& path)
{
    const std::vector<std::string> elements = Elements(Cleaned(path));
    if (elements.empty())
        return nullptr;
    Node* node = &top_;
    for (const auto& el : elements) {
        auto it = node->children.find(el);
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

namespace {

bool Exists(const fs::path& p)
{
    boost::system::error_code ec;
    // The link itself is examined, not what it points to, so a dangling link counts as existing.
    fs::file_status st = fs::symlink_status(p, ec);
    return !ec && st.type() != fs::file_not_found && st.type() != fs::status_error;
}

// Copies a file or a folder tree to `to`, which must not exist.
void CopyTree(const fs::path& from, const fs::path& to)
{
    if (fs::is_directory(fs::symlink_status(from))) {
        fs::create_directory(to);
        for (fs::directory_iterator it(from), end; it != end; ++it)
            CopyTree(it->path(), to / it->path().filename());
    } else {
        // Failures throw, which leaves a partial copy behind; ReplaceOnDisk removes it.
        fs::copy_file(from, to, fs::copy_option::fail_if_exists);
    }
}

// Puts the entry at `source` in the place of `target` in one step: rename
// over it, or, across file systems, copy to a fresh name in the target's
// folder and rename that over the target.
void ReplaceOnDisk(const fs::path& source, const fs::path& target)
{
    boost::system::error_code ec;
    fs::rename(source, target, ec);
    if (!ec)
        return;
    // EXDEV means that the two paths lie on different file systems, the one failure that copying
    // can get round. Other errors go to the caller.
    if (ec.value() != EXDEV)
        throw fs::filesystem_error("rename", source, target, ec);
    const fs::path folder = target.parent_path();
    fs::path temp;
    for (int i = 0; i < 1000; ++i) {
        // Each % becomes a random hexadecimal digit. The name lies beside the target so that the
        // last rename stays within one folder and the target does not appear half copied.
        fs::path candidate = folder / fs::unique_path(".velbrook-move-%%%%%%%%");
        if (!Exists(candidate)) {
            temp = candidate;
            break;
        }
    }
    if (temp.empty())
        throw fs::filesystem_error("no temporary name", target, make_error_code(boost::system::errc::file_exists));
    try {
        CopyTree(source, temp);
        fs::rename(temp, target);
    } catch (...) {
        boost::system::error_code ignore;
        fs::remove_all(temp, ignore);
        throw;
    }
    // Comes last, so that a failed copy or rename leaves the source complete.
    fs::remove_all(source);
}

} // namespace

// How many numbered names a Unique rename tries before it gives up.
constexpr uint32_t kUniqueTryLimit = 100000;

// Moves a handle to the record of `target` and, if the handle is held, moves the file or folder on
// disk too. Both records are locked under the handle's serial meanwhile, and false means the
// handle still points to its old record. The tree mutex stays locked throughout, so nothing called
// from here may construct a handle with a path: that constructor takes the same mutex.
bool Tree::Rename(DirEntry::BaseImpl& handle, const fs::path& target, RenameMode mode)
{
    RefPtr oldRecord = handle.GetRecord();
    if (oldRecord == EmptyRecord() || target.empty())
        return false;
    const uint32_t serial = handle.serial;
    // Has to be read before TryLock, which succeeds whether or not this handle already owned the
    // lock. It decides whether a lock remains at the end.
    const bool hadLock = oldRecord->Owner() == serial;
    if (!oldRecord->TryLock(serial))
        return false;

    std::unique_lock<std::shared_mutex> treeLock(mutex);
    const EntryType kind = oldRecord->Kind();
    FindResult found = Find(target, kind, true, serial);
    // Gives back what this call acquired: the target's lock if it was obtained, and the source's
    // lock unless the caller had it before.
    auto fail = [&](const RefPtr& targetRecord, bool targetLocked) {
        if (targetRecord && targetLocked && targetRecord != oldRecord)
            targetRecord->Unlock(serial);
        if (!hadLock)
            oldRecord->Unlock(serial);
        return false;
    };
    if (!found.record)
        return fail(nullptr, false);
    // Find locked the same record again under the same serial. Locks are not counted, so one
    // Unlock is enough.
    if (found.record == oldRecord) {
        // Renaming onto its own path: nothing to do on disk or in the table.
        if (!hadLock)
            oldRecord->Unlock(serial);
        return true;
    }

    fs::path targetPath = found.record->path;
    // A path conflicts if the tree already knew it or if something is on disk there. The first can
    // be true without the second, for instance after a handle was made for a file that was never
    // created.
    const bool conflict = !found.created || Exists(targetPath);
    if (conflict) {
        switch (mode) {
        // An existing target may be replaced, but not while another handle owns its lock.
        case Overwrite:
            if (!found.locked)
                return fail(found.record, false);
            break;
        case Unique: {
            // The wanted name is given up, so its lock must not stay behind while numbered names
            // are tried.
            if (found.locked)
                found.record->Unlock(serial);
            const fs::path folder = targetPath.parent_path();
            const std::string stem = targetPath.stem().string();
            const std::string ext = targetPath.extension().string();
            bool got = false;
            for (uint32_t n = 1; n <= kUniqueTryLimit; ++n) {
                // For /d/a.txt this tries /d/a-1.txt, /d/a-2.txt and so on. Only the last
                // extension is split off, so a.tar.gz becomes a.tar-1.gz.
                const fs::path candidate = folder / (stem + "-" + std::to_string(n) + ext);
                FindResult c = Find(candidate, kind, true, serial);
                // A numbered name can be the source itself, as when a-1.txt is renamed to a.txt.
                // It is skipped without Unlock, since that would release the source's lock in the
                // middle of the rename.
                if (c.record == oldRecord) {
                    continue;
                }
                // A candidate needs both: no other handle owns it and nothing is on disk. Its lock
                // is then kept as the target's lock; a candidate that is locked but taken on disk
                // is released below.
                if (c.locked && !Exists(candidate)) {
                    found = c;
                    targetPath = c.record->path;
                    got = true;
                    break;
                }
                if (c.locked)
                    c.record->Unlock(serial);
            }
            if (!got)
                return fail(nullptr, false);
            break;
        }
        // Being known to the tree is no obstacle here. Only a lock of another handle or something
        // on disk makes the rename fail.
        case FailIfExists:
            if (!found.locked)
                return fail(nullptr, false);
            if (Exists(targetPath))
                return fail(found.record, true);
            break;
        default:
            return fail(found.record, found.locked);
        }
    }

    const fs::path oldPath = oldRecord->path;
    // A handle that is not held merely changes its path. For a held one, disk errors are caught
    // and become a false result, with the locks given back and the handle not yet repointed.
    if (handle.held) {
        try {
            const fs::path folder = targetPath.parent_path();
            if (!folder.empty() && !fs::exists(folder))
                fs::create_directories(folder);
            ReplaceOnDisk(oldPath, targetPath);
        } catch (const std::exception&) {
            return fail(found.record, found.locked);
        }
        // Handles below a moved folder still name the old location, so the held ones are moved
        // along with it.
        if (kind == EntryType::Directory)
            MoveChildren(oldPath, targetPath);
    }
    // The lock follows the handle: the old record is always released, and the new one stays locked
    // only if the handle was locked before the call.
    handle.Repoint(found.record);
    oldRecord->Unlock(serial);
    if (!hadLock)
        found.record->Unlock(serial);
    return true;
}

// Needs the tree mutex held exclusively, since it calls Find. With /a moved to /b, a held handle
// on /a/x/f.txt goes to the record of /b/x/f.txt. Handles that are not held stay on their old
// path.
void Tree::MoveChildren(const fs::path& oldPath, const fs::path& newPath)
{
    Node* oldNode = Lookup(oldPath);
    if (!oldNode)
        return;
    const std::vector<std::string> oldEls = Elements(Cleaned(oldPath));
    const std::vector<std::string> newEls = Elements(Cleaned(newPath));

    auto join = [](const std::vector<std::string>& els, std::size_t upTo) {
        fs::path p;
        for (std::size_t i = 0; i < upTo && i < els.size(); ++i)
            p = (i == 0) ? fs::path(els[i]) : p / els[i];
        return p;
    };

    // Collect every node below the old folder first: Find adds nodes.
    std::vector<std::pair<RefPtr, fs::path>> below;   // record, path relative to the old folder
    std::vector<std::pair<Node*, fs::path>> stack{{oldNode, fs::path()}};
    while (!stack.empty()) {
        auto [node, rel] = stack.back();
        stack.pop_back();
        for (auto& kv : node->children) {
            const fs::path r = rel.empty() ? fs::path(kv.first) : rel / kv.first;
            below.emplace_back(kv.second->ref, r);
            stack.emplace_back(kv.second.get(), r);
        }
    }

    for (auto& item : below) {
        const RefPtr& record = item.first;
        const fs::path childNew = Cleaned(newPath) / item.second;
        for (auto& user : record->LiveUsers()) {
            if (!user->held)
                continue;
            // A lock the handle owned is taken on the new record under the same serial before the
            // old one is released.
            const bool ownedLock = record->Owner() == user->serial;
            FindResult f = Find(childNew, record->Kind(), ownedLock, user->serial);
            if (ownedLock)
                record->Unlock(user->serial);
            user->Repoint(f.record);
            // The home is a separate handle with its own record and has to follow as well, or
            // paths relative to it would be worked out from the old location.
            if (user->home) {
                Directory& home = *user->home;
                const RefPtr homeRecord = BaseImplOf(home).GetRecord();
                const std::vector<std::string> homeEls = Elements(homeRecord->path);
                // The size test comes first because std::equal reads as many elements from the
                // second range as the first one has.
                bool inside = homeEls.size() >= oldEls.size() &&
                              std::equal(oldEls.begin(), oldEls.end(), homeEls.begin());
                bool above = !inside && homeEls.size() < oldEls.size() &&
                             std::equal(homeEls.begin(), homeEls.end(), oldEls.begin());
                fs::path homeNew;
                // A home within the moved folder keeps its place there: with /a moved to /b/c, a
                // home of /a/x becomes /b/c/x.
                if (inside) {
                    homeNew = Cleaned(newPath);
                    for (std::size_t i = oldEls.size(); i < homeEls.size(); ++i)
                        homeNew /= homeEls[i];
                } else if (above) {
                    // A home above the folder stays the same number of levels above it. With
                    // /p/q/a moved to /r/s/a, a home of /p gives up = 4 - 2 = 2, and the first 4 -
                    // 2 elements of the new path make /r. If the new path has too few levels, the
                    // home is left as it is.
                    const std::size_t up = oldEls.size() - homeEls.size();
                    if (newEls.size() > up)
                        homeNew = join(newEls, newEls.size() - up);
                }
                if (!homeNew.empty()) {
                    FindResult h = Find(homeNew, EntryType::Directory, false, 0);
                    // The existing home handle is repointed instead of replaced, because
                    // constructing a new Directory would lock the tree mutex that is already held.
                    BaseImplOf(home).Repoint(h.record);
                }
            }
        }
    }
}

} // namespace FileDB

// ---------------------------------------------------------------------------

DirEntry::BaseImpl::BaseImpl(const fs::path& path, EntryType kind, const Directory* homeFolder)
    : serial(NextSerial())
{
    if (path.empty()) {
        record_ = FileDB::Tree::EmptyRecord();
        return;
    }
    fs::path absolute;
    if (homeFolder && !homeFolder->GetPath().empty())
        absolute = fs::absolute(path, homeFolder->GetPath());
    else
        absolute = fs::absolute(path);   // throws when the current folder cannot be read
    absolute = NormalizePath(absolute);
    // There are no short names on this platform: the long form of a path is
    // the path itself.
    recordedName = absolute;
    {
        FileDB::Tree& tree = FileDB::GetTree();
        // Limited to this block: the Directory copies made below run this same constructor and
        // lock the mutex again, which is not recursive.
        std::unique_lock<std::shared_mutex> l(tree.mutex);
        record_ = tree.Find(absolute, kind, false, 0).record;
    }
    if (homeFolder && !homeFolder->GetPath().empty()) {
        recordedHome = std::make_unique<Directory>(*homeFolder);
        home = std::make_unique<Directory>(*homeFolder);
        // GetRelativePath reads both `home` and `record_`, so it can only be called once they are
        // set. For a home of /h and a path of sub/f.txt the result is sub/f.txt.
        recordedName = GetRelativePath() / path.filename();
    }
}

// Frees the path for other handles if this one still owned its lock. The tree mutex is not needed,
// as the node and its record stay in the tree.
DirEntry::BaseImpl::~BaseImpl()
{
    FileDB::RefPtr record = GetRecord();
    if (record && record != FileDB::Tree::EmptyRecord()) {
        record->Unlock(serial);
        record->RemoveUser(this);
    }
}

// Gives the way from the home to the folder of this entry, without the entry's own name. For home
// /a/c and entry /a/b/f.txt the common part is "/" and "a"; one element of the home is left,
// giving "..", then "b" follows, so the result is ../b.
fs::path DirEntry::BaseImpl::GetRelativePath() const
{
    if (!home)
        return fs::path();
    const std::vector<std::string> mine = FileDB::Elements(GetRecord()->path);
    const std::vector<std::string> base = FileDB::Elements(BaseImplOf(*home).GetRecord()->path);
    std::size_t common = 0;
    while (common < mine.size() && common < base.size() && mine[common] == base[common])
        ++common;
    fs::path out;
    for (std::size_t i = common; i < base.size(); ++i)
        out /= "..";
    for (std::size_t i = common; i + 1 < mine.size(); ++i)
        out /= mine[i];
    return out;
}

// ---------------------------------------------------------------------------

DirEntry::DirEntry(const fs::path& path, EntryType kind)
    : impl_(BaseImpl::Make(path, kind, nullptr))
{
}

// A copy is a new handle on the same path with its own serial. It does not inherit the lock or the
// held flag, and it records the source's current home, not the one the source recorded.
DirEntry::DirEntry(const DirEntry& other)
{
    FileDB::RefPtr rec = other.impl_->GetRecord();
    impl_ = BaseImpl::Make(rec->path, rec->Kind(), other.impl_->home.get());
}

DirEntry& DirEntry::operator=(const DirEntry& other)
{
    if (this == &other)
        return *this;
    FileDB::RefPtr rec = other.impl_->GetRecord();
    impl_ = BaseImpl::Make(rec->path, rec->Kind(), other.impl_->home.get());
    return *this;
}

DirEntry::~DirEntry() = default;

// Acts on the disk only. The handle keeps its record, so the same path can be created again.
bool DirEntry::Remove()
{
    const fs::path path = GetPath();
    if (path.empty())
        return false;
    return fs::remove(path);   // throws for a folder that is not empty
}

bool DirEntry::Relocate(RenameMode mode)
{
    if (!impl_->recordedHome)
        return false;
    const Directory home(*impl_->recordedHome);
    if (!MoveTo(home, true, mode))
        return false;
    if (impl_->recordedName.has_parent_path())
        return Rename(impl_->recordedName, mode);
    return true;
}

bool DirEntry::MoveTo(const Directory& destination, bool flat, RenameMode mode)
{
    if (impl_->home) {
        FileDB::RefPtr a = BaseImplOf(destination).GetRecord();
        FileDB::RefPtr b = BaseImplOf(*impl_->home).GetRecord();
        // Equal entries mean that the handle already has this home, and the call reports false
        // without moving anything.
        if (a->entry == b->entry)
            return false;
    }
    fs::path target = destination.GetPath();
    if (target.empty())
        return false;
    if (!flat)
        target /= impl_->GetRelativePath();
    target /= GetFilename();
    if (!FileDB::GetTree().Rename(*impl_, NormalizePath(target), mode))
        return false;
    // Changed only after the rename succeeded, because the relative path above is worked out from
    // the old home.
    impl_->home = std::make_unique<Directory>(destination);
    return true;
}

// Changes the name within the same folder. `newPath` may be a bare name or carry a folder, but a
// folder other than the current one is refused.
bool DirEntry::Rename(const fs::path& newPath, RenameMode mode)
{
    const fs::path folder = GetParentPath();
    if (newPath.has_parent_path()) {
        const std::vector<std::string> a = FileDB::Elements(FileDB::Cleaned(newPath.parent_path()));
        const std::vector<std::string> b = FileDB::Elements(folder);
        if (a != b)
            return false;
    }
    return FileDB::GetTree().Rename(*impl_, folder / newPath.filename(), mode);
}

fs::path DirEntry::GetPath() const { return impl_->GetRecord()->path; }
fs::path DirEntry::GetFilename() const { return GetPath().filename(); }
fs::path DirEntry::GetStem() const { return GetPath().stem(); }
std::string DirEntry::GetExtension() const
{
    std::string e = GetPath().extension().string();
    if (!e.empty() && e[0] == '.')
        e.erase(0, 1);
    return e;
}
fs::path DirEntry::GetParentPath() const { return GetPath().parent_path(); }
EntryType DirEntry::GetType() const { return impl_->GetRecord()->Kind(); }

bool DirEntry::SetLocked(bool locked)
{
    FileDB::RefPtr rec = impl_->GetRecord();
    if (rec == FileDB::Tree::EmptyRecord())
        return false;
    return locked ? rec->TryLock(impl_->serial) : rec->Unlock(impl_->serial);
}

// True only for the handle that owns the lock. A copy of a locked handle has another serial and
// reports false.
bool DirEntry::IsLocked() const
{
    FileDB::RefPtr rec = impl_->GetRecord();
    return rec != FileDB::Tree::EmptyRecord() && rec->Owner() == impl_->serial;
}

void DirEntry::SetHeld(bool held) { impl_->held = held; }
bool DirEntry::IsHeld() const { return impl_->held; }
uint32_t DirEntry::GetSerial() const { return impl_->serial; }

fs::path DirEntry::GetHomeFolder() const { return impl_->home ? impl_->home->GetPath() : fs::path(); }
fs::path DirEntry::GetRecordedHome() const
{
    return impl_->recordedHome ? impl_->recordedHome->GetPath() : fs::path();
}
fs::path DirEntry::GetRecordedName() const { return impl_->recordedName; }

// ---------------------------------------------------------------------------

File::File() : DirEntry(fs::path(), EntryType::File) {}
File::File(const fs::path& path) : DirEntry(path, EntryType::File) {}
File::File(const File& other) : DirEntry(other) {}
File& File::operator=(const File& other)
{
    DirEntry::operator=(other);
    return *this;
}
File::~File() = default;

// Opening with "w" empties a file that already exists. The stream is closed again at once, while
// the lock and the held flag remain.
bool File::Create() { return static_cast<bool>(Open("w")); }

// Takes the path's lock first and gives null if another handle owns it. Missing parent folders are
// created whatever the mode. Closing the stream does not release the lock; that takes
// SetLocked(false) or the end of the handle.
std::shared_ptr<std::FILE> File::Open(const char* mode)
{
    FileDB::RefPtr rec = impl_->GetRecord();
    if (rec == FileDB::Tree::EmptyRecord() || !mode)
        return nullptr;
    if (!rec->TryLock(impl_->serial))
        return nullptr;
    const fs::path path = rec->path;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f)
        return nullptr;
    impl_->held = true;
    return std::shared_ptr<std::FILE>(f, [](std::FILE* s) { std::fclose(s); });
}

bool File::RenameKeepingExtension(const fs::path& newPath, RenameMode mode)
{
    return Rename(fs::path(newPath.string() + GetPath().extension().string()), mode);
}

bool File::ReplaceExtension(const std::string& extension, RenameMode mode)
{
    fs::path p = GetPath();
    // Accepts the extension with or without its dot, and an empty string removes the present one.
    p.replace_extension(extension);
    return Rename(p, mode);
}

// Puts the suffix before the extension: a.txt with "_old" becomes a_old.txt.
bool File::AddNameSuffix(const std::string& suffix, RenameMode mode)
{
    const fs::path p = GetPath();
    return Rename(p.parent_path() / (p.stem().string() + suffix + p.extension().string()), mode);
}

// ---------------------------------------------------------------------------

Directory::Directory() : DirEntry(fs::path(), EntryType::Directory) {}
Directory::Directory(const fs::path& path) : DirEntry(path, EntryType::Directory) {}
Directory::Directory(const Directory& other) : DirEntry(other) {}
Directory& Directory::operator=(const Directory& other)
{
    DirEntry::operator=(other);
    return *this;
}
Directory::~Directory() = default;

// Locks the path before touching the disk and keeps the lock on success. A folder that already
// exists is accepted and becomes held too.
bool Directory::Create()
{
    FileDB::RefPtr rec = impl_->GetRecord();
    if (rec == FileDB::Tree::EmptyRecord())
        return false;
    if (!rec->TryLock(impl_->serial))
        return false;
    const fs::path path = rec->path;
    if (!fs::is_directory(path))
        fs::create_directories(path);
    impl_->held = true;
    return true;
}

// ---------------------------------------------------------------------------

int CleanupWorkingDirectories()
{
    const std::string temp = GetTemporaryDirectory();
    if (temp.empty())
        return 0;
    static const std::regex pattern("VelbrookFM_[0-9a-f]{6}_dir");
    // Fourteen days back, 14 * 24 * 3600 = 1209600 seconds before now.
    const auto limit = std::time(nullptr) - 14 * 24 * 3600;
    int removed = 0;
    boost::system::error_code ec;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!std::regex_match(name, pattern))
            continue;
        boost::system::error_code e2;
        // Links are not followed here, so a link with a matching name is passed over.
        if (!fs::is_directory(fs::symlink_status(it->path(), e2)) || e2)
            continue;
        // Only our own folders, and only when nothing in them is recent.
        bool stale = true;
        for (fs::recursive_directory_iterator r(it->path(), e2), rend; !e2 && r != rend; r.increment(e2)) {
            boost::system::error_code e3;
            const std::time_t t = fs::last_write_time(r->path(), e3);
            // One entry newer than the limit, or one whose time cannot be read, is enough to keep
            // the whole folder.
            if (e3 || t > limit) {
                stale = false;
                break;
            }
        }
        // An error while walking the folder leaves its contents partly unseen, so the folder is
        // kept.
        if (!stale || e2)
            continue;
        boost::system::error_code e4;
        fs::remove_all(it->path(), e4);
        // Counts only folders that were removed without an error.
        if (!e4)
            ++removed;
    }
    return removed;
}

} // namespace FileManager
} // namespace Velbrook
