// Ink-set exchange files: export and import.

#include "config/inkset_exchange.h"

#include <array>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include "config/import_object.h"
#include "jobs/job_file.h"
#include "jobs/log_client.h"

namespace fs = boost::filesystem;

namespace Velbrook {
namespace Printer {

namespace {

const char kNotAnInkSetFile[] = "File does not appear to be a Tintora inkset";
const char kErrorReadingObject[] = "Error reading object";

// One generator serves all threads, and the mutex is needed because a call changes its state. It
// is never deleted, so it can still be used while static objects are being destroyed.
std::string NewUuid()
{
    static boost::uuids::random_generator* generator = new boost::uuids::random_generator();
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    return boost::uuids::to_string((*generator)());
}

// A text shorter than the head does not match: "prof" does not start with "profile". Case counts
// as well, which keeps the document "Profiles" apart from the entries "profile1", "profile2".
bool StartsWith(const std::string& text, const char* head)
{
    return text.compare(0, std::char_traits<char>::length(head), head) == 0;
}

bool IsDocument(const std::string& name)
{
    return name == "InkSets" || name == "Profiles" || name == "Curves";
}

// A size as the bounds are given: "64 KiB", "16 MiB".
std::string SizeText(std::uint64_t bytes)
{
    // MiB is used only for whole multiples: 16777216 gives "16 MiB", while 1572864 gives "1536
    // KiB". Other sizes are rounded down to KiB.
    return bytes >= (1ull << 20) && bytes % (1ull << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                                              : std::to_string(bytes >> 10) + " KiB";
}

std::string TooLarge(const std::string& name)
{
    return "The entry \"" + name + "\" is larger than " + SizeText(ExchangeEntryBound(name));
}

std::string TooLong()
{
    return "The file is larger than " + SizeText(kMaxExchangeFileSize);
}

std::string TooMany()
{
    return "The file holds more than " + std::to_string(kMaxExchangeEntries) + " entries";
}

std::string TooMuch()
{
    return "The entries hold more than " + SizeText(kMaxExchangeDataSize) + " in all";
}

// What an export has written so far, held to the bounds of an exchange file.
struct ExportBounds {
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
    std::string error;   // the first bound passed
    // Counts an entry of `size` bytes; false (with `error`) beyond a bound.
    bool Take(const std::string& name, std::uint64_t size)
    {
        // Once a bound is passed every later entry is refused too, so `error` keeps naming the
        // first cause.
        if (!error.empty())
            return false;
        // The checks run in this order, and an entry that is too large by itself is added neither
        // to the count nor to the byte total.
        if (size > ExchangeEntryBound(name))
            error = TooLarge(name);
        else if (++entries > kMaxExchangeEntries)
            error = TooMany();
        else if ((bytes += size) > kMaxExchangeDataSize)
            error = TooMuch();
        return error.empty();
    }
};

std::string DataOf(const IndexedClassBase& object)
{
    const Blob& data = object.GetData();
    // An object without data gives an empty string, as a std::string must not be built from a null
    // pointer.
    return data.GetData() ? std::string(data.GetData(), data.GetSize()) : std::string();
}

// The exported copy of a profile or curve: found by the registry index of
// the original, else made, numbered and written as a data entry.
template <class T>
std::shared_ptr<T> ExportedCopy(const std::shared_ptr<T>& object, IndexedClassLibrary<T>& library, int& counter,
                                const char* prefix, Queue::JobFile::Writer& zip, ExportBounds& bounds)
{
    if (!object)
        return std::shared_ptr<T>();
    // Two roles that share a registered profile get one copy and one data entry. Index 0 cannot
    // identify an object, so such an object is copied each time it is met.
    if (std::shared_ptr<T> known = object->GetIndex() != 0 ? library.FindByIndex(object->GetIndex()) : nullptr)
        return known;
    std::shared_ptr<T> copy = object->CloneShared();
    // The display name moves to PreferredName because the name itself becomes a UUID. The import
    // reads it back from there.
    copy->SetProperty(Attr::PreferredName(), object->GetName());
    copy->SetName(NewUuid());
    library.Add(copy);
    // Counted up before use, so the first profile becomes "profile1" and the next "profile2".
    // Profiles and curves have counters of their own.
    ++counter;
    const std::string entry = (boost::format("%s%d") % prefix % counter).str();
    // The source is the link between record and data: the import looks up the entry of this name
    // for the records and for the references of the ink sets.
    copy->SetSource(entry);
    const std::string data = DataOf(*object);
    // A refused entry is left out of the archive, but the copy is still returned. The export runs
    // on and fails later on `bounds.error`.
    if (bounds.Take(entry, data.size()))
        zip.AddBytes(entry, data);
    return copy;
}

// Parses the bytes into a throwaway object, so a damaged entry is found before the import has
// changed anything.
template <class T>
bool Validates(const std::string& bytes, const std::string& name)
{
    std::shared_ptr<T> probe = T::Create();  // never registered
    std::string parsed;
    return probe->LoadData(Blob(bytes.size(), bytes.data(), name.c_str()), parsed, DefaultLoadOptions());
}

// False when the document is absent or cannot be read. The import goes on without the records of
// profiles and curves, so it does not look at the result.
template <class Library>
bool ReadDocument(const std::map<std::string, std::string>& entries, const char* name, Library& library)
{
    auto it = entries.find(name);
    if (it == entries.end())
        return false;
    std::istringstream in(it->second, std::ios::in | std::ios::binary);
    return library.ReadObjects(in, false);
}

} // namespace

bool ReadExchangeInkSets(const std::string& document, InkSetLibrary& library)
{
    // The guard must live until ReadObjects has returned, since the flag it sets is what marks
    // this thread's reads as unresolved.
    Detail::UnresolvedReads unresolved;
    std::istringstream in(document, std::ios::in | std::ios::binary);
    return library.ReadObjects(in, false);
}

std::uint64_t ExchangeEntryBound(const std::string& name)
{
    if (IsDocument(name))
        return kMaxExchangeDocumentSize;
    // A name that is neither a document nor starts with "profile" gets the curve bound, so unknown
    // entries are limited as well.
    return StartsWith(name, "profile") ? kMaxExchangeProfileSize : kMaxExchangeCurveSize;
}

bool ExportInkSets(const fs::path& file, const std::vector<InkSetPtr>& inkSets, std::string* error)
{
    // Data entries go into the archive while the ink sets are walked, the three documents follow,
    // and Commit comes last. Each return before it leaves the file uncommitted.
    Queue::JobFile::Writer zip(file);
    if (!zip.IsOk()) {
        if (error)
            *error = "The file cannot be written";
        return false;
    }
    ExportBounds bounds;
    InkSetLibrary inkLibrary;
    Color::ProfileLibrary profileLibrary;
    CurveLibrary curveLibrary;
    int profiles = 0, curves = 0;
    for (const InkSetPtr& inkSet : inkSets) {
        if (!inkSet)
            continue;
        // Names and references are changed on the clone, so the caller's ink set stays as it is.
        InkSetPtr clone = inkSet->CloneShared();
        clone->SetProperty(Attr::PreferredName(), inkSet->GetName());
        clone->SetName(NewUuid());
        inkLibrary.Add(clone);
        // The sets are read from the original and written to the clone under the same selector, so
        // the clone ends up pointing at the exported copies.
        for (const auto& entry : inkSet->GetSets()) {
            for (int role : {InkSet::kLight, InkSet::kDark, InkSet::kUnderbase}) {
                InkSet::CurveAndProfile pair;
                entry.second.GetProfileAndCurve(role, pair);
                if (!pair.first && !pair.second)
                    continue;
                Color::ProfilePtr profile =
                    ExportedCopy(pair.second, profileLibrary, profiles, "profile", zip, bounds);
                CurveInfoPtr curve = ExportedCopy(pair.first, curveLibrary, curves, "curve", zip, bounds);
                clone->SetProfileAndCurve(entry.first, role, curve, profile);
            }
        }
    }
    // The documents are written out after the loop because only then do the libraries hold all the
    // copies, with their sources and new names.
    std::ostringstream inkText, profileText, curveText;
    if (!inkLibrary.WriteObjects(inkText) || !profileLibrary.WriteObjects(profileText) ||
        !curveLibrary.WriteObjects(curveText)) {
        if (error)
            *error = "The ink sets cannot be written";
        return false;
    }
    for (const auto& document : {std::make_pair("InkSets", &inkText), std::make_pair("Profiles", &profileText),
                                 std::make_pair("Curves", &curveText)}) {
        const std::string text = document.second->str();
        // The documents count against the same entry and byte totals as the data entries before
        // them.
        if (bounds.Take(document.first, text.size()))
            zip.AddBytes(document.first, text);
    }
    // Nothing is left of a refused file: the writer discards it uncommitted.
    if (!bounds.error.empty()) {
        if (error)
            *error = bounds.error;
        return false;
    }
    if (!zip.Commit()) {
        if (error)
            *error = "The file cannot be written";
        return false;
    }
    return true;
}

// On failure `entries` may hold what was read up to that point, so callers must go by the result.
// `beyondBounds` tells a file that is too big from one that is damaged, and may be null.
bool ReadExchangeEntries(const std::string& bytes, std::map<std::string, std::string>& entries, std::string& error,
                         bool* beyondBounds)
{
    entries.clear();
    if (beyondBounds)
        *beyondBounds = false;
    auto beyond = [&](const std::string& why) {
        error = why;
        if (beyondBounds)
            *beyondBounds = true;
        return false;
    };
    if (bytes.size() > kMaxExchangeFileSize)
        return beyond(TooLong());
    // The stream reads straight from `bytes` without a copy, so the string must stay unchanged
    // while the archive is open.
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    wxZipInputStream zip(memory, wxConvUTF8);
    if (!zip.IsOk()) {
        error = "The file is not a readable archive";
        return false;
    }
    std::uint64_t total = 0;
    while (true) {
        // A null entry means the end of the archive or a read error. The check after the loop
        // tells the two apart.
        std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry());
        if (!entry)
            break;
        const std::string name(entry->GetInternalName().utf8_str());
        // The names are checked as job archive entries are; the format has
        // no folders either (and the archive reader drops a leading "/").
        if (!Queue::JobFile::IsSafeEntryName(name) || name.find('/') != std::string::npos) {
            error = "The file holds an entry with an unsafe name";
            return false;
        }
        if (entry->IsDir())
            continue;
        // Tested before the entry is added, so a file with exactly the allowed number passes and
        // the next entry is refused. Directories were skipped above and do not count.
        if (entries.size() >= kMaxExchangeEntries)
            return beyond(TooMany());
        // The map would silently keep the first of two equal names, so a repeated name is refused
        // outright.
        if (entries.count(name)) {
            error = "The file holds the entry \"" + name + "\" twice";
            return false;
        }
        const std::uint64_t limit = ExchangeEntryBound(name);
        std::string data;
        char buffer[65536];
        while (true) {
            // The bounds are held against the bytes that really come out of the decompressor, not
            // a size stated in the archive. The tests come before the append, so `data` never
            // grows past its limit.
            zip.Read(buffer, sizeof buffer);
            const std::size_t n = zip.LastRead();
            if (n == 0)
                break;
            // Runs across all entries, so many entries that are each within their own bound can
            // still exceed the sum.
            total += n;
            if (data.size() + n > limit)
                return beyond(TooLarge(name));
            if (total > kMaxExchangeDataSize)
                return beyond(TooMuch());
            data.append(buffer, n);
        }
        // A read of 0 bytes ends the loop above for a complete entry and for a broken one. The end
        // of the entry shows as wxSTREAM_EOF, and other errors mean that data is missing.
        if (zip.GetLastError() != wxSTREAM_EOF && zip.GetLastError() != wxSTREAM_NO_ERROR) {
            error = "The entry \"" + name + "\" is damaged or cut short";
            return false;
        }
        entries.emplace(name, std::move(data));
    }
    // An archive without a single file entry is refused here as well, even when it was read
    // without an error.
    if (zip.GetLastError() == wxSTREAM_READ_ERROR || entries.empty()) {
        error = "The file is not a readable archive";
        return false;
    }
    return true;
}

bool ImportInkSets(const fs::path& file, Color::ProfileLibrary& profiles, CurveLibrary& curves,
                   const fs::path& userDataFolder, ImportResult& result, const std::set<std::string>& takenNames)
{
    // A file beyond the bounds is refused before it is read.
    boost::system::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    std::string bytes;
    // `ec` is tested first because file_size returns the largest possible value on failure, which
    // would pass for a file that is too large.
    if (!ec && size > kMaxExchangeFileSize) {
        result = ImportResult();
        result.failure = ImportFailure::kBeyondBounds;
        result.error = TooLong();
    } else if (ec || !LibraryDetail::ReadFileContents(file, bytes)) {
        result = ImportResult();
        result.failure = ImportFailure::kUnreadableFile;
        result.error = "The file cannot be read";
        return false;
    } else if (ImportInkSetsFromBytes(bytes, profiles, curves, userDataFolder, result, takenNames)) {
        return true;
    }
    // Both ways of exceeding a bound meet here, the file size above and the entries inside, so the
    // path is added to the message in one place. Other failures keep their own text.
    if (result.failure == ImportFailure::kBeyondBounds)
        result.error = "The ink-set file \"" + file.string() + "\" is refused. " + result.error + ".";
    return false;
}

bool ImportInkSetsFromBytes(const std::string& bytes, Color::ProfileLibrary& profiles, CurveLibrary& curves,
                            const fs::path& userDataFolder, ImportResult& result,
                            const std::set<std::string>& takenNames)
{
    // Works in two stages. Up to the reading of the documents a failure returns false with nothing
    // registered; from the loading of the data entries on, single failures are passed over and the
    // result is true.
    result = ImportResult();
    std::map<std::string, std::string> entries;
    std::string why;
    bool beyondBounds = false;
    if (!ReadExchangeEntries(bytes, entries, why, &beyondBounds)) {
        result.failure = beyondBounds ? ImportFailure::kBeyondBounds : ImportFailure::kNotAnInkSetFile;
        result.error = beyondBounds ? why : std::string(kNotAnInkSetFile) + ": " + why;
        return false;
    }

    // Every data entry must parse before anything is registered.
    for (const auto& entry : entries) {
        // Entries with neither prefix are skipped, among them the three documents, whose names
        // start with a capital letter.
        const bool isProfile = StartsWith(entry.first, "profile");
        if (!isProfile && !StartsWith(entry.first, "curve"))
            continue;
        const bool ok = isProfile ? Validates<Color::Profile>(entry.second, entry.first)
                                  : Validates<CurveInfo>(entry.second, entry.first);
        if (!ok) {
            result.failure = ImportFailure::kUnreadableObject;
            result.error = std::string(kErrorReadingObject) + " \"" + entry.first + "\"";
            return false;
        }
    }

    // The documents: ink sets (unregistered until the end, their references
    // left unresolved), and the records of the profiles and curves.
    InkSetLibrary inkLibrary;
    Color::ProfileLibrary profileRecords;
    CurveLibrary curveRecords;
    auto inkSetsEntry = entries.find("InkSets");
    if (inkSetsEntry != entries.end())
        ReadExchangeInkSets(inkSetsEntry->second, inkLibrary);
    // A missing "InkSets" document ends here too, as the library then stays empty.
    if (inkLibrary.GetList().empty()) {
        result.failure = ImportFailure::kNotAnInkSetFile;
        result.error = kNotAnInkSetFile;
        return false;
    }
    // Both documents may be missing. Their objects are then still loaded and linked to the ink
    // sets, but get no display name and are not stored in the library folder, since `finish` runs
    // once per record.
    ReadDocument(entries, "Profiles", profileRecords);
    ReadDocument(entries, "Curves", curveRecords);

    // The data entry each reference named, taken before any source changes.
    struct Named {
        std::string profile, curve;
    };
    // Entry i belongs to ink set i of the library's list, so the order of that list must not
    // change before the last loop has used it.
    std::vector<std::map<std::string, std::array<Named, 3>>> referenceNames;
    for (const InkSetPtr& inkSet : inkLibrary.GetList()) {
        std::map<std::string, std::array<Named, 3>> names;
        for (const auto& entry : inkSet->GetSets()) {
            for (int role = 0; role < 3; ++role) {
                // The stored reference is read, not the getter, because its source still holds the
                // entry name from the file, such as "profile1".
                if (auto p = entry.second.StoredProfile(role))
                    names[entry.first.quality][role].profile = p->GetSource();
                if (auto c = entry.second.StoredCurve(role))
                    names[entry.first.quality][role].curve = c->GetSource();
            }
        }
        referenceNames.push_back(names);
    }

    // Load the data entries (identical data returns the known object).
    std::map<std::string, std::pair<int, IndexedClassPtr>> table;
    for (const auto& entry : entries) {
        const bool isProfile = StartsWith(entry.first, "profile");
        if (!isProfile && !StartsWith(entry.first, "curve"))
            continue;
        const Blob blob(entry.second.size(), entry.second.data(), entry.first.c_str());
        if (isProfile) {
            Color::ProfilePtr profile;
            const int loaded = Color::Profile::LoadFromData(blob, profile);
            // An entry that fails here gets no place in the table, so references to it end up null
            // and the import continues.
            if (loaded == kLoadFailed)
                continue;
            profiles.Add(profile);
            result.profiles.push_back(profile);
            table[entry.first] = std::make_pair(loaded, IndexedClassPtr(profile));
        } else {
            CurveInfoPtr curve;
            const int loaded = CurveInfo::LoadFromData(blob, curve);
            if (loaded == kLoadFailed)
                continue;
            curves.Add(curve);
            result.curves.push_back(curve);
            table[entry.first] = std::make_pair(loaded, IndexedClassPtr(curve));
        }
    }

    // New profiles and curves take their display names and are stored in
    // the library folder.
    auto finish = [&](const IndexedClassBase& record, const char* extensions) {
        auto it = table.find(record.GetSource());
        // Only objects that were new are named and stored. One that was already known keeps its
        // name and description, whatever the file says.
        if (it == table.end() || it->second.first != kLoadedNew)
            return;
        const IndexedClassPtr& object = it->second.second;
        std::string preferred;
        if (record.GetProperty(Attr::PreferredName(), preferred) && !preferred.empty()) {
            std::string unique;
            object->MakeUniqueName(preferred, unique);
            object->SetName(unique);
        }
        if (!record.GetDescription().empty())
            object->SetDescription(record.GetDescription());
        // A failed store is logged and no more: the object stays in the result, and the ink sets
        // can still refer to it.
        if (!ImportObject(object, "Profiles", extensions, userDataFolder))
            VLFLog(nullptr, nullptr, VLF_LEVEL_ERROR, "The imported object %s was not stored in the library folder",
                   object->GetName().c_str());
    };
    for (const auto& record : profileRecords.GetList())
        finish(*record, "icc,icm");
    for (const auto& record : curveRecords.GetList())
        finish(*record, "lin");

    // Ink sets: references to the imported objects, unique names. A role
    // takes what its two references found in the file, nothing when they
    // found nothing (the placeholders never outlive the import).
    for (std::size_t i = 0; i < inkLibrary.GetList().size(); ++i) {
        const InkSetPtr& inkSet = inkLibrary.GetList()[i];
        // The selectors are copied out first, so the map is not being walked while GetSet works on
        // it.
        std::vector<InkSet::Selector> selectors;
        for (const auto& entry : inkSet->GetSets())
            selectors.push_back(entry.first);
        for (const InkSet::Selector& selector : selectors) {
            InkSet::Set& set = inkSet->GetSet(selector);
            for (int role = 0; role < 3; ++role) {
                // A role that had no reference in the file gets two empty names here, and so two
                // null pointers below.
                const Named& named = referenceNames[i][selector.quality][role];
                Color::ProfilePtr profile;
                CurveInfoPtr curve;
                auto p = table.find(named.profile);
                // The cast gives null when the name leads to an object of the other kind, for
                // instance a profile reference that names "curve1".
                if (!named.profile.empty() && p != table.end())
                    profile = std::dynamic_pointer_cast<Color::Profile>(p->second.second);
                auto c = table.find(named.curve);
                if (!named.curve.empty() && c != table.end())
                    curve = std::dynamic_pointer_cast<CurveInfo>(c->second.second);
                // Set even when both are null, because this is what removes the unresolved
                // references.
                set.SetProfileAndCurve(role, curve, profile);
            }
        }
        // Named before it is registered, so that its own name never counts
        // as taken.
        std::string name;
        // An exported ink set has a UUID as its name and the display name in PreferredName. A file
        // without that property falls back to the name itself.
        if (!inkSet->GetProperty(Attr::PreferredName(), name) || name.empty())
            name = inkSet->GetName();
        std::string unique;
        inkSet->MakeUniqueName(name, unique, takenNames);
        inkSet->SetName(unique);
        // PreferredName has done its work once the unique name is set, so it is removed before the
        // ink set is registered.
        inkSet->RemoveProperty(Attr::PreferredName());
        InkSet::RegisterObject(inkSet);
        result.inkSets.push_back(inkSet);
    }
    return true;
}

} // namespace Printer
} // namespace Velbrook
