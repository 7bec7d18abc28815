#pragma once
// Adapting a Feedwell template made for one head family ("KT40", "KT20") to
// the printer model of the printer that prints it: the template's colour
// (and, with an underbase or highlight, white) print mode is looked up by
// its passes and resolution in its own model and replaced by the mode of
// the same name in the printer's model; the template then names the
// printer's model and its base resolution.
//
// A template without model key is given "KT40" or "KT20" by the model in
// which its colour mode is found ("KT40" when both have it).
//
// The template is changed only when the whole adaptation succeeds.
// Threads: any; the table of models by key is built once per process.
// Errors: false with the reason in the error record: "_Message" "File does
// not have a placement box" or "File does not have a printer model", or
// "_Format" "Can not match printer model".

#include <string>

#include "jobs/loginfo.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/printer_directory.h"

namespace Velbrook {

class ZentroModelInfo;

// With the printer's model record (null: the printer has no known model,
// which no template matches).
bool ReadTemplatePlacement(DesignSettings& design, const ZentroModelInfo* printerModel, LogInfo::Map& error);

// With a printer entry; its model comes from the installed printer services.
bool ReadTemplatePlacement(DesignSettings& design, const PrinterDirectory::EntryPtr& printer, LogInfo::Map& error);

// Makes the Feedwell template reader re-read the placement of templates for
// a bound swath printer (QVHFConfig::SetPlacementReader); done once when
// the pipeline is installed.
void InstallTemplatePlacementReader();

// Makes the Feedwell folder check refuse a template whose settings the
// files of the folder's jobs could not hold (QVHFConfig::SetHeaderCheck,
// Image::SettingsFitHeaders), measured with the shortest job name a folder
// gives; each job is measured again with its own name when it is added.
// Done once when the pipeline is installed.
void InstallTemplateHeaderCheck();

} // namespace Velbrook
