// Fuzz target: the bytes of a settings file, loaded as job settings, as a
// design, as a Feedwell folder (with the repair retry) and as the embedded
// job settings of a print file.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/job_settings.h"
#include "jobsettings/printer_directory.h"
#include "jobsettings/qvhf_config.h"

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
    }
    Velbrook::DesignSettings design;
    design.Load(path);
    Velbrook::QVHFConfig folder;
    if (folder.Load(path) && !Velbrook::QVHFConfig::PositioningName(folder.GetPositioning()))
        __builtin_trap();
    Velbrook::ZentroJobSettings embedded;
    const std::size_t start = bytes.find("<Settings");
    embedded.FromXmlText(start == std::string::npos ? bytes : bytes.substr(start));

    ::unlink(InputFile().c_str());
    return 0;
}
