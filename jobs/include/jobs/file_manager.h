#pragma once
// Managed files and folders: handles on paths that one process-wide file
// database records.  The database holds one record per path that any handle
// has named during the run, with the entry's kind and an advisory ownership
// lock; every handle is registered with its record.  Handles create, open,
// remove, rename and move entries on disk and keep the database in step:
// a rename can pick a free numbered name, and moving a folder carries along
// the held handles of everything inside it.
//
// Paths are UTF-8 with "/" separators and compare case-sensitively.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include "core/serialization_types.h"

namespace Velbrook {
namespace FileManager {

enum class EntryType : int32_t { File = 0, Directory = 1, SoftLink = 2 };

// "File", "Directory", "SoftLink"; null for any other value.
const char* EntryTypeName(EntryType type);

enum RenameMode : int32_t { Overwrite = 0, Unique = 1, FailIfExists = 2 };

class Directory;

// The handle base.  Every handle has a state of its own: copying a handle
// makes a new one on the same record, not held and without the lock.
class DirEntry {
public:
    class BaseImpl;

    virtual ~DirEntry();
    DirEntry& operator=(const DirEntry& other);

    // Removes the file or empty folder at the path: true when something
    // was removed, false when nothing was there.  Other failures throw
    // boost::filesystem::filesystem_error.
    virtual bool Remove();
    // Moves the entry back into the folder it was recorded in (see the
    // source for the rules); false without a recorded home.
    virtual bool Relocate(RenameMode mode);
    virtual bool Create() = 0;
    // Moves the entry into `destination`, below its place relative to its
    // home folder unless `flat` is set.
    virtual bool MoveTo(const Directory& destination, bool flat, RenameMode mode);
    // Renames the entry within its folder; a new path whose folder differs
    // from the entry's folder is refused.
    bool Rename(const boost::filesystem::path& newPath, RenameMode mode);

    boost::filesystem::path GetPath() const;
    boost::filesystem::path GetFilename() const;
    boost::filesystem::path GetStem() const;
    // The extension without its leading dot.
    std::string GetExtension() const;
    boost::filesystem::path GetParentPath() const;
    EntryType GetType() const;

    // True takes the ownership lock for this handle, false releases it when
    // this handle holds it; answers whether that worked.
    bool SetLocked(bool locked);
    bool IsLocked() const;   // this handle holds the lock
    void SetHeld(bool held);
    bool IsHeld() const;

    // The folder MoveTo last moved the entry into, and the recorded home
    // and name (for Relocate); empty paths when there is none.
    boost::filesystem::path GetHomeFolder() const;
    boost::filesystem::path GetRecordedHome() const;
    boost::filesystem::path GetRecordedName() const;

    // The ownership serial of this handle (unique per handle, never 0).
    uint32_t GetSerial() const;

protected:
    DirEntry(const boost::filesystem::path& path, EntryType kind);
    DirEntry(const DirEntry& other);

    template <class Archive>
    void SaveEntry(Archive& ar) const
    {
        const boost::filesystem::path path = GetPath();
        ar& boost::serialization::make_nvp("Path", path);
        if (const char* name = EntryTypeName(GetType())) {
            std::string type = name;
            ar& boost::serialization::make_nvp("Type", type);
        }
    }

    template <class Archive>
    static boost::filesystem::path LoadPath(Archive& ar, unsigned int version)
    {
        boost::filesystem::path path;
        if (version >= 1) {
            ar& boost::serialization::make_nvp("Path", path);
        } else {
            std::string narrow;
            ar& boost::serialization::make_nvp("Path", narrow);
            path = boost::filesystem::path(narrow);
        }
        std::string type;   // read and not used: the class decides the kind
        ar& boost::serialization::make_nvp("Type", type);
        return path;
    }

    std::shared_ptr<BaseImpl> impl_;

    friend class Directory;
    friend class BaseImpl;
};

class File : public DirEntry {
public:
    File();
    explicit File(const boost::filesystem::path& path);
    File(const File& other);
    File& operator=(const File& other);
    ~File() override;

    // Opens the file (creating it when missing) with the empty-mode
    // semantics of "w".  True when it opened.
    bool Create() override;
    // Takes the ownership lock, creates the parent folders and opens the
    // file with a C run-time mode ("rb", "w", ...).  Empty when another
    // handle holds the lock or the file does not open.  The handle keeps
    // the lock and becomes held.
    std::shared_ptr<std::FILE> Open(const char* mode);

    bool RenameKeepingExtension(const boost::filesystem::path& newPath, RenameMode mode);
    // `extension` with or without its dot.
    bool ReplaceExtension(const std::string& extension, RenameMode mode);
    bool AddNameSuffix(const std::string& suffix, RenameMode mode);

    template <class Archive>
    void save(Archive& ar, const unsigned int /*version*/) const { SaveEntry(ar); }
    template <class Archive>
    void load(Archive& ar, const unsigned int version) { *this = File(LoadPath(ar, version)); }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

class Directory : public DirEntry {
public:
    Directory();
    explicit Directory(const boost::filesystem::path& path);
    Directory(const Directory& other);
    Directory& operator=(const Directory& other);
    ~Directory() override;

    // Takes the ownership lock (false when another handle holds it), makes
    // the folder with its missing parents and becomes held.
    bool Create() override;

    template <class Archive>
    void save(Archive& ar, const unsigned int /*version*/) const { SaveEntry(ar); }
    template <class Archive>
    void load(Archive& ar, const unsigned int version) { *this = Directory(LoadPath(ar, version)); }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

// The work-area clean-up: looks for stale work folders in the temporary
// folder ("VelbrookFM_xxxxxx_dir") and removes those whose entries are all
// older than 14 days.  Answers how many folders it removed.
int CleanupWorkingDirectories();

} // namespace FileManager
} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::FileManager::File, 1)
BOOST_CLASS_VERSION(Velbrook::FileManager::Directory, 1)
