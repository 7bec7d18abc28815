// The in-memory image document.
//
// A document (ImageAPI) holds a list of image states (Image).  A state is a
// snapshot: an operation that changes pixels makes a new state with a new
// id, so earlier states stay untouched and can be selected again.  A state
// holds up to three classes (Class: Thumbnail 1, Preview 2, Print 4), a
// class up to four parts (Part: Color 1, Underbase 2, Alpha 4, Highlight 32),
// each part one pixel layer.  States, classes and parts are shared through
// shared pointers: a new state shares every class and part its operation did
// not change.  A class or part reached through a published state is never
// changed in place: copy it (Class(source, deep)), change the copy, publish
// it with PushClass.
//
// States, classes, parts and ICC profiles are Metadata maps too.  Keys the
// model reads and writes: "Filename" (path of the source file), "Size"
// (physical size, Dimension), "Resolution" (Dimension), "PixWidth",
// "PixHeight" (integers), "SamplesPerPixel" (1, 3 or 4) and "Colorspace"
// ("Gray", "RGB", "CMYK").
//
// State ids are positive and increase per document; 0xffff (kLastState)
// names the last state of the list.  Classes and parts carry the id of the
// state that produced them.
//
// Locking: one process-wide, non-recursive mutex (ImageStateMutex) guards
// the state list, the history and the ids of every document.  It is held
// only around look-ups and updates of these, never while calling out
// (readers, operations, logging).
#pragma once

#include "core/dimension.h"
#include "image/image_error.h"
#include "image/img_progress.h"
#include "image/pixels.h"
#include "jobs/metadata.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Magick {
class Image;
}
struct Pix;

namespace Velbrook {

// Sets the entry under `key` to the text `value` (inserting or replacing).
void SetMetadataString(Metadata& metadata, const char* key, const char* value);

namespace Image {

// Ids with a meaning of their own.
enum : std::int32_t {
    kLastState = 0xffff,   // look-up: the last state of the list
    kNextStateId = 0xfffe, // SetClass / SetPart: the largest child id + 1
};

// The process-wide image-state lock (not recursive).
std::mutex& ImageStateMutex();

// Text of a class mask: "None" (0), "All" (255), else the names of the bits
// 1, 2, 4 in that order joined by " and " ("Thumbnail and Print").
std::string ClassMaskName(std::int32_t mask);

// "PixWidth" / "PixHeight" of any metadata holder (InvalidData "Undefined
// Element" when missing, Metadata::InvalidKey when not convertible).
int GetPixWidth(const Metadata& metadata);
int GetPixHeight(const Metadata& metadata);

// The "Filename" entry: stored as a path; read from a path or a text entry.
void SetFilename(Metadata& metadata, const std::wstring& path);
bool TryGetFilename(const Metadata& metadata, std::wstring& out);

// A value of load options and recorded operation arguments.
using Value = std::variant<std::string, double, std::int32_t, Dimension>;
using ValueList = std::vector<Value>;

// Option look-up in a flat name/value list: the value following the string
// `name`; null when absent.
const Value* FindOption(const ValueList& options, const std::string& name);

// One entry of a document's operation history.
struct OperationRecord {
    std::int32_t stateId = 0;
    std::int32_t operation = 0;
    std::int32_t classMask = 0;
    ValueList arguments;
};

// One ICC profile, its bytes exactly as read.
class ICC : public Metadata {
public:
    using Buffer = std::shared_ptr<const unsigned char>;

    // Copies the bytes into a private buffer.
    ICC(const void* data, std::size_t size);
    // Shares an existing buffer without copying.
    ICC(const Buffer& buffer, std::size_t size);

    const unsigned char* GetData() const { return m_buffer.get(); }
    std::size_t GetSize() const { return m_size; }
    const Buffer& GetBuffer() const { return m_buffer; }

private:
    Buffer m_buffer;
    std::size_t m_size;
};

// The built-in profiles as ICC objects (shared, made once): Little CMS's
// sRGB profile and the built-in CMYK press profile.
std::shared_ptr<ICC> BuiltinSRGB();
std::shared_ptr<ICC> BuiltinCMYK();

// One pixel layer.
class Part : public Metadata {
public:
    enum Kind : std::int32_t {
        Color = 1,
        Underbase = 2,
        Alpha = 4,
        Highlight = 32,
    };

