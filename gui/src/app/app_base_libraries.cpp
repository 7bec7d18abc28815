// The application base's second half: network libraries, program settings,
// ink prices and the libraries of profiles, curves and ink sets with their
// built-in entries and default ink sets.

#include "gui/app/app_base.h"

#include <curl/curl.h>
#include <wx/intl.h>
#include <wx/socket.h>

#include "printers/printer_info.h"
#include "widgets/printer_choice_model.h"
#include "widgets/settings.h"
#include "widgets/wx_text.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

// Starts the network libraries, loads the program settings and ink prices, sets up the color
// libraries, and shuts the network and printer list down at exit. BaseOnInit drives the start and
// gives the library start the built-in tables plus two callbacks: one completes the ink sets, the
// other links printers to them. The ink set defaults and the profile getters address the built-in
// tables by row number, so the order of the rows matters. UpdateInkSets gives printers without an
// ink set the default one for their model.
double RealSetting(const Settings& settings, const char* key, double fallback)
{
    const LogInfo::Item* item = settings.FindItem(key);
    if (!item)
        return fallback;
    // A value stored with another type than double is treated like a missing key and gives the
    // fallback.
    if (const double* value = item->GetIf<double>())
        return *value;
    return fallback;
}

// The position of a row is its identity: CompleteInkSets and the two profile getters count rows
// from 1, and BaseOnInit clears the third. A row inserted in the middle would shift those
// references, one added at the end would not.
const std::vector<ConfigLibraries::BuiltInProfile>& BuiltInProfiles()
{
    static const std::vector<ConfigLibraries::BuiltInProfile> rows = {
        {"Lumafil.icc", "QuorvanK8WhiteShirt VRT2-G7", "Lumafil", "Lumafil color output"},
        {"underbase.icc", "Fogra27L CMYK Coated Press", "White", "Stellan white output"},
        {"LumafilPlus.icc", "Quorvan KT LumafilPlus v2", "LumafilPlus", "LumafilPlus color output"},
        {"HalvernTypeK5LightShirt-180809.icc", "Halvern Type K5 Light shirt", "Halvern K5 shirt",
         "Halvern K5 color output"},
        {"HalvernTypeK5DarkShirt-180820.icc", "Halvern Type K5 Dark shirt", "Halvern K5 dark shirt",
         "Halvern K5 dark shirt color output"},
        {"Halvern K5 light shirt v2.icm", "Halvern K5 shirt V2", "", ""},
        {"Halvern Zu 7400 Super Fine.icm", "Halvern Zu 7400 Super Fine", "", ""},
    };
    return rows;
}

// Counted from 1 like the profiles, but with its own numbering: curve(5) in CompleteInkSets is the
// light shirt V3 row, while profile(5) is the Type K5 dark shirt.
const std::vector<ConfigLibraries::BuiltInCurve>& BuiltInCurves()
{
    static const std::vector<ConfigLibraries::BuiltInCurve> rows = {
        {"Lumafil.lin", "Color", "Lumafil", "Lumafil linearization"},
        {"underbase.lin", "White", "White", "Lumafil white linearization"},
        {"LumafilPlus.lin", "LumafilPlus", "LumafilPlus", "LumafilPlus linearization"},
        {"Halvern K5 light shirt v2.lin", "Halvern K5 Light Shirt V2", "Halvern K5 light shirt V2",
         "Halvern K5 light shirt V2 linearization"},
        {"Halvern Zu 7400 K5 Light shirt_v3.0.lin", "Halvern Zu 7400 K5 Light Shirt V3",
         "Halvern Zu 7400 K5 light shirt V3", "Halvern Zu 7400 K5 light shirt version 3 linearization"},
        {"Halvern Zu 7400 K5 Dark shirt_v3.0.lin", "Halvern Zu 7400 K5 Dark Shirt V3",
         "Halvern Zu 7400 K5 dark shirt V3", "Halvern Zu 7400 K5 dark shirt version 3 linearization"},
        {"Halvern Zu 7400 K5 White_R.lin", "Halvern Zu 7400 K5 White", "Halvern Zu 7400 K5 white",
         "Halvern Zu 7400 K5 white linearization"},
        {"Halvern Zu 7400 Super Fine.lin", "Halvern Zu 7400 Super Fine", "Zu 7400 Super Fine",
         "Zu 7400 Super Fine linearization"},
        {"Halvern Zu 7400 K5 Super Fine Light shirt_v2.0.lin", "Halvern Zu 7400 K5 Super Fine Light Shirt V2",
         "Zu 7400 Super Fine light shirt V2", "Zu 7400 Super Fine light shirt version 2 linearization"},
        {"Halvern Zu 7400 K5 Super Fine Dark shirt_v2.0.lin", "Halvern Zu 7400 K5 Super Fine Dark Shirt V2",
         "Zu 7400 Super Fine dark shirt V2", "Zu 7400 Super Fine dark shirt version 2 linearization"},
    };
    return rows;
}

