#pragma once
// Rebuilding finished print jobs for the list of completed jobs from the
// layer files left in an old job folder, and reading tagged blocks of the
// head-image files' text headers.

#include <istream>
#include <list>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>

#include "printjob/print_job.h"

namespace Velbrook {

// Reads from the stream's position, in 1024-byte steps, up to `openTag`
// ("<name>") and its closing tag, which must end within the first 99,999
// bytes (the search gives up past them); parses the
// block into `document`, keeps its text in `raw` and leaves the stream just
// after the closing tag. False when either tag is not found or the block is
// no XML.
bool ReadTaggedBlock(std::istream& in, const std::string& openTag, boost::property_tree::ptree& document,
                     std::string& raw);

// The job becomes Finished (result Unknown), a reprint of an image job named
// `name`, created at `created` (UTC), whose output files are `files`. A
// head-image file gives the job its settings (from the global header's
// "PrintSettings") and adds the dot counts of its layer to the ink usage;
// PJL files and files without those headers add nothing. The job costs are
// computed again. Each ink is listed once in the usage's colour list.
// Whether the file is a print file of the program's own formats, as their
// readers take it: a PJL raster file or a head-image file. The list of
// completed jobs rebuilds only such files; others are left alone.
bool IsOwnPrintFile(const boost::filesystem::path& file);

void RecreateOldJob(PrintJob& job, const std::string& name, const boost::posix_time::ptime& created,
                    const std::list<FileManager::File>& files);

} // namespace Velbrook