    // Kind 0, no pixels, screening scale 1, halftone depth 1.
    Part();
    // Chooses the pixel type: Underbase and Highlight always gray8; else 3
    // samples at 8 bits rgb8, 4 cmyk8, 1 gray8, any other count cmyk32; 3 or
    // 4 samples at 16 bits throw std::bad_cast; other depths choose nothing.
    // A chosen type other than cmyk32 with width and height non-zero is
    // allocated zero-filled.  Screening scale 0, halftone depth 1.
    Part(std::int32_t kind, int samplesPerPixel, int bitsPerSample, int width, int height);
    // Copies metadata, kind, id, scale, depth, pixels and planes; shares the
    // profile.
    Part(const Part& other);
    Part& operator=(const Part& other);

    std::int32_t GetKind() const { return m_kind; }
    void SetKind(std::int32_t kind) { m_kind = kind; }
    std::int32_t GetStateId() const { return m_stateId; }
    void SetStateId(std::int32_t id) { m_stateId = id; }

    const std::shared_ptr<ICC>& GetICC() const { return m_icc; }
    void SetICC(const std::shared_ptr<ICC>& icc) { m_icc = icc; }

    PixelImage& GetPixels() { return m_pixels; }
    const PixelImage& GetPixels() const { return m_pixels; }
    PixelType GetPixelType() const { return static_cast<PixelType>(m_pixels.index()); }
    int GetWidth() const { return PixelWidth(m_pixels); }
    int GetHeight() const { return PixelHeight(m_pixels); }
    bool HasPixels() const { return !IsEmpty(m_pixels); }

    // (Re)create the pixels in that type and size, zero-filled, and view
    // them.
    gil::gray8_view_t MakeGray8(int width, int height);
    gil::rgb8_view_t MakeRgb8(int width, int height);
    gil::cmyk8_view_t MakeCmyk8(int width, int height);

    // Screened planes, one gray8 byte matrix per ink channel: rows of
    // (width x depth + 7) / 8 bytes, dots packed from the most significant
    // bit.
    std::vector<Gray8Image>& GetHalftonePlanes() { return m_planes; }
    const std::vector<Gray8Image>& GetHalftonePlanes() const { return m_planes; }

    // Factor by which screening repeats each pixel (0 and 1 mean 1).
    std::int32_t GetScreeningScale() const { return m_scale; }
    void SetScreeningScale(std::int32_t scale) { m_scale = scale; }
    // Bits a dot of the halftone planes (1 or 2).
    std::int32_t GetHalftoneDepth() const { return m_depth; }
    void SetHalftoneDepth(std::int32_t depth) { m_depth = depth; }

private:
    std::int32_t m_kind = 0;
    std::int32_t m_stateId = 0;
    std::shared_ptr<ICC> m_icc;
    PixelImage m_pixels;
    std::vector<Gray8Image> m_planes;
    std::int32_t m_scale = 1;
    std::int32_t m_depth = 1;
};

// One image class: the thumbnail, the preview or the print image.
class Class : public Metadata {
public:
    enum Kind : std::int32_t {
        Thumbnail = 1,
        Preview = 2,
        Print = 4,
        All = 255,
    };

    explicit Class(std::int32_t kind = 0);
    // Copies metadata, kind and id.  Not deep: shares the four parts; deep:
    // each present part is copied (pixels and planes; profiles stay shared).
    Class(const Class& source, bool deep = false);
    Class& operator=(const Class&) = delete;

    std::int32_t GetKind() const { return m_kind; }
    std::int32_t GetStateId() const { return m_stateId; }

    // The slot of kind 1, 2, 4 or 32; other kinds give an empty pointer.
    std::shared_ptr<Part> GetPart(std::int32_t kind) const;
    // Stores the part in its slot (other kinds store nothing), then applies
    // the id rule, raising only: 1..0xfffd that id, 0 the largest part id,
    // 0xfffe the largest part id + 1, anything else nothing.
    void SetPart(std::int32_t kind, const std::shared_ptr<Part>& part, std::int32_t id);
    void ReleasePart(std::int32_t kind);
    // Sets the class's id, and the ids of the present parts in `partMask`.
    void SetStateId(std::int32_t id, std::int32_t partMask);
    // The largest id among the present parts (negative ids count as 0).
    std::int32_t MaxPartId() const;