// Ink sets: the three defaults when none were read, the default curves and
// profiles completed where missing, and "Halvern Zu 7400" when missing.
void CompleteInkSets(ConfigLibraries& libraries, ConfigLibraries::StartResult& r)
{
    using Printer::InkSet;
    // Row 4 reads slot 3. The index is not checked, so the slots must already cover the rows named
    // below; a slot may hold a null pointer.
    auto profile = [&r](int row) { return r.profileSlots[std::size_t(row - 1)]; };
    auto curve = [&r](int row) { return r.curveSlots[std::size_t(row - 1)]; };
    // These sets must exist before the loop below, which looks them up by name. When sets were
    // read, none of the three is created again.
    if (!r.inkSetsRead) {
        for (const char* name : {"Halvern Type K5", "Lumafil", "LumafilPlus"}) {
            Printer::InkSetPtr set = InkSet::Create();
            set->SetName(name);
            InkSet::RegisterObject(set);
            libraries.inkSets.Add(set);
        }
    }
    // The two numbers are treated differently: a curve of 0 is tested for and leaves the curve
    // empty, while the profile goes straight to the slot lookup and so must be at least 1.
    struct Default {
        const char* inkSet;
        int role, curve, profile; // 0: none
    };
    const Default defaults[] = {
        {"Halvern Type K5", InkSet::kLight, 0, 4}, {"Halvern Type K5", InkSet::kDark, 0, 5},
        {"Lumafil", InkSet::kLight, 1, 1},         {"Lumafil", InkSet::kUnderbase, 2, 2},
        {"LumafilPlus", InkSet::kLight, 3, 3},     {"LumafilPlus", InkSet::kUnderbase, 2, 2},
    };
    for (const Default& d : defaults) {
        Printer::InkSetPtr set;
        // A default set that is not there is passed over and not recreated.
        if (!InkSet::FindByName(d.inkSet, set) || !set)
            continue;
        InkSet::CurveAndProfile own;
        set->GetOwnProfileAndCurve(d.role, own, InkSet::Selector());
        if (own.first && own.second)
            continue;
        // The half the set already has is handed back unchanged and only the gap is filled. A set
        // with its own curve but no profile keeps the curve and takes the profile from the table.
        CurveInfoPtr c = own.first ? own.first : (d.curve ? curve(d.curve) : CurveInfoPtr());
        Color::ProfilePtr p = own.second ? own.second : profile(d.profile);
        set->SetDefaultCurveAndProfile(d.role, c, p);
    }
    Printer::InkSetPtr zu;
    // Tested independently of inkSetsRead, so a library that was read without this set gains it
    // too. An existing set is left as it is, even where it has gaps.
    if (!InkSet::FindByName("Halvern Zu 7400", zu)) {
        zu = InkSet::Create();
        zu->SetName("Halvern Zu 7400");
        zu->SetModel("Zu 7400");
        zu->SetDefaultCurveAndProfile(InkSet::kLight, curve(5), profile(6));
        zu->SetDefaultCurveAndProfile(InkSet::kDark, curve(6), profile(6));
        zu->SetDefaultCurveAndProfile(InkSet::kUnderbase, curve(7), profile(6));
        // The selector limits the next two pairs to the Super Fine quality. Only light and dark
        // get such a pair; underbase has none of its own.
        InkSet::Selector superFine;
        superFine.quality = "Super Fine";
        zu->SetProfileAndCurve(superFine, InkSet::kLight, curve(9), profile(7));
        zu->SetProfileAndCurve(superFine, InkSet::kDark, curve(10), profile(7));
        InkSet::RegisterObject(zu);
        libraries.inkSets.Add(zu);
    }
}

} // namespace

// Needs the program settings loaded. Each fallback is the number already held in m_inkPrices, so a
// missing key leaves that price as it was.
void TintoraAppBase::ReadInkPrices()
{
    InkPrice& color = m_inkPrices["CMYK"];
    InkPrice& white = m_inkPrices["White"];
    color.value = RealSetting(*m_programSettings, "color_ink_cost", color.value);
    color.milliLiters = RealSetting(*m_programSettings, "color_ink_size", color.milliLiters);
    white.value = RealSetting(*m_programSettings, "white_ink_cost", white.value);
    white.milliLiters = RealSetting(*m_programSettings, "white_ink_size", white.milliLiters);
}

InkUsage::Prices TintoraAppBase::GetJobInkPrices() const
{
    InkUsage::Prices prices;
    for (const auto& entry : m_inkPrices)
        prices.Amounts[InkUsage::Key(entry.first)] = InkUsage::Cost{entry.second.value, entry.second.milliLiters};
    return prices;
}

