// The application's base part: printer models, folders and data files.

#include "gui/app/app_base.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <wx/intl.h>
#include <wx/log.h>

#include "core/paths.h"
#include "app_base_internal.h"
#include "gui/queue/completed_grid.h"
#include "platform/user_paths.h"
#include "printercomm/linkwell.h"
#include "printers/printer_info.h"
#include "printers/printer_list.h"
#include "widgets/printer_choice_model.h"
#include "widgets/settings.h"
#include "widgets/wx_text.h"
#include "core/serialization.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {
// Brings up and tears down the state the application shares: settings, printer models, platen
// names, data and user folders, and the printer list. BaseInit runs the steps in a fixed order:
// models come first because supported types and platen names are derived from them, an older
// installation is imported before the list is opened, and saved platen names are repaired last.
// The destructor undoes what outlives the object. This atomic pointer is how GetCurrent finds the
// running instance.
std::atomic<TintoraAppBase*> g_currentAppBase{nullptr};
} // namespace

TintoraAppBase::TintoraAppBase()
    : m_programSettings(new Settings())
    , m_autoSettings(new Settings(L"AutoSettings"))
{
    BuildProgramSettingsDefaults(*m_programSettings);
    (*m_autoSettings)["printer_name"] = "";
    m_autoSettings->Init();
    // Published last, so GetCurrent does not hand out an object whose settings are still being
    // filled.
    g_currentAppBase = this;
}

TintoraAppBase* TintoraAppBase::GetCurrent()
{
    return g_currentAppBase;
}

void TintoraAppBase::SetCompletedJobs(std::unique_ptr<CompletedGrid::Table> table)
{
    // Takes ownership; a table set earlier is destroyed here.
    m_completedJobs = std::move(table);
}

void TintoraAppBase::ReleaseCompletedJobs()
{
    m_completedJobs.reset();
}

TintoraAppBase::~TintoraAppBase()
{
    // Reset by hand because members are destroyed only after this body, which would be after
    // CloseList.
    m_completedJobs.reset();
    // The linker set in BaseInit captures this object, so it has to go before the object does.
    PrinterChoiceModel::SetInkSetLinker(nullptr);
    TintoraAppBase* self = this;
    // Clears the pointer only while it still names this object; an instance created later stays
    // published.
    g_currentAppBase.compare_exchange_strong(self, nullptr);
    // A start that ended early leaves the store as it was; only the
    // discovery thread is stopped.
    if (m_listOpened)
        Printer::Info::CloseList();
}

void TintoraAppBase::ReportError(const std::string& text)
{
    // The text is passed as an argument, not as the format, so a percent sign in a path is printed
    // as it is.
    wxLogError("%s", ShownText(text));
}

const std::vector<std::string>& TintoraAppBase::RequiredDataFiles()
{
    static const std::vector<std::string> files = {
        "3head/halftones.data",
        "3head/HeadsConfiguration.xml",
        "3head/mask_2passes.hif",
        "3head/mask_4passes.hif",
        "3head/PrintModes.xml",
        "6head/halftones.data",
        "6head/HeadsConfiguration.xml",
        "6head/mask_2passes.hif",
        "6head/mask_4passes.hif",
        "6head/PrintModes.xml",
        "profiles/Lumafil.icc",
        "profiles/Lumafil.lin",
        "profiles/LumafilPlus.icc",
        "profiles/LumafilPlus.lin",
        "profiles/underbase.icc",
        "profiles/underbase.lin",
        "profiles/HalvernTypeK5DarkShirt-180820.icc",
        "profiles/HalvernTypeK5LightShirt-180809.icc",
    };
    return files;
}

// Makes a path absolute and canonical even when its end does not exist, where fs::canonical alone
// would fail. The existing leading part is resolved on disk and the rest is added by text. With
// only /opt/app and /opt/data present, /opt/app/../data/x/y resolves /opt/app/../data to /opt/data
// and then gives /opt/data/x/y.
fs::path TintoraAppBase::NormalisePath(const fs::path& path)
{
    boost::system::error_code ec;
    fs::path absolute = path;
    if (absolute.is_relative()) {
        const fs::path current = fs::current_path(ec);
        if (!ec)
            absolute = current / absolute;
    }
    // The longest leading part that exists, made canonical.
    std::vector<fs::path> parts(absolute.begin(), absolute.end());
    fs::path existing;
    std::size_t used = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const fs::path next = existing / parts[i];
        // A part that cannot be examined counts as missing too, since the error overload answers
        // false.
        if (!fs::exists(next, ec))
            break;
        existing = next;
        used = i + 1;
    }
    fs::path result = existing;
    if (!existing.empty()) {
        const fs::path canonical = fs::canonical(existing, ec);
        if (!ec)
            result = canonical;
    }
    for (std::size_t i = used; i < parts.size(); ++i) {
        const std::string name = parts[i].string();
        if (name == "." || name.empty())
            continue;
        // In the missing tail ".." just drops the last part of the result. At the root there is no
        // relative path left, so it has no effect there.
        if (name == "..") {
            if (result.has_relative_path())
                result = result.parent_path();
            continue;
        }
        result /= parts[i];
    }
    return result;
}