    // Conversions to and from GraphicsMagick and Leptonica images.
    //
    // ToMagick mask: 1 Color, 2 Underbase, 32 Highlight, 4 Alpha (alone or
    // merged as transparency), 17/18/288 the first halftone plane of Color,
    // Underbase or Highlight, 4101 Color with its transparency.  Empty when
    // nothing was selected or a halftone plane is missing.
    std::shared_ptr<Magick::Image> ToMagick(std::int32_t mask) const;
    // Stores the image into the part(s) of `mask` (1 or 2, and/or 4).
    void FromMagick(Magick::Image& image, std::int32_t mask, bool reuse);
    // Part kind 1, 2, 4 or 32 as a Leptonica picture (rgb8 32 bits, gray8 8
    // bits, cmyk8 via rgb8); empty for other kinds, missing parts, other
    // types.  Freed with pixDestroy.
    std::shared_ptr<Pix> ToPix(std::int32_t kind, int plane = 0) const;
    // Writes the picture into the existing part of that kind, in place.
    void FromPix(Pix* pix, std::int32_t kind);

private:
    static int Slot(std::int32_t kind);

    std::int32_t m_kind;
    std::int32_t m_stateId = 0;
    std::shared_ptr<Part> m_parts[4]; // Color, Underbase, Alpha, Highlight
};

// One image state.
class Image : public Metadata {
public:
    Image() = default;
    // Copies every metadata entry, shares the classes; the id is 0.
    Image(const Image& other);
    Image& operator=(const Image&) = delete;

    std::int32_t GetId() const { return m_id; }
    void SetId(std::int32_t id) { m_id = id; }

    // The slot of kind 1, 2 or 4; other kinds give an empty pointer.
    std::shared_ptr<Class> GetClass(std::int32_t kind) const;
    // Stores the class (kinds 1, 2, 4 only), then applies the id rule: 1..
    // 0xfffd that id, 0 the largest class id, 0xfffe that + 1, else nothing.
    void SetClass(std::int32_t kind, const std::shared_ptr<Class>& cls, std::int32_t id);
    // The largest id among the present classes (negative ids count as 0).
    std::int32_t MaxClassId() const;

    // The state's "Resolution" / "Size", else the Print class's, else its
    // Color part's (a non-zero value found there is cached in the state).
    Dimension GetResolution();
    Dimension GetSize();
    Quantity GetWidth();
    Quantity GetHeight();
    std::wstring GetFilename();

private:
    std::int32_t m_id = 0;
    std::shared_ptr<Class> m_classes[3]; // Thumbnail, Preview, Print
};

// The document.
class ImageAPI {
public:
    struct BackgroundColor {
        bool set = false;
        std::uint8_t red = 0, green = 0, blue = 0;
    };

    ImageAPI();
    // Takes every field, shares the states and the progress object, copies
    // the history.
    ImageAPI(const ImageAPI& other);
    ImageAPI& operator=(const ImageAPI& other);
    virtual ~ImageAPI();

    // State look-up under the state lock: kLastState gives the last state,
    // another id that state; empty when absent.
    std::shared_ptr<Image> GetImage(std::int32_t id);
    std::shared_ptr<const Image> GetImage(std::int32_t id) const;
    // A new state holding `cls` and the other classes of the last state;
    // appended and made current.  Returns its id.
    std::int32_t PushClass(const std::shared_ptr<Class>& cls);
    // Removes every state before the current one; returns the current id,
    // or -1 when no state has it.
    std::int32_t DiscardEarlierImages();
    // which: 0 the state before the last (the last when only one), 1 the
    // first, 0xfffe/0xffff -1, else the state with that id.  Makes it
    // current; with discardLater removes the states after it and sets the
    // last id to it.  -1 when nothing was found.
    std::int32_t SelectImage(std::int32_t which, bool discardLater);
    // Snapshot of the state list (under the lock).
    std::vector<std::shared_ptr<Image>> GetImages() const;
    std::int32_t GetCurrentId() const;
    std::int32_t GetLastId() const;
    // Appends a state, makes it current and last (under the lock).
    void AppendState(const std::shared_ptr<Image>& state);

