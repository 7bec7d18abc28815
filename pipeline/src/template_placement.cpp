// Adapting a Feedwell template to the printer model of its printer.
#include "pipeline/template_placement.h"

#include <ctime>
#include <map>

#include "image/headimage.h"
#include "jobsettings/qvhf_config.h"
#include "printers/model_table.h"
#include "printjob/print_job.h"
#include "printjob/print_services.h"
#include "printjob/zentro_model_info.h"

namespace Velbrook {

namespace {

// One model record per model key; where several share a key, the last in
// the table's order.
const std::map<std::string, ZentroModelInfo>& ModelsByKey()
{
    static const std::map<std::string, ZentroModelInfo> table = [] {
        std::map<std::string, ZentroModelInfo> byKey;
        for (const auto& entry : BuiltInModels())
            byKey[entry.second.GetModelKey()] = entry.second;
        return byKey;
    }();
    return table;
}

const ZentroModelInfo* ModelOfKey(const std::string& key)
{
    const auto& table = ModelsByKey();
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

using Modes = std::vector<ZentroModelInfo::Resolution>;

const ZentroModelInfo::Resolution* FindMode(const Modes& modes, uint32_t passes, const Dimension& resolution)
{
    for (const auto& m : modes)
        if (static_cast<uint32_t>(m.Passes) == passes && m.Value == resolution)
            return &m;
    return nullptr;
}

const ZentroModelInfo::Resolution* FindModeNamed(const Modes& modes, const std::string& name)
{
    for (const auto& m : modes)
        if (m.Name == name)
            return &m;
    return nullptr;
}

// Replaces the layer's mode by the mode of the same name in the other model.
bool MapMode(const ZentroModelInfo& own, const ZentroModelInfo& other, bool white, uint32_t& passes,
             Dimension& resolution)
{
    const auto* found = FindMode(white ? own.GetWhiteResolutions() : own.GetColorResolutions(), passes, resolution);
    if (!found)
        return false;
    const auto* mapped = FindModeNamed(white ? other.GetWhiteResolutions() : other.GetColorResolutions(), found->Name);
    if (!mapped)
        return false;
    passes = static_cast<uint32_t>(mapped->Passes);
    resolution = mapped->Value;
    return true;
}

} // namespace

bool ReadTemplatePlacement(DesignSettings& design, const ZentroModelInfo* printerModel, LogInfo::Map& error)
{
    const ZentroJobSettings& original = design.JobSettings;
    if (original.OutputSize.IsZero()) {
        error["_Message"].SetString("File does not have a placement box");
        return false;
    }
    const std::string printerKey = printerModel ? printerModel->GetModelKey() : std::string();
    if (printerModel && original.BaseModel == printerKey)
        return true;

    // Worked on a copy: a template that cannot be matched stays as it was.
    ZentroJobSettings s(original);
    const ZentroModelInfo* kt40 = ModelOfKey("KT40");
    const ZentroModelInfo* kt20 = ModelOfKey("KT20");
    if (s.BaseModel.empty()) {
        const bool in40 = kt40 && FindMode(kt40->GetColorResolutions(), s.ColorPasses, s.Resolution);
        const bool in20 = kt20 && FindMode(kt20->GetColorResolutions(), s.ColorPasses, s.Resolution);
        if (!in40 && !in20) {
            error["_Message"].SetString("File does not have a printer model");
            return false;
        }
        s.BaseModel = in40 ? "KT40" : "KT20";
    }
    if (!printerModel) {
        error["_Format"].SetString("Can not match printer model");
        return false;
    }
    if (s.BaseModel != printerKey) {
        const ZentroModelInfo* own = s.BaseModel == "KT40" ? kt40 : kt20;
        const bool mapped = own && MapMode(*own, *printerModel, false, s.ColorPasses, s.Resolution) &&
                            (!(s.GenerateUnderbase || s.GenerateHighlight) ||
                             MapMode(*own, *printerModel, true, s.UnderbasePasses, s.UnderbaseResolution));
        if (!mapped) {
            error["_Format"].SetString("Can not match printer model");
            return false;
        }
    }
    s.BaseModel = printerKey;
    s.PrinterResolution = printerModel->GetBaseResolution();
    design.JobSettings = s;
    return true;
}

bool ReadTemplatePlacement(DesignSettings& design, const PrinterDirectory::EntryPtr& printer, LogInfo::Map& error)
{
    std::shared_ptr<const ZentroModelInfo> model;
    if (printer)
        if (const auto services = PrinterServices::Get())
            model = services->GetModelInfo(*printer);
    return ReadTemplatePlacement(design, model.get(), error);
}

void InstallTemplatePlacementReader()
{
    QVHFConfig::SetPlacementReader([](const QVHFConfig& folder, DesignSettings& design, LogInfo::Map& error) {
        return ReadTemplatePlacement(design, folder.GetPrinter(), error);
    });
}

void InstallTemplateHeaderCheck()
{
    QVHFConfig::SetHeaderCheck([](const QVHFConfig& folder, const DesignSettings& design, std::string& error) {
        // The settings as the folder's jobs take them, for the bound
        // printer's model (a template that cannot be matched stays as read).
        DesignSettings adapted(design);
        LogInfo::Map unmatched;
        ReadTemplatePlacement(adapted, folder.GetPrinter(), unmatched);
        // The shortest name a job of the folder has: the stem of a file of
        // one character, then the print file's stamp.
        const std::string name = PrintFileNameElement(std::string()) + "_" + PrintFileStamp(std::time(nullptr));
        return Image::SettingsFitHeaders(adapted.JobSettings, name, error);
    });
}

} // namespace Velbrook
