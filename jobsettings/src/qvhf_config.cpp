/*
 * Describes a watched folder that prints incoming files with a template: it loads and saves the
 * configuration, binds it to a printer and checks that it can work. Check runs in stages, from
 * folders to template, printer and file header, and the first failure skips the later ones.
 * Template reading, placement and the header check can be supplied by other modules through the
 * Set functions; the installed functions share one lock and are copied out before being called.
 * The printer binding is found again from the stored ID or name after loading.
 */
#include "jobsettings/qvhf_config.h"

#include <cstdlib>
#include <string>
#include <vector>
#include <mutex>
#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <wx/intl.h>
#include <wx/log.h>

#include "core/archive_repair.h"
#include "core/archive_limits.h"
#include "core/archives.h"
#include "core/serialization_impl.h"
#include "core/serialization_types.h"
#include "jobs/log_format.h"
#include "jobs/loginfo.h"
#include "platform/user_paths.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

std::string Tr(const char* text)
{
    return std::string(wxGetTranslation(wxString::FromUTF8(text)).utf8_str());
}

// A formatted text: "%1%" and "%2%" filled; a (translated) text that uses
// fewer or more of them is no error.
boost::format Format(const char* text)
{
    boost::format f(Tr(text));
    f.exceptions(boost::io::all_error_bits ^ (boost::io::too_many_args_bit | boost::io::too_few_args_bit));
    return f;
}

// Both arguments are always supplied, which works for texts with only %1% because surplus
// arguments are not an error in Format.
std::string Fill(const char* text, const std::string& first, const std::string& second = std::string())
{
    try {
        return (Format(text) % first % second).str();
    } catch (const boost::io::format_error&) {
        return Tr(text);   // a damaged translation: the text as it is
    }
}

// Guards the three installed functions below. Users copy a function under this lock and call it
// after release, so a callback can itself install another one without deadlock.
std::mutex& ReaderLock()
{
    static std::mutex lock;
    return lock;
}

QVHFConfig::TemplateReader& InstalledReader()
{
    static QVHFConfig::TemplateReader reader;
    return reader;
}

QVHFConfig::PlacementReader& InstalledPlacementReader()
{
    static QVHFConfig::PlacementReader reader;
    return reader;
}

QVHFConfig::HeaderCheck& InstalledHeaderCheck()
{
    static QVHFConfig::HeaderCheck check;
    return check;
}

bool ReadDesignFile(const QVHFConfig&, const fs::path& file, DesignSettings& design, std::string& error)
{
    // Reads into a local record so that the caller's design is unchanged when the load fails.
    DesignSettings read;
    if (!read.Load(file.string(), error)) {
        // A file beyond the bound says so (the caller names the file).
        if (error.empty())
            error = Tr("not a readable design file");
        return false;
    }
    design = read;
    return true;
}

