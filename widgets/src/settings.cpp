/*
 * Loads settings from wxWidgets configurations and saves them to a global one shared by the
 * Settings objects. GetGlobalConfig adopts an installed configuration or reads the application's
 * own file on first use; Save writes entries into that object in memory, and FlushGlobalConfig
 * then puts it on disk. Each Settings object works inside its own group, which GroupPath selects
 * and afterwards leaves. Load and Save expect Init to have been called first. Conversion between
 * items and text is left to SettingsText, which follows the kind of an existing default.
 */
#include "widgets/settings.h"

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/string.h>

#include <cstdio>
#include <string>

#include "widgets/private_folder.h"
#include "widgets/settings_text.h"
#include "wx_utf8.h"
#include "widgets/wx_text.h"

namespace Velbrook {

struct Settings::Impl {
    std::string m_group;        // "" or "<name>/"
    bool m_bInitCalled = false;
};

namespace {

// A null config means that nothing has been opened yet. An empty file with a config present makes
// FlushGlobalConfig use the object's own Flush.
struct GlobalConfig {
    wxConfigBase* config = nullptr;   // owned when `ours`
    std::string file;                 // our file; "" for a foreign object
    bool rejected = false;            // the file was too large to read
};

GlobalConfig& Global()
{
    static GlobalConfig global;
    return global;
}

wxString AppName()
{
    if (wxTheApp && !wxTheApp->GetAppName().empty())
        return wxTheApp->GetAppName();
    return wxS("Tintora");
}

wxString VendorName()
{
    return wxTheApp ? wxTheApp->GetVendorName() : wxString();
}

// A file configuration read from `path` without giving it the file name,
// so that the toolkit never writes the file on its own (only
// FlushGlobalConfig does, atomically). A missing file gives an empty
// configuration; an oversized or unreadable one too, with `rejected` set.
wxFileConfig* ReadFileConfig(const std::string& path, bool& rejected)
{
    rejected = false;
    std::string bytes;
    if (!PrivateFiles::ReadSmallFile(path, kMaxConfigFileSize, bytes)) {
        // This probe tells a missing file from one that was refused. A file that opens here does
        // exist, and the flag later makes FlushGlobalConfig move it aside before writing.
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            rejected = true;
            wxLogDebug("Settings: \"%s\" is not read (not a regular file or too large)",
                       ShownText(path));
        }
        bytes.clear();
    }
    // The stream reads the bytes in place, so they must outlive the parsing, which the
    // wxFileConfig constructor finishes.
    wxMemoryInputStream in(bytes.data(), bytes.size());
    // Damaged lines are skipped; the parser's debug checks on them are not
    // programming errors of ours.
    wxLogNull quiet;
    // The assert handler belongs to the whole process, so it is put back as soon as the parser is
    // done.
    const wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
    auto* config = new wxFileConfig(in, wxConvAuto());
    wxSetAssertHandler(previous);
    return config;
}

// Switches a configuration to a group for the life of the object.
class GroupPath {
public:
    GroupPath(wxConfigBase& config, const std::string& group) : m_config(config)
    {
        m_previous = config.GetPath();
        // Drops the closing slash that the Settings constructor adds: "view/" selects "view". An
        // empty group stays at the current path.
        if (!group.empty())
            config.SetPath(wxString::FromUTF8(group.substr(0, group.size() - 1)));
    }
    ~GroupPath() { m_config.SetPath(m_previous); }

private:
    wxConfigBase& m_config;
    wxString m_previous;
};

} // namespace

wxConfigBase* GetGlobalConfig()
{
    GlobalConfig& global = Global();
    if (global.config)
        return global.config;
    // Passing false keeps wxWidgets from creating a default configuration of its own here.
    if (wxConfigBase* existing = wxConfigBase::Get(false)) {
        global.config = existing;
        global.file.clear();
        return existing;
    }
    const std::string name = Utf8(AppName());
    // An application named "demo" gets demo/demo.conf below the user's configuration folder.
    global.file = PrivateFiles::UserConfigHome() + "/" + name + "/" + name + ".conf";
    global.config = ReadFileConfig(global.file, global.rejected);
    // Installing it lets other code reach the same object through wxConfigBase::Get. No earlier
    // object is displaced, as the test above found none.
    wxConfigBase::Set(global.config);
    return global.config;
}

std::string GetGlobalConfigFile()
{
    GetGlobalConfig();
    return Global().file;
}

bool FlushGlobalConfig()
{
    GlobalConfig& global = Global();
    // Nothing has been opened, so there is nothing to write and this counts as success.
    if (!global.config)
        return true;
    if (global.file.empty())
        return global.config->Flush();
    // Saving to a stream is a feature of wxFileConfig; another kind of configuration is left to
    // its own Flush.
    auto* fileConfig = dynamic_cast<wxFileConfig*>(global.config);
    if (!fileConfig)
        return global.config->Flush();
    const std::size_t slash = global.file.find_last_of('/');
    if (!PrivateFiles::EnsureFolder(global.file.substr(0, slash)))
        return false;
    wxMemoryOutputStream out;
    if (!fileConfig->Save(out, wxConvUTF8))
        return false;
    // The whole text is built in memory first, so a failed Save returns before the file on disk is
    // touched.
    std::string bytes(out.GetLength(), '\0');
    if (!bytes.empty())
        out.CopyTo(&bytes[0], bytes.size());
    if (global.rejected) {
        // Keep the file that could not be read rather than overwrite it.
        std::rename(global.file.c_str(), (global.file + ".rejected").c_str());
        // Cleared so that the move happens once; later flushes replace the file written below.
        global.rejected = false;
    }
    return PrivateFiles::ReplaceFile(global.file, bytes);
}