    // Reading and writing through the registry of readers and writers.
    bool ReadInfo(const std::wstring& path);
    bool Load(const std::wstring& path, const ValueList& options);
    // Narrow path and a resolution: options "-res" = resolution and
    // "-colorspace" = "CMYK".
    bool Load(const std::string& path, const Dimension& resolution);
    bool LoadFile(const std::pair<std::string, Dimension>& file);
    bool Save(const std::wstring& path, const Metadata& options, std::int32_t classMask,
              std::int32_t layerMask);

    // A fresh progress object for this document, made the thread's current.
    void NewProgress();
    // Installs a given progress object as NewProgress does.
    void SetImageProgress(const std::shared_ptr<ImgProgress>& progress);

    // Operations for the pipeline stages (DoOperation, image/operations.h);
    // each returns DoOperation's result.
    //   CreateForegroundWhite: code 19 on the Print class, flag true, invert
    //     false, the percentage.
    //   CreatePreview: code 13 on the Print class.
    //   DeletePart: code 11 on the class of that kind.
    //   Resample: code 2 on the Print class.
    //   ApplyICC: code 5 on the class, no input profile, the profile's bytes
    //     as output profile (none when empty).
    //   Resize: code 1 on the Print class.
    std::int32_t CreateForegroundWhite(std::int32_t percentage);
    std::int32_t CreatePreview(const Dimension& resolution);
    std::int32_t DeletePart(std::int32_t classKind, std::int32_t partKind);
    std::int32_t Resample(const Dimension& resolution);
    std::int32_t ApplyICC(std::int32_t classKind, const std::shared_ptr<ICC>& profile, std::int32_t intent);
    std::int32_t Resize(const Dimension& size, bool keepAspect);

    Dimension& GetPlatenSize() { return mPlatenSize; }
    const std::string& GetMimeType() const { return mMimeType; }
    // The MIME type whose writer Save uses ("image/x-headimage" by default).
    void SetOutputMimeType(const std::string& type) { mOutputMimeType = type; }
    bool GetBackgroundColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;
    void SetBackgroundColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    // Print-header fields, read and written directly by their users.
    Dimension mOffset;
    Dimension mColorResolution;   // 300 x 300 dpi
    Dimension mWhiteResolution;
    Dimension mPrinterResolution;
    Dimension mPlatenSize;        // 10 x 10 inch
    Dimension mPlatenOffset;
    double mMediaThickness = 0.05;
    Dimension mMaxPlatenSize;
    // Ids and states: guarded by ImageStateMutex().
    std::int32_t mLastId = 0;
    std::int32_t mCurrentId = 0;
    std::vector<std::shared_ptr<Image>> mImages;
    std::vector<OperationRecord> mHistory;
    std::shared_ptr<ImgProgress> mProgress;
    std::string mFileName;
    std::string mJobName;
    std::string mOutputMimeType = "image/x-headimage";
    std::string mMimeType;
    bool mColorBidirectional = false;
    bool mWhiteBidirectional = false;
    std::int32_t mColorDotSize = 1;
    std::int32_t mWhiteDotSize = 1;
    std::int32_t mColorPasses = 1;
    std::int32_t mWhitePasses = 1;
    std::int32_t mPrintRuns = 1;
    BackgroundColor mBackgroundColor;
    std::map<std::string, std::string> mExtras;
    std::wstring mDataFolder;

private:
    bool DetectMimeType(const std::wstring& path);
};

// Path texts: narrow paths are the file system's bytes (UTF-8 where the
// name is), wide ones UTF-32. These are SerializationHelper::WidePath and
// NarrowPath: bytes that are no UTF-8 survive a round trip (carried as
// U+DC80..U+DCFF), so a file is opened by the bytes of its name.
std::wstring WidenPath(const std::string& path);
std::string NarrowPath(const std::wstring& path);

} // namespace Image
} // namespace Velbrook
