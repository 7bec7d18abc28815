// Head-image job files ("image/x-headimage", loader name "ZentroLoader").
//
// A file is one text global header ("<hif-globalheader>" ...
// "</hif-globalheader>", no line end after it), a BMP preview of exactly
// "previewsize" bytes, then layers: a header block of kLayerHeaderBlock bytes
// (header text, then zero bytes) followed by vdots x colours x row bytes of
// packed dots, row bytes = (bitsperpixel x hdots + 7) / 8.  Layers, in this
// order: the white underbase (unless interleaved), the colour layer (the one
// white part of a white-only file stands in its place), the highlight (unless
// interleaved).
//
// Save writes the Print class (class mask) of the last state.  Layer masks
// 18 and 288 write a file of the underbase or the highlight alone; any other
// mask writes the colour part with the underbase and highlight the class
// holds.  Options: "linearization_file" (colour transfer file; absent: a
// warning), "white_linearization_file" (the white parts' transfer file;
// absent: the colour file).  The main part gets the colour file (a white
// main part the white file in its place); the underbase and highlight parts
// get the colour file's white transfer and then the white file's.
// "interleavefgwhite" (off when it begins with F/f),
// "interleavebgwhite" (on when it begins with T/t).  Interleaving needs a
// CMYK colour part; a white part that cannot be interleaved gets its own
// layer.  Contone parts are linearised and screened here in bands of 64 rows
// (the document is not changed, except that the colour layer's drop counts
// are stored as the parts' "InkCoverage"); parts screened earlier are written
// from their planes, with the counts of their "InkCoverage", or counted from
// the planes when that holds none (as after an ink estimate).
//
// The image name of the headers is the job name without control characters;
// an empty (or all-blank) name gives the input file's stem, or "Untitled".
//
// The file is written under a temporary name beside the target and put in
// place only when every byte was written: a failed, cancelled or short write
// leaves no file under the target name.
//
// Load and ReadInfo read the global header (or the header of a file that
// begins with a layer), the embedded job settings (extras entry
// "PrintSettings") and the preview; no dot data is read.
#pragma once

#include "image/image_io.h"

#include <cstddef>
#include <string>

namespace Velbrook {

class ZentroJobSettings;

namespace Image {

// Size of a layer's header block.
constexpr std::size_t kLayerHeaderBlock = 24576;

class ZentroLoader : public ImageIO {
public:
    ZentroLoader();
    bool ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                  const std::shared_ptr<Class>& printClass) override;
    bool Load(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
              const std::shared_ptr<Class>& printClass, const ValueList& options) override;
    bool Save(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
              const Metadata& options, std::int32_t classMask, std::int32_t layerMask) override;

    const char* GetName() const { return "ZentroLoader"; }
};

// The "PrintSettings" extras entry of a job's settings: "<PrintSettings>",
// the record as an XML archive element "Settings" (from the line end before
// "<boost_serialization"), "</PrintSettings>".
std::string MakePrintSettingsExtra(const ZentroJobSettings& settings);
// Reads the record back from header text holding such an entry; false (the
// record untouched) when there is none or it does not parse.
bool ReadPrintSettingsExtra(const std::string& headerText, ZentroJobSettings& settings);

// The room a job's settings leave in the headers of its head-image files,
// measured before any image work with the writer's own header building:
// the global header, and when copies is above 1 the layer headers too,
// which then hold the settings as well. What only the image work decides
// (the image's size and place, the preview's length, the dots and their
// counts, the print modes) is taken at its widest, and of the layers the
// one that needs most room (the white layer, which names the image, or a
// colour layer of five colours): headers that fit here fit when written.
struct HeaderRoom {
    std::size_t settingsBytes = 0;   // the settings as the headers hold them ("PrintSettings")
    std::size_t headerBytes = 0;     // the longest header text with them
    bool layerHeader = false;        // that is a layer header, not the global header
    // A header text must leave at least one byte of its block.
    bool Fits() const { return headerBytes < kLayerHeaderBlock; }
    // How many bytes the headers are over (0 when they fit).
    std::size_t Excess() const { return Fits() ? 0 : headerBytes + 1 - kLayerHeaderBlock; }
};
// `jobName` is the job's name as the headers take it (the input file's
// stem stands in for a blank one).
HeaderRoom MeasureHeaderRoom(const ZentroJobSettings& settings, const std::string& jobName,
                             const std::string& inputFile = std::string());
// Whether a job's layer files can hold its settings: true for settings of
// "Z7400" (PJL raster files hold none) and whenever MeasureHeaderRoom says
// they fit; otherwise false with the message for the user, naming the
// header block's bytes and the bytes the settings take.
bool SettingsFitHeaders(const ZentroJobSettings& settings, const std::string& jobName, std::string& message,
                        const std::string& inputFile = std::string());

// Escapes a job name for the header texts (& < > " ').
std::string EscapeHeaderText(const std::string& text);

// Registers the process-wide instance for "image/x-headimage".
void RegisterHeadImageFormat();

} // namespace Image
} // namespace Velbrook
