// The PDF kit as the PDF reader uses it: Poppler behind one small adapter.
//
// Poppler keeps one process-wide settings object (`globalParams`), where
// the reader's design has one per thread.  The adapter holds that
// difference in one place:
//   - the process-wide object is created once, before any thread renders,
//     with quiet errors and the base fonts set up; nothing changes it
//     afterwards, so renders on several threads never write to it;
//   - what the reader's design keeps per thread (whether colour management
//     is on and its six profile paths) is a per-thread settings record,
//     read from the reader's configuration file on the thread's first PDF
//     call, and handed to each render's output device.
#pragma once

#include <string>

namespace Velbrook {
namespace Image {
namespace PdfKit {

// The colour-management keys of the configuration file ("key value" lines,
// "#" comments, values may be double-quoted).
struct Settings {
    bool enableColorManagement = false;
    std::string grayOutputProfile;
    std::string rgbOutputProfile;  // a path, or "sRGB"
    std::string cmykOutputProfile;
    std::string defaultGrayInputProfile;
    std::string defaultRGBInputProfile; // a path, or "sRGB"
    std::string defaultCMYKInputProfile;
};

// Creates Poppler's process-wide settings once (thread-safe).
void EnsureInitialised();

// The configuration file: $TINTORA_PDF_CONFIG when set, else
// "Tintora/pdfkit.conf" in the user's configuration folder
// ($XDG_CONFIG_HOME or ~/.config).
std::string ConfigurationPath();

// Parses the text of a configuration file; unknown keys are ignored.
Settings ParseSettings(const std::string& text);

// The calling thread's settings, read on its first call.
const Settings& ThreadSettings();

} // namespace PdfKit
} // namespace Image
} // namespace Velbrook
