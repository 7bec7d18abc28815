// Writers that turn the print class of a document directly into printer
// data, one layer a call.
//
// PrinterLoaderBase::WritePrinterData screens the layer's parts band by band
// (64 output rows at a time; contone parts are linearised on the band, the
// document's pixels are not changed) and hands each band to the concrete
// writer through five operations: StartJob (before layer 0), StartLayer,
// WriteRows (once a band), EndLayer, EndJob (after the last layer).
//
// Options: "_layer_number" (from 0) and "_layer_count" (both required),
// "linearization_file" (the colour part's transfer file) and
// "white_linearization_file" (the white part's; when absent or empty the
// white part is not linearised).  A part that already holds halftone planes
// (screened before) is not linearised again.  The layer mask holds the
// parts of the layer: 1 Color, 2 Underbase, 32 Highlight (not both whites).
//
// A cancelled job, a failed stream or any error gives false; Save writes
// under a temporary name and puts the file in place only after a complete
// write.
#pragma once

#include "image/image_io.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace Velbrook {
namespace Image {

// Channel keys of the band bitmaps.
enum PrinterChannel : int { kChannelCyan = 1, kChannelMagenta = 2, kChannelYellow = 3, kChannelBlack = 4, kChannelWhite = 5 };

struct PrinterDataContext {
    PrinterDataContext(std::ostream& stream, ImageAPI& document, std::int32_t layers, const Metadata& options)
        : Stream(stream), Document(document), Layers(layers), Options(options)
    {
    }
    std::ostream& Stream;
    ImageAPI& Document;
    std::int32_t Layers;     // part mask of the layer
    const Metadata& Options;
    Dimension Size;          // output size in pixels
    std::int64_t Width = 0;  // the same as numbers
    std::int64_t Height = 0;
    std::size_t LeftPadding = 0; // the concrete writer's (bytes for PJL)
    int BitsPerPixel = 2;
    // Planes in the writer's emitting order: channel key and band bitmap
    // (null when the layer lacks the channel).
    std::vector<std::pair<int, std::shared_ptr<Gray8Image>>> Planes;
    // Band bitmaps by channel key: RowBytes() bytes by 64 rows.
    std::map<int, std::shared_ptr<Gray8Image>> Bands;
    std::size_t RowBytes() const { return (std::size_t(BitsPerPixel) * std::size_t(Width) + 7) / 8; }
};

class PrinterLoaderBase : public ImageIO {
public:
    PrinterLoaderBase() = default;
    // Answers false at once.
    bool ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                  const std::shared_ptr<Class>& printClass) override;
    // Prints "Undefined Loader type for mime <type> for loader type <name>"
    // and gives false.
    bool Load(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
              const std::shared_ptr<Class>& printClass, const ValueList& options) override;
    // Writes under a temporary name, in place only when complete.
    bool Save(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
              const Metadata& options, std::int32_t classMask, std::int32_t layerMask) override;
    bool Write(std::ostream& out, const std::string& mimeType, ImageAPI& document, const Metadata& options,
               std::int32_t classMask, std::int32_t layerMask) override
    {
        return WritePrinterData(out, mimeType, document, options, classMask, layerMask);
    }
    bool WritePrinterData(std::ostream& out, const std::string& mimeType, ImageAPI& document,
                          const Metadata& options, std::int32_t classMask, std::int32_t layerMask);

    virtual bool StartJob(PrinterDataContext& context) { return true; }
    virtual bool StartLayer(PrinterDataContext& context, int layer) { return true; }
    virtual bool WriteRows(PrinterDataContext& context, std::size_t rows) = 0;
    virtual bool EndLayer(PrinterDataContext& context, int layer) { return true; }
    virtual bool EndJob(PrinterDataContext& context) { return true; }

    virtual const char* GetName() const = 0;
};

} // namespace Image
} // namespace Velbrook
