#pragma once
// Printer data of a job's model and the folder of the layers' TIFF copies.
//
// Each supported head layout has a folder of printer data (threshold arrays,
// the swath generator's head and print-mode configuration, pass masks) in
// the program's data folder: "6head" (models "KT40" and "Z7400"), "3head"
// ("KT20"), "inline6head" ("Z7800"). Before any image work a job copies its
// model's folder into "<user data folder>/data/<folder>" (a file already
// there is never replaced, so users may edit or add files) and works with
// that copy: it becomes the job's printer data folder, the swath
// generator's configuration folder and the image document's data folder.
//
// Threads: any runner thread; two jobs copying at once only race to create
// the same files, and a file that exists is left alone. Errors: one level 3
// line in the job's log and a false return.

#include <string>

#include <boost/filesystem/path.hpp>

#include "jobsettings/job_settings.h"

namespace Velbrook {

class PrintJob;
namespace Image { class ImageAPI; }

// The printer data folder name of a model key (exact, case-sensitive);
// empty for an unknown key.
std::string PrinterDataFolderName(const std::string& baseModel);

// "<user data folder>/data"; tests may move it (empty: the default again).
boost::filesystem::path GetUserPrinterDataRoot();
void SetUserPrinterDataRoot(const boost::filesystem::path& folder);

// Prepares the printer data of `settings.BaseModel` for the job (see above)
// and points the job and the document at the user's copy; a "Z7400" job's
// document is written as a PJL raster ("image/x-z7400"). Lines:
// "Unable to find printer data for model "%[model]".  Please check your
// settings" (also when the program has no such folder), "Unable to create
// data directory for model "%[model]".", "Error copying %[file] for model
// "%[model]" into user directory.". A program folder that cannot be read
// fails with "Unable to read printer data for model "%[model]": %[error]".
bool PreparePrinterData(PrintJob* job, const ZentroJobSettings& settings, Image::ImageAPI& document);

// The folder of the layers' TIFF copies: the private temporary folder
// "Tintora_TIFFs-<uid>" (see core/private_temp_folder.h). The path is
// computed once per process (under a lock); the folder is not made here.
boost::filesystem::path GetTiffTempDirectory();

} // namespace Velbrook