// A positioning name, or a decimal number naming a value: the value, or -1.
int32_t ParsePositioning(const std::string& text)
{
    for (int32_t p = QVHFConfig::Fit; p <= QVHFConfig::TopNoScale; ++p)
        if (text == QVHFConfig::PositioningName(p))
            return p;
    std::size_t i = 0;
    bool negative = false;
    // One sign is accepted, so "+2" gives 2, while "-" alone and "2a" give -1. Whether the number
    // names a known positioning is left to the caller.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits.
    if (i == text.size() || text.size() - i > 9)
        return -1;
    int32_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

bool ValidPositioning(int32_t p) { return QVHFConfig::PositioningName(p) != nullptr; }

// True when `inner` is `outer` or lies inside it (both fully resolved).
bool IsWithin(const fs::path& inner, const fs::path& outer)
{
    // An empty outer path stands for an unknown folder and contains nothing; without this test the
    // loop would end at once and report true.
    if (outer.empty())
        return false;
    auto i = inner.begin();
    // Compares whole path components, so "/data/in" is within "/data" but "/data2" is not, as a
    // plain prefix test would claim.
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// The fully resolved form of a path: made absolute against the current
// directory, repeated separators and every "." and ".." removed, and links
// followed as far as the path exists (the part that does not exist yet is
// appended with its "." and ".." resolved by name).  "//x" is "/x" here, as
// it is for the kernel.
fs::path Resolved(const fs::path& p)
{
    if (p.empty())
        return p;
    std::string text = p.string();
    if (text[0] != '/') {
        boost::system::error_code ec;
        const fs::path here = fs::current_path(ec);
        // When the current directory cannot be found, a relative path is taken from the root.
        text = (ec ? std::string("/") : here.string()) + "/" + text;
    }
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t slash = text.find('/', at);
        const std::size_t end = slash == std::string::npos ? text.size() : slash;
        // Empty pieces are skipped, so "/a//b/" gives "a" and "b".
        if (end > at)
            parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // The longest leading part that the system resolves.
    std::size_t existing = parts.size();
    std::string base = "/";
    // Tries the whole path first and drops one part from the end after each failure, since
    // realpath fails if a component is missing. If "/in" links to "/srv/in" and "new" does not
    // exist, "/in/new/x" stops at "/in" with base "/srv/in" and ends as "/srv/in/new/x".
    for (;; --existing) {
        std::string prefix;
        for (std::size_t i = 0; i < existing; ++i)
            prefix += "/" + parts[i];
        if (prefix.empty())
            prefix = "/";
        if (char* real = ::realpath(prefix.c_str(), nullptr)) {
            base = real;
            // With a null buffer realpath allocates the result, which the caller has to free.
            std::free(real);
            break;
        }
        // Leaves with base "/" before the unsigned counter would wrap below zero.
        if (existing == 0)
            break;
    }
    fs::path out(base);
    for (std::size_t i = existing; i < parts.size(); ++i) {
        if (parts[i] == ".")
            continue;
        if (parts[i] == "..") {
            // A ".." at the root stays at the root.
            if (out.has_relative_path())
                out = out.parent_path();
            continue;
        }
        out /= parts[i];
    }
    return out;
}

// Expects a resolved folder and returns the untranslated text, or null when nothing forbids it.
// The root and home folders are refused only as such, so folders inside them pass; the data and
// program folders are refused with everything below them.
const char* Refusal(const fs::path& folder, const QVHFConfig::ProtectedFolders& guard)
{
    if (folder == guard.Root)
        return "The Feedwell Folder %1% directory must not be the root folder.";
    if (!guard.Home.empty() && folder == guard.Home)
        return "The Feedwell Folder %1% directory must not be the home folder.";
    if (IsWithin(folder, guard.DataFolder))
        return "The Feedwell Folder %1% directory must not be in the program's data folder %2%.";
    if (IsWithin(folder, guard.ProgramFolder))
        return "The Feedwell Folder %1% directory must not be in the program's folder %2%.";
    return nullptr;
}

// The check of one folder with its role word; false with `message` set
// (empty for an empty path).
bool CheckFolder(const fs::path& folder, const std::string& role, const QVHFConfig::AskFunction& ask,
                 const QVHFConfig::ProtectedFolders& guard, std::string& message)
{
    if (folder.empty()) {
        message.clear();
        return false;
    }
    // A folder whose files the jobs move or delete must not be one of the
    // program's own or the user's home; refused before it is ever created.
    const fs::path resolved = Resolved(folder);
    if (const char* refusal = Refusal(resolved, guard)) {
        // Only the data and program folder texts use %2%, so the value chosen for a root or home
        // refusal is not shown.
        const fs::path& where = IsWithin(resolved, guard.DataFolder) ? guard.DataFolder : guard.ProgramFolder;
        message = Fill(refusal, role, where.string());
        return false;
    }
    // Errors other than a missing path leave as filesystem exceptions.
    const fs::file_status status = fs::status(folder);
    if (status.type() != fs::file_not_found)
        return true;
    // Set before the question, so it is the message both when nobody can be asked and when the
    // answer is no.
    message = Fill("The Feedwell Folder %1% directory must exist.", role);
    if (!ask)
        return false;
    if (!ask(Tr("Create directory"),
             Fill("The Feedwell Folder %1% directory does not exist.  Would you like to create it?", role)))
        return false;
    boost::system::error_code ec;
    {
        // Silences wxWidgets logging during the creation; a failure is reported through the
        // message instead.
        wxLogNull quiet;
        fs::create_directories(folder, ec);
    }
    if (ec || !fs::is_directory(folder, ec)) {
        message = Fill("Couldn't create %1% directory %2%", role, fs::absolute(folder).string());
        return false;
    }
    return true;
}

const char* RoleWord(Queue::HFConfig::PathType type)
{
    switch (type) {
    case Queue::HFConfig::Failure: return "error";
    case Queue::HFConfig::Done: return "success";
    default: return "";
    }
}

} // namespace

const char* QVHFConfig::PositioningName(int32_t positioning)
{
    switch (positioning) {
    case Fit: return "Fit";
    case FitTop: return "FitTop";
    case TopNoScale: return "TopNoScale";
    default: return nullptr;
    }
}

const char* QVHFConfig::PositioningLabel(int32_t positioning)
{
    switch (positioning) {
    case Fit: return "Fit in placement box, centered";
    case FitTop: return "Fit in placement box, aligned to top";
    case TopNoScale: return "Align to top position offset";
    default: return nullptr;
    }
}

void QVHFConfig::SetTemplateReader(TemplateReader reader)
{
    std::lock_guard<std::mutex> g(ReaderLock());
    InstalledReader() = std::move(reader);
}

void QVHFConfig::SetPlacementReader(PlacementReader reader)
{
    std::lock_guard<std::mutex> g(ReaderLock());
    InstalledPlacementReader() = std::move(reader);
}

void QVHFConfig::SetHeaderCheck(HeaderCheck check)
{
    std::lock_guard<std::mutex> g(ReaderLock());
    InstalledHeaderCheck() = std::move(check);
}

QVHFConfig::QVHFConfig() : SerializationHelper::Mixin<QVHFConfig>(kRootName) {}
QVHFConfig::QVHFConfig(const QVHFConfig& other) = default;
QVHFConfig& QVHFConfig::operator=(const QVHFConfig& other) = default;
QVHFConfig::~QVHFConfig() = default;

// The copy is made on the heap and belongs to the caller.
FileWatcher::Config* QVHFConfig::Clone() const { return new QVHFConfig(*this); }

bool QVHFConfig::Load(const std::wstring& path, SerializationHelper::ArchiveType* kind)
{
    const SerializationHelper::ArchiveType loaded = SerializationHelper::LoadFileWithRepair(
        path, *this, kRootName, [](const std::wstring& file) { return FixOldPathElements(file); });
    if (kind)
        *kind = loaded;
    return loaded != SerializationHelper::kNoArchive;
}

bool QVHFConfig::Save(const std::wstring& path, SerializationHelper::ArchiveType kind)
{
    return SerializationHelper::SaveFile(*this, path, kind, kRootName);
}

std::wstring QVHFConfig::FixOldPathElements(const std::wstring& path)
{
    return SerializationHelper::FixOldPathElements(path);
}

// A null entry removes the binding but leaves PrinterID as it is.
void QVHFConfig::Bind(const PrinterDirectory::EntryPtr& entry)
{
    m_printer = entry;
    if (entry)
        PrinterID = entry->GetID();
}

bool QVHFConfig::SetPrinterByID(const std::string& id)
{
    PrinterDirectory::EntryPtr found;
    if (const auto directory = PrinterDirectory::Get()) {
        const PrinterDirectory::Snapshot list = directory->GetSnapshot();
        const auto it = list.find(id);
        if (it != list.end())
            found = it->second;
    }
    // When the id is not listed only the binding goes. PrinterID stays, so a configuration whose
    // printer is missing at the moment does not lose its choice.
    if (found)
        Bind(found);
    else
        m_printer.reset();
    return m_printer != nullptr;
}

// Unlike the lookup by ID, this forgets the previous printer first. The first listed printer with
// the name is bound; if there is none, the name is kept in PrinterName so that Check can try again
// later.
bool QVHFConfig::SetPrinterByName(const std::string& name)
{
    m_printer.reset();
    PrinterID.clear();
    if (const auto directory = PrinterDirectory::Get()) {
        for (const auto& listed : directory->GetSnapshot()) {
            if (listed.second && listed.second->GetName() == name) {
                Bind(listed.second);
                return true;
            }
        }
    }
    PrinterName = name;
    return false;
}

// Acts only on a bound printer; an ID whose printer was not found stays, and the result is false.
bool QVHFConfig::ClearPrinter()
{
    if (!m_printer)
        return false;
    m_printer.reset();
    PrinterID.clear();
    return true;
}

// The first USB printer in the snapshot's order, or an empty text. Loading old configurations uses
// it to choose a printer.
std::string QVHFConfig::GetDefaultPrinterName()
{
    if (const auto directory = PrinterDirectory::Get()) {
        for (const auto& listed : directory->GetSnapshot())
            if (listed.second && listed.second->GetConnectionType() == PrinterDirectory::kUSB)
                return listed.second->GetName();
    }
    return std::string();
}

// On failure the map receives a message pattern under "_Format" and the values for its %[name]
// places under their own keys; Check turns it into text. The design may already be filled when the
// result is false, as with a missing placement box.
bool QVHFConfig::ReadTemplate(DesignSettings& design, LogInfo::Map& error) const
{
    const fs::path file = Template.GetPath();
    if (file.empty()) {
        error["_Format"].SetString("No template specified");
        return false;
    }
    TemplateReader reader;
    {
        std::lock_guard<std::mutex> g(ReaderLock());
        reader = InstalledReader();
    }
    std::string text;
    // An installed reader replaces the plain file load completely. Either way, the placement box
    // is tested afterwards.
    const bool read = reader ? reader(*this, file, design, text) : ReadDesignFile(*this, file, design, text);
    if (!read) {
        error["_Format"].SetString("Error reading %[file]: %[error]");
        error["file"].SetString(file.string());
        error["error"].SetString(text);
        return false;
    }
    if (!design.HasPlacementBox()) {
        error["_Format"].SetString("File %[file] does not have a placement box");
        error["file"].SetString(file.string());
        return false;
    }
    // The placement step applies only with a bound printer, and is skipped for model Z7400 or
    // printer type KVX. When a placement reader is installed, its result decides the outcome.
    if (m_printer && design.JobSettings.BaseModel != "Z7400" && m_printer->GetType() != "KVX") {
        PlacementReader placement;
        {
            std::lock_guard<std::mutex> g(ReaderLock());
            placement = InstalledPlacementReader();
        }
        if (placement)
            return placement(*this, design, error);
    }
    return true;
}

QVHFConfig::ProtectedFolders QVHFConfig::GetProtectedFolders()
{
    ProtectedFolders guard;
    guard.Root = fs::path("/");
    std::string home;
    if (const char* h = std::getenv("HOME"))
        home = h;
    // The password database is asked only when HOME is missing or empty.
    if (home.empty())
        if (const passwd* pw = ::getpwuid(::getuid()))
            if (pw->pw_dir)
                home = pw->pw_dir;
    // Stored in resolved form because Refusal compares them with resolved folders; a link to the
    // home folder would not be recognized otherwise.
    guard.Home = Resolved(home);
    guard.DataFolder = Resolved(Platform::UserDataDirectory());
    boost::system::error_code ec;
    // On Linux this link names the running executable, so its parent is the program's folder. If
    // it cannot be read, ProgramFolder stays empty and is not compared.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        guard.ProgramFolder = Resolved(exe.parent_path());
    return guard;
}

// Besides testing, this can create folders after asking and can change the printer binding,
// PrinterID and PrinterName. The message is written only on failure, and it may be empty, as for
// an empty folder path.
bool QVHFConfig::Check(std::string* message, const AskFunction& ask)
{
    const ProtectedFolders guard = GetProtectedFolders();
    std::string last;
    bool ok = CheckFolder(Root, "input", ask, guard, last);

    if (ok) {
        const fs::path input = fs::absolute(Root);
        const fs::path resolvedInput = Resolved(Root);
        for (const auto& handling : Handling) {
            // Destinations matter only for results whose input file is moved; paths set for other
            // handling are not tested.
            if (handling.second != MoveInput)
                continue;
            const auto named = Paths.find(handling.first);
            // A handling without a path becomes an empty path, which CheckFolder refuses.
            const fs::path folder = named == Paths.end() ? fs::path() : named->second.GetPath();
            const std::string role = RoleWord(handling.first);
            if (!CheckFolder(folder, role, ask, guard, last)) {
                ok = false;
                break;
            }
            // Resolved after CheckFolder, which may just have created the folder, and compared in
            // this form so that two names for one directory are found equal.
            const fs::path resolvedFolder = Resolved(folder);
            if (fs::absolute(folder) == input || resolvedFolder == resolvedInput) {
                last = Fill("The Feedwell Folder %1% directory must not be the same as the input directory.", role);
                ok = false;
                break;
            }
            // Files moved there would be picked up again as new input.
            if (IsWithin(resolvedInput, resolvedFolder)) {
                // Input "/hot/done/in" with success folder "/hot/done" is refused; input "/hot"
                // with "/hot/done" passes this test.
                last = Fill("The Feedwell Folder input directory must not be inside the %1% directory.", role);
                ok = false;
                break;
            }
        }
    }

    DesignSettings design;
    bool haveDesign = false;
    // A configuration without a template is not an error here; the model and header checks are
    // then skipped.
    if (ok && !Template.GetPath().empty()) {
        LogInfo::Map error;
        if (ReadTemplate(design, error)) {
            haveDesign = true;
        } else {
            std::string text;
            CVLFFancyFormatter formatter(VLFFancyFormatterName());
            // Falls back to a general text so that a template failure never ends with an empty
            // message.
            if (!formatter.Format(nullptr, error, text) || text.empty())
                text = Tr("The template file could not be read.");
            last = text;
            ok = false;
        }
    }

    if (ok && PrinterDirectory::Get()) {
        // Retries a name that could not be found when an old configuration was loaded. Once it is
        // bound, PrinterID identifies the printer and the name is dropped.
        if (PrinterID.empty() && !PrinterName.empty() && SetPrinterByName(PrinterName))
            PrinterName.clear();
        // Looks the ID up again even if a printer is bound, so one that has left the directory
        // since then is noticed.
        if (!SetPrinterByID(PrinterID)) {
            last = Tr("Printer not found");
            ok = false;
        } else if (haveDesign) {
            const std::string& model = design.JobSettings.BaseModel;
            const std::string type = m_printer->GetType();
            // Model "Z7400" needs type "KVX", and other models need "Zentro". A template without a
            // model matches neither.
            const bool matches = !model.empty() && type == (model == "Z7400" ? "KVX" : "Zentro");
            if (!matches) {
                last = Tr("Template doesn't match printer type");
                ok = false;
            }
        }
    }

    // With the template's model and printer bound: every job of the folder
    // would fail if its files could not hold the template's settings.
    if (ok && haveDesign && m_printer) {
        HeaderCheck check;
        {
            std::lock_guard<std::mutex> g(ReaderLock());
            check = InstalledHeaderCheck();
        }
        std::string text;
        if (check && !check(*this, design, text)) {
            last = text;
            ok = false;
        }
    }

    // Without an installed directory the printer stage above is skipped, and the presence of an ID
    // is the only printer test.
    if (ok && PrinterID.empty()) {
        last = Tr("Printer not selected");
        ok = false;
    }
    if (!ok && message)
        *message = last;
    return ok;
}

// The printer has been stored in three ways: a print-to-file flag up to version 3, a name in
// versions 4 and 5, and an ID from version 6. Positioning is absent before version 2, a number in
// version 2 and a text from version 3.
template <class Archive>
void QVHFConfig::serialize(Archive& ar, const unsigned int version)
{
    SerializationHelper::RefuseNewerVersion<Archive>(version, kClassVersion);
    using boost::serialization::make_nvp;
    ar& make_nvp("HotFolder", boost::serialization::base_object<Queue::HFConfig>(*this));
    ar& make_nvp("Template", Template);
    if constexpr (Archive::is_saving::value) {
        ar& make_nvp("PrinterID", PrinterID);
        const char* name = PositioningName(m_positioning);
        // Refuses to write a value that loading would reject.
        if (!name)
            throw std::invalid_argument("Bad positioning value");
        std::string text = name;
        ar& make_nvp("Positioning", text);
    } else {
        if (version <= 3) {
            bool printToFile = false;
            ar& make_nvp("PrintToFile", printToFile);
            // These files name no printer: the flag set means none, and the flag clear selects the
            // first USB printer listed now.
            if (printToFile) {
                m_printer.reset();
                PrinterID.clear();
            } else {
                SetPrinterByName(GetDefaultPrinterName());
            }
        } else if (version <= 5) {
            std::string name;
            ar& make_nvp("PrinterName", name);
            SetPrinterByName(name);
        } else {
            ar& make_nvp("PrinterID", PrinterID);
            // Binds the printer if it is listed; otherwise the ID just read is kept for a later
            // Check.
            SetPrinterByID(PrinterID);
        }
        // Starts from the current value, so files of versions 0 and 1 leave the positioning
        // unchanged.
        int32_t positioning = m_positioning;
        if (version == 2) {
            ar& make_nvp("Positioning", positioning);
        } else if (version >= 3) {
            std::string text;
            ar& make_nvp("Positioning", text);
            positioning = ParsePositioning(text);
        }
        // An unknown positioning fails the load (the record stays as it was).
        if (!ValidPositioning(positioning))
            throw std::invalid_argument("Bad positioning value");
        m_positioning = positioning;
    }
}

} // namespace Velbrook

VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::QVHFConfig)
VELBROOK_SERIALIZATION_INSTANTIATE(Velbrook::QVHFConfig)
