/*
 * Builds, compares, reads and writes the records that hold a design or a template, without any
 * window. A record joins the job settings with the textile colour, the scale lock and the image
 * path; a template is the same record with no path. Writing goes through a replacement file and
 * reading through a local record, so a failed read leaves the caller's data alone. The remaining
 * functions prepare texts around this: colours, window titles and file names.
 */
#include "gui/design/design_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include "core/replacement_file.h"
#include "core/serialization.h"

namespace Velbrook {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string HtmlColour(const Rgb& c)
{
    // Room for the hash sign, six digits and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
    return text;
}

bool ParseHtmlColour(const std::string& text, Rgb& out)
{
    if (text.size() != 7 && text.size() != 4)
        return false;
    if (text[0] != '#')
        return false;
    int d[6];
    const std::size_t n = text.size() - 1;
    for (std::size_t i = 0; i < n; ++i)
        if ((d[i] = HexDigit(text[i + 1])) < 0)
            return false;
    // In the short form each digit is doubled by multiplying by 17: "#fa3" gives 255, 170 and 51,
    // the same as "#ffaa33". out is written only after all digits have proved valid.
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<uint8_t>(n == 6 ? d[2 * i] * 16 + d[2 * i + 1] : d[i] * 17);
    return true;
}

void SetPreviewBackground(ZentroJobSettings& settings, const Rgb& textile)
{
    settings.PreviewBackgroundColorSet = true;
    settings.PreviewBackgroundColor = textile;
}

// The textile colour is stored twice, as the preview background in the job settings and as HTML
// text, and both have to agree.
DesignSettings MakeDesignRecord(const ZentroJobSettings& panelSettings, const Rgb& textile, bool scaleLock,
                                const std::string& imagePath)
{
    DesignSettings record;
    record.JobSettings = panelSettings;
    SetPreviewBackground(record.JobSettings, textile);
    record.Background.Text = HtmlColour(textile);
    record.ScaleLocked = scaleLock;
    record.FilePath = imagePath;
    return record;
}

DesignSettings MakeTemplateRecord(const ZentroJobSettings& panelSettings, const Rgb& textile, bool scaleLock)
{
    DesignSettings record = MakeDesignRecord(panelSettings, textile, scaleLock, std::string());
    record.FilePath.clear();
    return record;
}

bool TemplateMatchesPrinter(const DesignSettings& templ, const std::string& printerModel)
{
    const std::string& model = templ.JobSettings.BaseModel;
    if (model.empty())
        return false;
    // Only the split between Z7400 and the rest counts: two different models match as long as
    // neither is Z7400. A template without a base model matches no printer.
    return (model == "Z7400") == (printerModel == "Z7400");
}

// Overwrites the placement in the template with the current one, so applying it doesn't move the
// image. The underbase setting stays the template's, and the result tells whether it differs from
// the current one.
bool KeepCurrentPlacement(ZentroJobSettings& templ, const ZentroJobSettings& current, const Dimension& position,
                          const Dimension& size)
{
    templ.ImageBackground = current.ImageBackground;
    templ.AlphaPoint = current.AlphaPoint;
    templ.Position = position;
    templ.OutputSize = size;
    templ.Rotation = current.Rotation;
    return templ.GenerateUnderbase != current.GenerateUnderbase;
}

bool IsDesignModified(const DesignSettings& loaded, const DesignSettings& current,
                      const std::function<bool(const std::string&, Rgb&)>& parse)
{
    if (!(loaded.JobSettings == current.JobSettings))
        return true;
    if (loaded.ScaleLocked != current.ScaleLocked)
        return true;
    Rgb a{}, b{};
    auto read = [&](const std::string& text, Rgb& out) { return parse ? parse(text, out) : ParseHtmlColour(text, out); };
    const bool pa = read(loaded.Background.Text, a), pb = read(current.Background.Text, b);
    // Colours are compared by value, so with the built-in parser "#FFF" equals "#ffffff". If
    // neither text can be parsed, the texts themselves are compared; if only one can, the design
    // counts as modified.
    if (pa != pb || (pa && a != b) || (!pa && loaded.Background.Text != current.Background.Text))
        return true;
    return loaded.FilePath != current.FilePath;
}

// Fills %s in order and %1$s by number, so a translation can change the order: "%2$s - %1$s" with
// A and B gives "B - A". A missing argument yields nothing, and %% yields one percent sign.
std::string FormatPositional(const std::string& format, const std::vector<std::string>& args)
{
    std::string out;
    std::size_t plain = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (format[i + 1] == 's') {
            if (plain < args.size())
                out += args[plain];
            ++plain;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t n = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9')
            n = n * 10 + static_cast<std::size_t>(format[j++] - '0');
        if (j + 1 < format.size() && format[j] == '$' && format[j + 1] == 's' && n >= 1) {
            if (n <= args.size())
                out += args[n - 1];
            // Stops on the s; the loop's own increment then moves past it.
            i = j + 1;
            continue;
        }
        // Not a known placeholder, so the percent sign stays and the characters after it are
        // copied as plain text.
        out += format[i];
    }
    return out;
}

std::string DesignTitle(const std::string& translatedFormat, const std::string& baseTitle, const std::string& name)
{
    return FormatPositional(translatedFormat, {baseTitle, name});
}

bool WriteDesignFile(const DesignSettings& record, const std::string& path, std::string& error)
{
    error.clear();
    try {
        ReplacementFile file(path);
        // Save works on a copy, so the caller's record is not touched.
        DesignSettings copy(record);
        if (!copy.Save(file.Path(), SerializationHelper::kXmlArchive)) {
            // Fetched at once, because building the message could change errno. Zero leaves the
            // reason out.
            const int e = errno;
            error = "\"" + path + "\" could not be written" + (e ? std::string(": ") + std::strerror(e) : std::string());
            return false;
        }
        if (!file.Commit()) {
            error = "\"" + path + "\" could not be replaced: " + std::strerror(errno);
            return false;
        }
    } catch (const std::exception& e) {
        error = "\"" + path + "\" could not be written: " + e.what();
        return false;
    }
    return true;
}

bool ReadDesignFile(const std::string& path, DesignSettings& record, std::string& error)
{
    error.clear();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "it is a folder";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "it is not a regular file";
        return false;
    }
    // Loaded into a local, so record keeps its old contents when loading fails.
    DesignSettings loaded;
    if (!loaded.Load(path, error)) {
        if (error.empty())
            error = "it is not a design file";
        return false;
    }
    record = loaded;
    return true;
}

// Adds the extension of the first pattern to a name without one: "art/shirt" with "*.qvd;*.xml"
// becomes "art/shirt.qvd". "shirt.old" stays as it is, and a pattern such as "*.*" adds nothing.
std::string WithFileTypeExtension(const std::string& path, const std::string& pattern)
{
    const std::string first = pattern.substr(0, pattern.find(';'));
    const std::size_t star = first.rfind("*.");
    if (star == std::string::npos)
        return path;
    const std::string extension = first.substr(star + 1);   // ".qvd"
    if (extension.size() < 2 || extension.find_first_of("*?") != std::string::npos)
        return path;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return path;
    const std::size_t dot = name.rfind('.');
    // "shirt." already has its dot, so only "qvd" is added.
    if (dot == name.size() - 1)
        return path + extension.substr(1);
    // A dot in first place marks a hidden file and not an extension, so ".shirt" becomes
    // ".shirt.qvd".
    if (dot != std::string::npos && dot > 0)
        return path;
    return path + extension;
}

} // namespace Velbrook
