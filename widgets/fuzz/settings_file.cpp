// Fuzz target: the settings store's reader over configuration-file bytes,
// and the print settings panel's preferences read from each store loaded
// (shown, transferred and applied on plain values).
#include <cstddef>
#include <cstdint>

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "core/dimension.h"
#include "core/quantity.h"
#include "gui/printsettings/preferences_model.h"
#include "gui/printsettings/preferences_values.h"
#include "jobsettings/ink_usage.h"
#include "widgets/settings.h"

// Reads the bytes as a wxFileConfig, loads settings from it for two groups and passes them through
// PreferencesModel into plain values. No result is checked, so an input fails only by a crash, a
// hang or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > Velbrook::kMaxConfigFileSize)
        return 0;
    // Silences wxWidgets log messages until the function returns.
    wxLogNull quiet;
    wxMemoryInputStream in(data, size);
    // Malformed text may raise wxWidgets assertions while it is parsed, so the handler is off for
    // that step alone and then put back.
    const wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
    wxFileConfig config(in, wxConvAuto());
    wxSetAssertHandler(previous);
    for (const wchar_t* group : {L"", L"AutoSettings"}) {
        Velbrook::Settings settings(group);
        // These entries are set before loading, so each has a value and a type even when the input
        // does not mention it.
        settings["display_grid"] = true;
        settings["color_ink_cost"] = 60.0;
        settings["color_ink_size"] = 210.0;
        settings["copies"] = static_cast<std::int64_t>(1);
        settings["display_units"].SetQuantity(Velbrook::Quantity(0.0, Velbrook::Quantity::QUnit(Velbrook::Quantity::Inch)));
        settings["grid_size"].SetDimension(Velbrook::Dimension(1.0, 1.0, Velbrook::Quantity::QUnit(Velbrook::Quantity::Inch)));
        settings.Init();
        settings.DoLoad(config);

        Velbrook::PreferencesModel model;
        model.SetSettings(settings);
        Velbrook::PreferencesValues view;
        model.ShowAtCreation(view);
        model.ReadTransferValues(view);
        Velbrook::InkUsage::Prices prices;
        model.Apply(view, prices);
        long long jobs = 0;
        model.ExcessJobsNumber(view, jobs);
    }
    return 0;
}
