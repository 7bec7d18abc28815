#pragma once
// Velbrook::Settings: one group of persistent program settings.
//
// The store is a LogInfo::Map of typed values. Its owner puts every key
// with its default value into the map, calls Init, and from then on Load
// replaces defaults with the stored values and Save writes every value back.
// The root group (empty name) and named groups ("AutoSettings") are kept in
// the same configuration file and never see each other's entries.
//
// The configuration file is the program's global configuration object, a
// wxFileConfig in the XDG layout: $XDG_CONFIG_HOME/<app>/<app>.conf, else
// ~/.config/<app>/<app>.conf (<app> is the application's name, "Tintora").
// The file stores every entry as text; Load converts each text by the kind
// of the default it replaces (see settings_text.h). Save writes the group,
// then replaces the file as a whole (written beside it, synced, renamed),
// mode 0600.
//
// Threads: main thread only. Errors: Save reports a value that cannot be
// written as "Error saving value for "<key>"" through the toolkit's error
// log and stops; Load stops at the first entry it cannot read.

#include <memory>
#include <string>

#include "jobs/loginfo.h"

class wxConfigBase;

namespace Velbrook {

class Settings : public LogInfo::Map {
public:
    struct Impl;

    // `group`: empty for the root, else the group's name.
    explicit Settings(const std::wstring& group = std::wstring());
    ~Settings();

    // Marks the defaults as complete; call once before Load and Save.
    void Init();
    // Reads the group from the global configuration. False when there is no
    // configuration or the group holds no entry.
    bool Load();
    // Reads the group from the configuration of another application name
    // (an older installation): $XDG_CONFIG_HOME/<vendor>/<name>/Preferences.
    bool LoadFrom(const std::string& applicationName);
    // Writes every value and replaces the configuration file.
    bool Save();
    // The common reader of Load and LoadFrom.
    bool DoLoad(wxConfigBase& config);

    // A file configuration of another application name for LoadFrom; the
    // caller deletes it.
    static wxConfigBase* CreateConfig(const std::string& applicationName, bool useVendorName);

    // The group path: "" for the root, else the name and "/".
    const std::string& GetGroupPath() const;

    std::shared_ptr<Impl> m_pImpl;
};

// The program's global configuration object (created on first use as the
// XDG file configuration described above; never null unless the toolkit
// refuses). Main thread only.
wxConfigBase* GetGlobalConfig();
// Writes the global configuration's file as a whole (atomic replacement,
// mode 0600). True when the file was written or nothing needed writing.
bool FlushGlobalConfig();
// The file behind the global configuration ("" when it is not ours).
std::string GetGlobalConfigFile();
// Forgets (deletes) the global configuration object, without writing; the
// next use reads the file again. For tests and the settings migration.
void ResetGlobalConfig();

// Files larger than this are not read as configuration (they are kept
// aside as "<file>.rejected" when the store next saves).
constexpr std::size_t kMaxConfigFileSize = 16u * 1024u * 1024u;

} // namespace Velbrook