void ResetGlobalConfig()
{
    GlobalConfig& global = Global();
    if (global.config && wxConfigBase::Get(false) == global.config) {
        // Set(nullptr) uninstalls the object and returns it for deletion. The next GetGlobalConfig
        // then starts afresh, so pointers obtained earlier must not be used any more.
        delete wxConfigBase::Set(nullptr);
    }
    global = GlobalConfig();
}

Settings::Settings(const std::wstring& group) : m_pImpl(std::make_shared<Impl>())
{
    if (!group.empty())
        m_pImpl->m_group = Utf8(wxString(group)) + "/";
}

Settings::~Settings() = default;

void Settings::Init()
{
    m_pImpl->m_bInitCalled = true;
}

const std::string& Settings::GetGroupPath() const
{
    return m_pImpl->m_group;
}

bool Settings::Load()
{
    wxASSERT(m_pImpl->m_bInitCalled);
    wxConfigBase* config = GetGlobalConfig();
    if (!config)
        return false;
    return DoLoad(*config);
}

// Reads the preferences of a named application into this object. The configuration is a temporary
// one, so the global configuration stays as it was.
bool Settings::LoadFrom(const std::string& applicationName)
{
    std::unique_ptr<wxConfigBase> config(CreateConfig(applicationName, true));
    if (!config)
        return false;
    return DoLoad(*config);
}

wxConfigBase* Settings::CreateConfig(const std::string& applicationName, bool useVendorName)
{
    // The name becomes one folder level, so names that would lead elsewhere are refused with a
    // null result.
    if (applicationName.empty() || applicationName.find('/') != std::string::npos ||
        applicationName == "." || applicationName == "..")
        return nullptr;
    std::string folder = PrivateFiles::UserConfigHome();
    const std::string vendor = useVendorName ? Utf8(VendorName()) : std::string();
    // An unsuitable vendor name is left out rather than refused. With one, the path is
    // vendor/application/Preferences; without, application/Preferences.
    if (!vendor.empty() && vendor.find('/') == std::string::npos && vendor != "." && vendor != "..")
        folder += "/" + vendor;
    folder += "/" + applicationName;
    bool rejected = false;
    return ReadFileConfig(folder + "/Preferences", rejected);
}

// Returns false when the group holds no entries. A failed read ends the loop, but the entries
// taken before it stay and the result is still true.
bool Settings::DoLoad(wxConfigBase& config)
{
    GroupPath path(config, m_pImpl->m_group);
    wxString name;
    long cookie = 0;
    bool more = config.GetFirstEntry(name, cookie);
    if (!more)
        return false;
    while (more) {
        const Key key(Utf8(name).c_str());
        // Asked before operator[] yields an item even for an absent key. The answer tells FromText
        // whether the item's present kind should direct the parsing.
        const bool hadDefault = Has(key);
        LogInfo::Item& item = (*this)[key];
        bool ok = true;
        switch (config.GetEntryType(name)) {
        case wxConfigBase::Type_Boolean: {
            bool value = false;
            ok = config.Read(name, &value);
            if (ok)
                item = value;
            break;
        }
        case wxConfigBase::Type_Integer: {
            long value = 0;
            ok = config.Read(name, &value);
            // Keeps the low 32 bits, read as signed, where long is wider: 4294967295 becomes -1.
            if (ok)
                item = static_cast<std::int64_t>(static_cast<std::int32_t>(value));
            break;
        }
        case wxConfigBase::Type_Float: {
            double value = 0;
            ok = config.Read(name, &value);
            if (ok)
                item = value;
            break;
        }
        case wxConfigBase::Type_String:
        case wxConfigBase::Type_Unknown: {
            wxString text;
            ok = config.Read(name, &text);
            // The result is not checked: text that does not fit the default's kind, such as "abc"
            // for a bool, leaves the default in place.
            if (ok)
                SettingsText::FromText(item, Utf8(text), hadDefault);
            break;
        }
        default:
            wxFAIL_MSG("Unhandled config type");
            ok = false;
            break;
        }
        if (!ok)
            break;
        more = config.GetNextEntry(name, cookie);
    }
    return true;
}

bool Settings::Save()
{
    wxASSERT(m_pImpl->m_bInitCalled);
    wxConfigBase* config = GetGlobalConfig();
    if (!config)
        return false;
    {
        // The inner block ends before the final flush, so the shared configuration is back at its
        // previous path by then.
        GroupPath path(*config, m_pImpl->m_group);
        for (const auto& entry : *this) {
            std::string text;
            const wxString keyText = wxString::FromUTF8(entry.first.c_str());
            // The first entry that cannot be converted or written ends the save. Entries already
            // written are still flushed, but the caller gets false.
            if (!SettingsText::ToText(entry.second, text) ||
                !config->Write(keyText, wxString::FromUTF8(text.data(), text.size()))) {
                wxLogError(_("Error saving value for \"%s\""), keyText);
                FlushGlobalConfig();
                return false;
            }
        }
    }
    return FlushGlobalConfig();
}

} // namespace Velbrook
