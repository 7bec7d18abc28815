// Shared by the image fuzz targets.  The image readers take a path, not
// bytes: a target writes each input to a file of its own (one per process)
// and hands that path to the reader.  The file lives in the fuzz run's own
// folder ($VELBROOK_FUZZ_DIR, which scripts/fuzz sets and clears at each
// start; else the current folder), never in the shared temporary folder, so
// that a run that ends abnormally leaves nothing behind there.
//
// Image limit: runs use a 4-megapixel limit, so that single inputs stay
// quick, unless $VELBROOK_FUZZ_LIMIT is "default" (scripts/fuzz
// --default-limit, with -rss_limit_mb=2048): the program's own limit then
// applies, and inputs whose size alone drives memory or time are found.

#pragma once

#include "image/image_io.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace Velbrook::Image::Fuzz {

// A per-process file name in the run's folder for the target called `name`.
inline std::string InputFilePath(const char* name)
{
    const char* dir = std::getenv("VELBROOK_FUZZ_DIR");
    return std::string(dir && *dir ? dir : ".") + "/image-" + name + "-fuzz-" + std::to_string(::getpid());
}

// Sets the image limit of the run (see above).
inline void SetFuzzImageLimit()
{
    const char* limit = std::getenv("VELBROOK_FUZZ_LIMIT");
    if (!limit || std::string(limit) != "default")
        SetMaxImagePixels(4u << 20);
}

// Writes the input to `path`; false when the file cannot be created.
inline bool WriteInputFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    return true;
}

// Reads the file's information, then loads it at a low resolution, through
// one reader; the errors a reader reports for bad input are expected.
inline void ReadAndLoad(ImageIO& loader, const std::string& path, const std::string& mimeType)
{
    try {
        ImageAPI doc;
        auto info = std::make_shared<Class>(Class::Print);
        loader.ReadInfo(WidenPath(path), mimeType, doc, info);
        auto cls = std::make_shared<Class>(Class::Print);
        loader.Load(WidenPath(path), mimeType, doc, cls,
                    {std::string("-res"), Dimension(20.0, Quantity::QUnit::DotsPerInch)});
    } catch (const ImageError&) {
    }
}

} // namespace Velbrook::Image::Fuzz