// Returns false before touching the network when the data files are incomplete. A repeated call
// skips the network start because of m_networkUp, but loads the settings and starts the libraries
// again.
bool TintoraAppBase::BaseOnInit()
{
    if (!m_dataFilesComplete)
        return false;
    // The flag pairs this start with the shutdown in BaseOnExit, which undoes it only if it took
    // place.
    if (!m_networkUp) {
        wxSocketBase::Initialize();
        curl_global_init(CURL_GLOBAL_ALL);
        m_networkUp = true;
    }
    // Migration has to come before Load, which would otherwise read the settings as they were
    // before it.
    if (!m_olderFolder.empty())
        MigrateSettings();
    m_programSettings->Load();

    ReadInkPrices();

    ConfigLibraries::StartOptions options;
    options.builtInFolder = m_dataFolder / "profiles";
    // The source is the older version's folder when there is one; userDataFolder below names the
    // current folder in either case.
    options.sourceFolder = m_olderFolder.empty() ? m_userDataFolder : m_olderFolder;
    options.factoryFolder = m_dataFolder;
    options.userDataFolder = m_userDataFolder;
    options.firstStart = !m_userDataFolderExisted;
    options.withSwop = true;
    options.builtInProfiles = BuiltInProfiles();
    options.builtInCurves = BuiltInCurves();
    options.translate = [](const std::string& text) {
        return wxGetTranslation(wxString::FromUTF8(text.c_str())).utf8_string();
    };
    options.completeInkSets = CompleteInkSets;
    // Captures `this`, so the application object must outlive the use of this callback.
    options.relink = [this] { UpdateInkSets(); };
    const ConfigLibraries::StartResult result = m_libraries.Start(options);
    // The application keeps the built-in objects except the LumafilPlus pair.
    m_builtInProfiles = result.profileSlots;
    m_builtInCurves = result.curveSlots;
    // Index 2 is row 3, LumafilPlus, in both tables. The pointer is reset in place because erasing
    // the element would move rows 4 and 5, which the profile getters find by position.
    if (m_builtInProfiles.size() > 2)
        m_builtInProfiles[2].reset();
    if (m_builtInCurves.size() > 2)
        m_builtInCurves[2].reset();
    return true;
}

namespace {
// Rows of the built-in profile table (counted from 1).
constexpr std::size_t kLightShirtProfileRow = 4;
constexpr std::size_t kDarkShirtProfileRow = 5;
} // namespace

// Gives a null pointer when there are too few slots, as when BaseOnInit has not filled them. Row 4
// needs at least four slots and is read from index 3.
Color::ProfilePtr TintoraAppBase::GetDefaultLightProfile() const
{
    return m_builtInProfiles.size() >= kLightShirtProfileRow ? m_builtInProfiles[kLightShirtProfileRow - 1]
                                                             : Color::ProfilePtr();
}

Color::ProfilePtr TintoraAppBase::GetDefaultDarkProfile() const
{
    return m_builtInProfiles.size() >= kDarkShirtProfileRow ? m_builtInProfiles[kDarkShirtProfileRow - 1]
                                                            : Color::ProfilePtr();
}

// The printer list is closed before the network goes down, because its discovery runs until then.
// Each flag is cleared after its shutdown, so a second call does not repeat it.
bool TintoraAppBase::BaseOnExit()
{
    // The printer list: written to its store, then its discovery stopped.
    PrinterChoiceModel::SetInkSetLinker(nullptr);
    if (m_listOpened) {
        Printer::Info::SaveList();
        Printer::Info::CloseList();
        m_listOpened = false;
    }
    if (m_networkUp) {
        curl_global_cleanup();
        wxSocketBase::Shutdown();
        m_networkUp = false;
    }
    return true;
}

// Returns how many printers received an ink set. Entries that are null, already have an ink set or
// have no model information are left alone and not counted.
int TintoraAppBase::UpdateInkSets(std::map<std::string, std::shared_ptr<Printer::Info>>& printers)
{
    // Holds only sets that were found. A name that cannot be found is searched for and reported
    // again for each printer that needs it.
    std::map<std::string, Printer::InkSetPtr> cache;
    int changed = 0;
    for (auto& entry : printers) {
        const Printer::InfoPtr& printer = entry.second;
        if (!printer || printer->GetInkSet())
            continue;
        const std::shared_ptr<const ZentroModelInfo> model = printer->GetModelInfo();
        if (!model)
            continue;
        const std::string name = DefaultInkSetName(model->GetModelKey());
        Printer::InkSetPtr set;
        auto cached = cache.find(name);
        if (cached != cache.end()) {
            set = cached->second;
        } else if (Printer::InkSet::FindByName(name, set) && set) {
            cache[name] = set;
        }
        // One printer without a matching set does not stop the others.
        if (!set) {
            ReportError(wxString::Format(_("Could not find inkset named \"%s\""), ShownText(name))
                            .utf8_string());
            continue;
        }
        printer->SetInkSet(set);
        ++changed;
    }
    return changed;
}

int TintoraAppBase::UpdateInkSets()
{
    // The live printer list is edited through a snapshot and a deep copy.
    const std::shared_ptr<Printer::Info::Map> copy = Printer::Info::CopyList(Printer::Info::GetList(0));
    if (!copy)
        return 0;
    const int changed = UpdateInkSets(*copy);
    // Without a change the live list is not written to at all.
    if (changed)
        Printer::Info::ApplyChanges(*copy);
    return changed;
}

} // namespace Velbrook
