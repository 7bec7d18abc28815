#pragma once
// TintoraAppBase: the application's base part, without a display.
//
// BaseInit (run once by the application object's constructor) fixes the
// supported printer models, builds the model table and hands it to the
// printer list, registers the three print-to-file printers, builds the
// platen display names, fixes the data folder (beside the program;
// TINTORA_DATA_DIR overrides) and the user data folder (XDG, made 0700),
// checks the 18 required data files, takes over an older installation's
// printer table on a first start, opens the saved printer table and
// repairs platen names older versions stored.
//
// BaseOnInit (run by OnInit after the command line and the single-instance
// hand-over) loads the program settings, the ink prices and the libraries
// of profiles, curves and ink sets with their built-in entries, and
// re-links the printers' ink sets. BaseOnExit releases the network
// libraries, writes the printer list to its store and stops its discovery.
//
// The folders can be given before BaseInit (tests); otherwise they are the
// program's own. Errors the user must see go through the toolkit's error
// log (and so to standard error as well where the program routes it).
//
// Threads: main thread only.

#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "config/libraries.h"
#include "jobsettings/ink_usage.h"
#include "printers/model_table.h"

class wxFrame;

namespace Velbrook {

class Settings;
class DesignSettings;

namespace CompletedGrid {
class Table;
}

namespace Printer {
class Info;
}

class TintoraAppBase {
public:
    TintoraAppBase();
    virtual ~TintoraAppBase();
    TintoraAppBase(const TintoraAppBase&) = delete;
    TintoraAppBase& operator=(const TintoraAppBase&) = delete;

    // --- Folders (set before BaseInit to override) ------------------------
    void SetDataFolder(const boost::filesystem::path& folder) { m_dataFolder = folder; }
    void SetUserDataFolder(const boost::filesystem::path& folder) { m_userDataFolder = folder; }
    const boost::filesystem::path& GetDataFolder() const { return m_dataFolder; }
    const boost::filesystem::path& GetUserDataFolder() const { return m_userDataFolder; }
    // The older installation's folder ("" unless a first start took one over).
    const boost::filesystem::path& GetOlderFolder() const { return m_olderFolder; }
    bool UserDataFolderExisted() const { return m_userDataFolderExisted; }

    // --- Models, folders, data files ---------------------------------------
    // True when every required data file was found (also kept).
    bool BaseInit();
    bool DataFilesComplete() const { return m_dataFilesComplete; }
    // The message of missing data files ("" when none).
    const std::string& GetMissingDataMessage() const { return m_missingDataMessage; }
    // Adds the display names of platens not yet known.
    void BuildPlatenNames();
    const std::map<std::string, std::wstring>& GetPlatenNames() const { return m_platenNames; }
    const std::set<std::string>& GetSupportedModels() const { return m_setAppBaseModels; }
    const std::set<std::string>& GetSupportedTypeNames() const { return m_supportedTypes; }
    const ModelTable& GetModels() const { return m_models; }

    // The 18 required data files, relative to the data folder, in order.
    static const std::vector<std::string>& RequiredDataFiles();
    // Absolute and canonical as far as the path exists.
    static boost::filesystem::path NormalisePath(const boost::filesystem::path& path);

