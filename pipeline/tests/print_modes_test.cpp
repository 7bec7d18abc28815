// Every built-in quality of the swath models finds a print mode in its
// model's printer data folder, in both directions, as the swath generator
// looks it up for a layer of that quality (passes and vertical resolution
// as the print job writes them into the layer header).
#include <gtest/gtest.h>

#include <string>

#include "passweaver_base.h"
#include "pipeline/printer_data.h"
#include "printers/model_table.h"

// This file's own names: test files are compiled together in batches.
namespace print_modes_test {

namespace {

using namespace Velbrook;

const Brevik::Global::PrintMode* Find(const Quorvan::PassweaverBase& generator, int passes, double vdpi,
                                      bool bidirectional)
{
    for (const auto& mode : generator.GetPrintModes())
        if (mode->m_passes == passes && mode->m_imageVerticalDpi == vdpi &&
            mode->m_direction == (bidirectional ? 1 : 0) && mode->m_interleave == 1)
            return mode.get();
    return nullptr;
}

TEST(BuiltInQualities, EverySwathQualityFindsAPrintModeInItsModelFolder)
{
    const auto dpi = Quantity::QUnit::DotsPerInch;
    int checked = 0;
    for (const auto& entry : BuiltInModels()) {
        const ZentroModelInfo& model = entry.second;
        if (std::string(model.GetPrinterType().c_str()) != "Zentro")
            continue;
        const std::string folder =
            std::string(VELBROOK_DATA_DIR) + "/" + PrinterDataFolderName(model.GetModelKey()) + "/";
        Quorvan::PassweaverBase generator(nullptr, folder.c_str());
        ASSERT_FALSE(generator.GetPrintModes().empty()) << folder;
        for (const auto* list : {&model.GetColorResolutions(), &model.GetWhiteResolutions()})
            for (const auto& quality : *list)
                for (bool bidirectional : {false, true}) {
                    const double vdpi = quality.Value.GetVerticalValue(dpi);
                    const auto* mode = Find(generator, quality.Passes, vdpi, bidirectional);
                    EXPECT_TRUE(mode) << entry.first << " " << quality.Name << " " << vdpi << " dpi, passes "
                                      << quality.Passes << (bidirectional ? " bi" : " uni") << " in " << folder;
                    ++checked;
                }
    }
    EXPECT_GT(checked, 0) << "no swath model in the built-in table";
}

} // namespace

} // namespace print_modes_test
