/*
 * Prepares Poppler's process-wide state and supplies each thread with colour-management settings.
 * ThreadSettings ties the configuration functions together: on a thread's first call it finds the
 * file through ConfigurationPath, reads it whole and keeps what ParseSettings makes of the text.
 * Later changes to the file or the environment do not reach that thread. EnsureInitialised is
 * independent of this and has to run before a document is opened.
 */
#include "pdf_kit.h"

#include <GfxState.h>
#include <GlobalParams.h>
#include <Page.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace Velbrook {
namespace Image {
namespace PdfKit {

void EnsureInitialised()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until it has finished, so none goes on with a
    // half-prepared Poppler.
    std::call_once(once, [] {
        // An object that already exists is kept and only adjusted.
        if (!globalParams)
            globalParams = std::make_unique<GlobalParams>();
        globalParams->setErrQuiet(true);
        globalParams->setupBaseFonts(nullptr);
        // Poppler's graphics state keeps an sRGB and an XYZ colour profile
        // in class-wide shared pointers that the first GfxState of the
        // process creates and assigns without a lock: two pages rendered at
        // once could both assign them, and the one assignment frees the
        // profile the other render already uses. Made here, once, before any
        // render, they are only read afterwards.
        const PDFRectangle page(0, 0, 1, 1);
        // Needed only for what its constructor sets up; the object itself is dropped at once.
        const GfxState first(72.0, 72.0, &page, 0, true);
    });
}

std::string ConfigurationPath()
{
    // Set but empty, this variable still wins and gives an empty path, which ThreadSettings takes
    // as no file.
    if (const char* path = std::getenv("TINTORA_PDF_CONFIG"))
        return path;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        return std::string();
    return base + "/Tintora/pdfkit.conf";
}

namespace {

bool IsYes(const std::string& v)
{
    // Only these spellings count; "True" or "ON" mean no.
    return v == "yes" || v == "Yes" || v == "YES" || v == "on" || v == "true" || v == "1";
}

} // namespace

Settings ParseSettings(const std::string& text)
{
    Settings s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t i = line.find_first_not_of(" \t\r");
        // "#" starts a comment only as the first character after the indentation; further on it
        // belongs to the value.
        if (i == std::string::npos || line[i] == '#')
            continue;
        std::size_t keyEnd = line.find_first_of(" \t\r", i);
        if (keyEnd == std::string::npos)
            continue;
        const std::string key = line.substr(i, keyEnd - i);
        std::size_t v = line.find_first_not_of(" \t", keyEnd);
        if (v == std::string::npos)
            continue;
        std::string value;
        if (line[v] == '"') {
            const std::size_t close = line.find('"', v + 1);
            // Text after the closing quote is dropped; without one, the rest of the line is the
            // value.
            value = line.substr(v + 1, close == std::string::npos ? std::string::npos : close - v - 1);
        } else {
            // Inner spaces survive, so an unquoted path may contain them.
            const std::size_t end = line.find_last_not_of(" \t\r");
            value = line.substr(v, end + 1 - v);
        }
        // A repeated key overwrites the earlier value.
        if (key == "enableColorManagement")
            s.enableColorManagement = IsYes(value);
        else if (key == "grayOutputProfile")
            s.grayOutputProfile = value;
        else if (key == "rgbOutputProfile")
            s.rgbOutputProfile = value;
        else if (key == "cmykOutputProfile")
            s.cmykOutputProfile = value;
        else if (key == "defaultGrayInputProfile")
            s.defaultGrayInputProfile = value;
        else if (key == "defaultRGBInputProfile")
            s.defaultRGBInputProfile = value;
        else if (key == "defaultCMYKInputProfile")
            s.defaultCMYKInputProfile = value;
    }
    return s;
}

const Settings& ThreadSettings()
{
    // The returned reference is valid only while the calling thread lives.
    thread_local std::unique_ptr<Settings> settings;
    if (!settings) {
        std::string text;
        const std::string path = ConfigurationPath();
        if (!path.empty()) {
            std::ifstream in(path);
            if (in) {
                std::ostringstream buffer;
                buffer << in.rdbuf();
                text = buffer.str();
            }
        }
        // A missing file leaves the text empty, which yields the defaults with colour management
        // off.
        settings = std::make_unique<Settings>(ParseSettings(text));
    }
    return *settings;
}

} // namespace PdfKit
} // namespace Image
} // namespace Velbrook