    // --- Libraries and settings --------------------------------------------
    bool BaseOnInit();
    bool BaseOnExit();
    Settings& GetProgramSettings() { return *m_programSettings; }
    // The "AutoSettings" group ("printer_id", "printer_name"): what the
    // program remembers by itself, such as the printer chosen last.
    Settings& GetAutoSettings() { return *m_autoSettings; }
    // The application base made last and still alive (the program's
    // application object; in tests the test's base); null when none.
    static TintoraAppBase* GetCurrent();
    ConfigLibraries& GetLibraries() { return m_libraries; }
    // The built-in light-shirt and dark-shirt profiles a new ink set starts
    // with ("HalvernTypeK5LightShirt-180809.icc" and
    // "HalvernTypeK5DarkShirt-180820.icc" of the data folder); empty when
    // the profile was neither loaded nor found.
    Color::ProfilePtr GetDefaultLightProfile() const;
    Color::ProfilePtr GetDefaultDarkProfile() const;
    // Default ink prices: name ("CMYK", "White") to (value, millilitres).
    struct InkPrice {
        double value = 0.0;
        double milliLiters = 0.0;
    };
    const std::map<std::string, InkPrice>& GetInkPrices() const { return m_inkPrices; }
    // Reads the default ink prices again from the settings "color_ink_cost",
    // "color_ink_size", "white_ink_cost" and "white_ink_size" (one that
    // holds no number leaves its field as it was).
    void ReadInkPrices();
    // The default ink prices as job settings carry them ("InkPrices").
    InkUsage::Prices GetJobInkPrices() const;

    // Gives every printer of the live list without an ink set its model's
    // default ink set (on a deep copy, applied when anything changed);
    // answers how many printers changed.
    int UpdateInkSets();
    // The same on a given list (normally a deep copy of the live one),
    // without applying it. A missing default ink set is reported once per
    // printer that needs it.
    int UpdateInkSets(std::map<std::string, std::shared_ptr<Printer::Info>>& printers);
    // The default ink set name of a model key.
    static std::string DefaultInkSetName(const std::string& modelKey);

    // Reads a design or template file, finds and probes its image and
    // brings old settings up to date. A file beyond the bound of design
    // files (DesignSettings::kMaxFileSize) is refused with `error` saying
    // so; a file that is no design leaves `error` empty.
    static bool OpenDesignImage(const std::string& designPath, DesignSettings& design, std::string& error,
                                bool isTemplate);

    // Called by BaseOnInit on the first start after an older installation
    // was taken over.
    virtual void MigrateSettings() {}

    // The completed-jobs table: made by the program right after the saved
    // jobs are reloaded, kept to the exit (null before, and in programs
    // without one).
    CompletedGrid::Table* GetCompletedJobs() const { return m_completedJobs.get(); }
    void SetCompletedJobs(std::unique_ptr<CompletedGrid::Table> table);
    // Stops its loader and destroys it (the exit; no window shows it then).
    void ReleaseCompletedJobs();

    // The queue window while it exists (the design window sets it when it
    // makes one; the window clears it when it is destroyed).
    wxFrame* GetQueueWindow() const { return m_pQueueWindow; }
    void SetQueueWindow(wxFrame* window) { m_pQueueWindow = window; }

    // Where errors for the user go (the toolkit's error log by default).
    virtual void ReportError(const std::string& text);

protected:
    std::unique_ptr<Settings> m_programSettings;
    std::unique_ptr<Settings> m_autoSettings;
    std::unique_ptr<CompletedGrid::Table> m_completedJobs;

private:
    void CheckDataFiles();
    void TakeOverOlderInstallation();
    void RepairPlatenNames();

    bool m_dataFilesComplete = false;
    std::string m_missingDataMessage;
    std::set<std::string> m_setAppBaseModels;
    std::set<std::string> m_supportedTypes;
    ModelTable m_models;
    std::map<std::string, std::wstring> m_platenNames;
    boost::filesystem::path m_dataFolder;
    boost::filesystem::path m_userDataFolder;
    boost::filesystem::path m_olderFolder;
    bool m_userDataFolderExisted = false;
    ConfigLibraries m_libraries;
    std::map<std::string, InkPrice> m_inkPrices;
    std::vector<Color::ProfilePtr> m_builtInProfiles;
    std::vector<CurveInfoPtr> m_builtInCurves;
    bool m_networkUp = false;
    bool m_listOpened = false; // the printer list was opened (saved and closed at exit)
    wxFrame* m_pQueueWindow = nullptr;
};

} // namespace Velbrook