std::string TintoraAppBase::DefaultInkSetName(const std::string& modelKey)
{
    return modelKey == "Z7400" ? "Halvern Zu 7400" : "Halvern Type K5";
}

void TintoraAppBase::BuildPlatenNames()
{
    for (const auto& model : m_models) {
        for (const ZentroModelInfo::Platen& platen : model.second.GetPlatens()) {
            // Models can share a platen name; the first model's size is the one shown.
            if (m_platenNames.count(platen.Name))
                continue;
            std::string size;
            platen.Size.Format(size, " x ");
            const wxString name = wxGetTranslation(wxString::FromUTF8(platen.Name.c_str()));
            // The placeholders are replaced by hand, so a translation can move them.
            // RepairedPlatenName later relies on the parenthesised size in these texts.
            wxString text = wxGetTranslation("%1% (%2%)");
            text.Replace("%1%", name);
            text.Replace("%2%", wxString::FromUTF8(size.c_str()));
            m_platenNames[platen.Name] = text.ToStdWstring();
        }
    }
}

// Gathers every missing file into one message instead of stopping at the first. The heading ends
// with a line break, so only later entries put one in front. A directory under a required name
// counts as missing, while a link to a regular file passes.
void TintoraAppBase::CheckDataFiles()
{
    std::string message;
    for (const std::string& relative : RequiredDataFiles()) {
        const fs::path path = m_dataFolder / relative;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            continue;
        if (message.empty())
            message = wxGetTranslation("The following required data files were missing:\n").utf8_string();
        else
            message += '\n';
        message += '\t';
        message += NormalisePath(path).string();
    }
    m_missingDataMessage = message;
    if (!message.empty()) {
        ReportError(message);
        m_dataFilesComplete = false;
    }
}

// Answers false when data files are missing, but still completes the remaining steps, so the
// printer list is open either way.
bool TintoraAppBase::BaseInit()
{
    // Tests keep the printer searches on the loopback adapters.
    if (const char* loopback = std::getenv("TINTORA_LOOPBACK_SEARCH"); loopback && std::string(loopback) == "1") {
        // Read, changed and written back, so the other search settings keep their values.
        LinkwellSettings settings = GetLinkwellSettings();
        settings.loopbackSearchOnly = true;
        SetLinkwellSettings(settings);
    }
    m_dataFilesComplete = true;
    m_setAppBaseModels = {"KT20", "KT40", "Z7400"};
    wxASSERT(!m_setAppBaseModels.empty());

    CreateModels(m_models);
    for (const auto& model : m_models)
        if (m_setAppBaseModels.count(model.second.GetModelKey()))
            for (const std::string& name : model.second.GetHardwareNames())
                m_supportedTypes.insert(name);

    Printer::Info::AddFilePrinter("Zu 7400 file", "Zu 7400 File", "Zu 7400", 0);
    Printer::Info::AddFilePrinter("KT40 file", "KT40e/Zu 7600 File", "KT40", 1);
    Printer::Info::AddFilePrinter("KT20 file", "KT20e/Zu 7200 File", "KT20", 2);

    BuildPlatenNames();
    // The printer list serves the jobs as their printer directory and gives
    // saved printers their back-ends when the store is opened.
    Printer::InstallPrinterList();
    Printer::Info::SetSupportedTypes(m_supportedTypes);
    Printer::Info::SetModels(m_models);

    // A folder set before BaseInit is kept; the default applies only to an empty one. The user
    // data folder follows the same rule.
    if (m_dataFolder.empty())
        m_dataFolder = GetDataDirectory();
    CheckDataFiles();

    if (m_userDataFolder.empty())
        m_userDataFolder = Platform::UserDataDirectory();
    boost::system::error_code ec;
    // Recorded before the folder is created, because the import below must know whether this is a
    // first start.
    m_userDataFolderExisted = fs::is_directory(m_userDataFolder, ec);
    if (!m_userDataFolderExisted) {
        // Private to the user: it holds the printer table and the libraries.
        fs::create_directories(m_userDataFolder, ec);
        ::chmod(m_userDataFolder.c_str(), 0700);
    }

    // Must run before OpenList, so that the imported printers are in the store when it is read.
    if (!m_userDataFolderExisted && !fs::exists(m_userDataFolder / "PrinterInfo", ec))
        TakeOverOlderInstallation();

    Printer::Info::OpenList(SerializationHelper::WidePath(m_userDataFolder.string()));
    // Tells the destructor that there is a list to close.
    m_listOpened = true;
    // The printer choices link the printers of each list they receive to
    // their models' default ink sets (on the message delivery thread).
    PrinterChoiceModel::SetInkSetLinker(
        [this](Printer::Info::Map& printers) { return UpdateInkSets(printers); });
    RepairPlatenNames();
    return m_dataFilesComplete;
}

