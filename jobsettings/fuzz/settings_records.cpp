// Fuzz target: the bytes of a settings file, loaded as job settings, as a
// design (never one beyond the bound of design files), as a Feedwell folder
// (with the repair retry) and as the embedded job settings of a print file.
// Job settings that load also go through the print settings panel's
// transfers (the panel's model on plain controls) and back: every control
// shows a value of its range and what comes back is within the settings'
// ranges.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "gui/printsettings/print_settings.h"
#include "gui/printsettings/print_settings_model.h"
#include "gui/printsettings/print_settings_values.h"
#include "gui/printsettings/slider_scales.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/job_settings.h"
#include "jobsettings/printer_directory.h"
#include "jobsettings/qvhf_config.h"
#include "printers/model_table.h"

namespace {

const std::string& InputFile()
{
    static const std::string file =
        (boost::filesystem::temp_directory_path() / ("fuzz-settings-" + std::to_string(::getpid()))).string();
    return file;
}

void InstallPrinters()
{
    static const bool installed = [] {
        auto list = std::make_shared<Velbrook::StaticPrinterDirectory>();
        list->Add("SN:0042", "Front desk", "KVX", Velbrook::PrinterDirectory::kUSB);
        list->Add("SN:0050", "Back room", "Zentro", Velbrook::PrinterDirectory::kEthernet);
        Velbrook::PrinterDirectory::Install(list);
        return true;
    }();
    (void)installed;
}

bool InRange(double v, double lo, double hi)
{
    return v >= lo && v <= hi;
}

// Shows the record in the panel's controls (a KT40 model's lists) and
// reads it back.
void ThroughThePanel(const Velbrook::ZentroJobSettings& loaded)
{
    using namespace Velbrook;
    PrintSettingsModel::Services services;
    services.models = &BuiltInModels();
    PrintSettingsModel model(services);
    PrintSettingsValues view;
    view.model = &model;
    view.profileSelected = true;   // a user-specified profile is chosen
    view.profileSource = "/profiles/chosen.icc";
    model.RefreshModelChoices(view);
    view.Pump();
    model.GetJobSettings() = loaded;
    model.ToWindow(view);
    view.Pump();
    for (const auto& entry : view.controls) {
        const PrintSettingsValues::Control& c = entry.second;
        SliderRange range;
        if (GetSliderRange(entry.first, range) && !InRange(c.slider, range.minimum, range.maximum))
            __builtin_trap();
        const std::size_t n = std::max({c.labels.size(), c.numbers.size(), c.qualities.size(), c.platens.size()});
        if (c.selection < -1 || (c.selection >= 0 && static_cast<std::size_t>(c.selection) >= n))
            __builtin_trap();
    }
    if (view.GetSelection(ID_PS_INTENT) < 0)
        __builtin_trap();
    if (!model.FromWindow(view))
        __builtin_trap();
    const ZentroJobSettings& s = model.GetJobSettings();
    if (!InRange(s.AlphaTolerance, 0.0, 25.5) || s.ICCIntent < 0 || s.ICCIntent > 3 ||
        !InRange(s.ColorBrightness, 0.5, 1.5) || !InRange(s.ColorContrast, 0.5, 1.5) ||
        !InRange(s.ColorSaturation, 0.0, 2.0) || !InRange(s.UnderbaseUnderDark, 0.5, 2.0) ||
        !InRange(s.UnderbaseUnderAlpha, 0.0, 2.0) || s.UnderbaseDotSize < 3 || s.DotSize < 3 ||
        !InRange(s.UnderbaseChoke.ValueIn(Quantity::QUnit(Quantity::Inch)), 0.0, 1.0 / 32.0))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InstallPrinters();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(InputFile(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    const std::wstring path = Velbrook::SerializationHelper::WidePath(InputFile());

    Velbrook::ZentroJobSettings settings;
    if (settings.Load(path)) {
        // Whatever loaded is within its ranges and saves again.
        if (settings.DotSize < 3 || settings.ColorBrightness < 0.5 || settings.ColorBrightness > 1.5)
            __builtin_trap();
        (void)settings.ToXmlText();
        ThroughThePanel(settings);
    }
    // A design beyond the bound of design files never loads.
    Velbrook::DesignSettings design;
    if (design.Load(path) && size > Velbrook::DesignSettings::kMaxFileSize)
        __builtin_trap();
    Velbrook::QVHFConfig folder;
    if (folder.Load(path) && !Velbrook::QVHFConfig::PositioningName(folder.GetPositioning()))
        __builtin_trap();
    Velbrook::ZentroJobSettings embedded;
    const std::size_t start = bytes.find("<Settings");
    embedded.FromXmlText(start == std::string::npos ? bytes : bytes.substr(start));

    ::unlink(InputFile().c_str());
    return 0;
}
