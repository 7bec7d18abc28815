#pragma once
// Designs (".qvd") and templates (".qvt") of the design window: what each
// file holds, what loading a template keeps of the current design, the
// printer-family check of a template, the modification test, the window
// title, and reading and writing the files with clear errors.
//
// Plain functions without a display. Files are written as XML archives
// beside their target and renamed over it, so a failed save never leaves
// half a file; reading refuses anything but a regular file (a folder or a
// FIFO is an error, never a hang).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobsettings/design_settings.h"

namespace Velbrook {

using Rgb = std::array<uint8_t, 3>;

// "#rrggbb" (lower-case hexadecimal).
std::string HtmlColour(const Rgb& colour);
// "#rrggbb" or "#rgb"; false for any other text.
bool ParseHtmlColour(const std::string& text, Rgb& out);

// Sets the preview background fields of job settings to the textile colour.
void SetPreviewBackground(ZentroJobSettings& settings, const Rgb& textile);

// A design file's record: the panel's settings (whose preview fields the
// caller has set), the textile colour, the scale lock and the image path.
DesignSettings MakeDesignRecord(const ZentroJobSettings& panelSettings, const Rgb& textile, bool scaleLock,
                                const std::string& imagePath);
// A template's record: a copy of the settings with the preview fields set
// in the copy only, and no image path.
DesignSettings MakeTemplateRecord(const ZentroJobSettings& panelSettings, const Rgb& textile, bool scaleLock);

// A template fits the selected printer when its base model is set and both
// or neither are the "Z7400" family.
bool TemplateMatchesPrinter(const DesignSettings& templ, const std::string& printerModel);
// Loading a template keeps the current design's image background, alpha
// point, position, size and rotation. Answers whether "GenerateUnderbase"
// differs between the template and the current settings.
bool KeepCurrentPlacement(ZentroJobSettings& templ, const ZentroJobSettings& current, const Dimension& position,
                          const Dimension& size);

// The design on screen compared with the design last opened or saved.
// Colour texts are compared as colours through `parse` (hexadecimal when
// none is given), else as texts.
bool IsDesignModified(const DesignSettings& loaded, const DesignSettings& current,
                      const std::function<bool(const std::string&, Rgb&)>& parse = nullptr);

// Replaces "%1$s", "%2$s", ... (and a plain "%s" by the first argument).
std::string FormatPositional(const std::string& format, const std::vector<std::string>& args);
// The window title of a named design: the translated "%2$s - %1$s" with
// the base title first and the name second.
std::string DesignTitle(const std::string& translatedFormat, const std::string& baseTitle, const std::string& name);

// A name typed into a save dialog with its file type's extension: the
// extension of the pattern's first wildcard ("*.qvd" gives ".qvd") is
// appended when the file name has none, so that the open dialog's filter
// lists the file. A leading dot (".shirt") starts no extension; a trailing
// one ("shirt.") takes the extension without a second dot. A pattern
// without an extension ("*.*", "*") changes nothing.
std::string WithFileTypeExtension(const std::string& path, const std::string& pattern);

// Writes the record as an XML archive (replacing the file atomically).
// False with a reason naming the file in `error`.
bool WriteDesignFile(const DesignSettings& record, const std::string& path, std::string& error);
// Reads a design or template file of any archive kind. False with a reason
// in `error` for a missing path, a folder, a FIFO or other non-regular
// file, or an archive that does not load.
bool ReadDesignFile(const std::string& path, DesignSettings& record, std::string& error);

} // namespace Velbrook
