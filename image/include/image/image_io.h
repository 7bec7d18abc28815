// Readers and writers of image files, registered by MIME type.
//
// Every format is served by one object derived from ImageIO, registered under
// one or more MIME types in one process-wide registry.  The document never
// names a format: ImageAPI::Load and ReadInfo detect the file's type from its
// content (libmagic) and ask the registry; Save uses the document's
// mOutputMimeType.  Formats are registered by RegisterImageFormats (see
// "image/formats.h"), called once at start-up.
#pragma once

#include "image/image.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace Velbrook {
namespace Image {

class ImageIO {
public:
    ImageIO() = default;
    ImageIO(const ImageIO&) = delete;
    ImageIO& operator=(const ImageIO&) = delete;
    virtual ~ImageIO();

    // Fills the Print class's metadata (and may fill the document's
    // print-header fields) without decoding pixels.  Default: false.
    virtual bool ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                          const std::shared_ptr<Class>& printClass);
    // Loads the pixels into the class's parts.  Default: false.
    virtual bool Load(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                      const std::shared_ptr<Class>& printClass, const ValueList& options);
    // Default: opens the file for binary writing and calls Write; a file
    // that cannot be opened logs "Failed to open file %[file]" (ERROR) and
    // gives false.
    virtual bool Save(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                      const Metadata& options, std::int32_t classMask, std::int32_t layerMask);
    // Default: Save with empty options.
    virtual bool SaveClassPart(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                               std::int32_t classMask, std::int32_t layerMask);
    // Default: writes nothing, false (format not writable).
    virtual bool Write(std::ostream& out, const std::string& mimeType, ImageAPI& document,
                       const Metadata& options, std::int32_t classMask, std::int32_t layerMask);

    // Stores the object under the type, replacing an earlier one.  The
    // registry never deletes it.  The first call also initialises
    // GraphicsMagick.
    static void Register(const char* mimeType, ImageIO* io);
    // The reader-writer of a type, or null.
    static ImageIO* Find(const std::string& mimeType);
};

using ImageIORegistry = std::map<std::string, ImageIO*>;
// The process-wide registry, created on first use.
ImageIORegistry& GetImageIORegistry();

// Initialises GraphicsMagick once for the process (client name
// "zeravaroveza").  Called by the first registration and by every code path
// that uses GraphicsMagick.
void InitializeGraphicsMagick();

// The MIME type of a file by its content (libmagic, system database), with
// the parameters (";charset=...") cut off.  False when the file cannot be
// opened: `reason` then holds the system's message.
bool DetectMimeType(const std::string& path, std::string& mimeType, std::string& reason);

} // namespace Image
} // namespace Velbrook