void TintoraAppBase::TakeOverOlderInstallation()
{
    boost::system::error_code ec;
    std::string older = m_userDataFolder.string();
    const std::string from = "Tintora", to = "Tintora for Stellan";
    // The replacement itself begins with "Tintora", so the search resumes behind it; resuming at
    // the same place would never end. A folder /home/u/Tintora becomes /home/u/Tintora for
    // Stellan.
    for (std::size_t at = older.find(from); at != std::string::npos; at = older.find(from, at + to.size()))
        older.replace(at, from.size(), to);
    const fs::path olderFolder(older);
    const fs::path stellan = olderFolder / "Stellan";
    // The common Stellan folder wins; the separate KT20 and KT40 folders are tried only without
    // its PrinterInfo.
    if (fs::exists(stellan / "PrinterInfo", ec)) {
        Printer::Info::ImportList(SerializationHelper::WidePath(stellan.string()), true);
        m_olderFolder = stellan;
        return;
    }
    bool any = false;
    // The |= operator does not short-circuit, so KT40 is imported even when KT20 succeeded.
    any |= Printer::Info::ImportList(SerializationHelper::WidePath((olderFolder / "KT20").string()), false);
    any |= Printer::Info::ImportList(SerializationHelper::WidePath((olderFolder / "KT40").string()), true);
    if (any)
        m_olderFolder = stellan;
}

} // namespace Velbrook

namespace Velbrook {

void BuildProgramSettingsDefaults(Settings& settings)
{
    settings["display_units"].SetQuantity(Quantity::DisplayDefault());
    settings["background_color"] = "white";
    // The unit is given explicitly, so the grid is one inch each way whatever the display unit.
    settings["grid_size"].SetDimension(Dimension(Quantity(1.0, Quantity::QUnit(Quantity::Inch)),
                                                 Quantity(1.0, Quantity::QUnit(Quantity::Inch))));
    settings["display_grid"] = true;
    settings["display_rulers"] = true;
    settings["legacy_ICC"] = false;
    settings["no_ICC"] = false;
    settings["color_ink_cost"] = 60.0;
    settings["color_ink_size"] = 210.0;
    settings["white_ink_cost"] = 70.0;
    settings["white_ink_size"] = 210.0;
    settings.Init();
}

// Finds the platen key for a saved value that holds a display text. An empty answer means leave
// the value alone: it has no parenthesis, is already a key, or matches nothing. With the key
// "Standard", the value "Standard (14 x 16)" is cut at the first blank and gives "Standard".
std::string RepairedPlatenName(const std::string& platen, const std::map<std::string, std::wstring>& names)
{
    const std::size_t paren = platen.find('(');
    if (paren == std::string::npos)
        return std::string();
    const std::string bare = platen.substr(0, platen.find(' '));
    if (names.count(bare))
        return bare == platen ? std::string() : bare;
    // The part before the blank is no key, perhaps because the name is translated or has several
    // words, so the text from the parenthesis on is compared instead. If several platens contain
    // it, the first in key order is taken.
    const std::wstring tail = wxString::FromUTF8(platen.substr(paren).c_str()).ToStdWstring();
    for (const auto& entry : names)
        if (entry.second.find(tail) != std::wstring::npos)
            return entry.first == platen ? std::string() : entry.first;
    return std::string();
}

void TintoraAppBase::RepairPlatenNames()
{
    // The first snapshot builds the list (and starts its discovery).
    const Printer::Info::Map live = Printer::Info::GetList(0);
    // The repair edits a copy and hands it back through ApplyChanges, and only if some name
    // changed.
    const std::shared_ptr<Printer::Info::Map> copy = Printer::Info::CopyList(live);
    if (!copy)
        return;
    bool changed = false;
    for (auto& entry : *copy) {
        if (!entry.second)
            continue;
        const std::string repaired = RepairedPlatenName(entry.second->GetPlaten(), m_platenNames);
        if (repaired.empty())
            continue;
        entry.second->SetPlaten(repaired);
        changed = true;
    }
    if (changed)
        Printer::Info::ApplyChanges(*copy);
}

} // namespace Velbrook
