// Reading, loading and saving a document through the registry.

#include "image/image_io.h"

#include "image_log.h"

#include <boost/format.hpp>

#include <exception>
#include <new>

namespace Velbrook {
namespace Image {

namespace {

// Finds the MIME type of a file, looks up the ImageIO registered for it and hands that object the
// work. For reading, a state with a print class and its parts is prepared first, the reader fills
// the class, and the state joins the document's list only after the reader reports success. Saving
// goes by the separate output type and passes the document itself to the writer. Problems found
// here are logged before they are returned as false or thrown as ImageError.
void LogUnsupported(const std::string& path, const std::string& type)
{
    detail::Log(3, "Error: File %[image] is of type %[mMimeType] which is not supported",
                {{"image", path}, {"mMimeType", type}});
}

void LogFailedToLoad(const std::string& path, const std::string& reason)
{
    detail::Log(3, "Error: File %[image] failed to load: %[reason]", {{"image", path}, {"reason", reason}});
}

} // namespace

// Leaves the detected type in mMimeType, where ReadInfo and Load pick it up for their registry
// lookup.
bool ImageAPI::DetectMimeType(const std::wstring& path)
{
    std::string narrow = NarrowPath(path);
    std::string reason;
    // The full qualification is needed: inside the class the bare name finds this one-argument
    // member and hides the free function.
    bool ok = Velbrook::Image::DetectMimeType(narrow, mMimeType, reason);
    if (!ok)
        detail::Log(3, "Error: File %[image] failed to open: %[reason]", {{"image", narrow}, {"reason", reason}});
    return ok;
}

// Appends a state with id 1 once the reader succeeds; on failure the state list is not touched
// here.
bool ImageAPI::ReadInfo(const std::wstring& path)
{
    const std::string narrow = NarrowPath(path);
    if (!DetectMimeType(path))
        return false;
    ImageIO* io = ImageIO::Find(mMimeType);
    if (!io) {
        LogUnsupported(narrow, mMimeType);
        return false;
    }

    // The reader is given only the print class, so state, class and colour part must be linked
    // beforehand for its results to end up in the state.
    auto state = std::make_shared<Image>();
    state->SetId(1);
    auto part = std::make_shared<Part>();
    part->SetStateId(1);
    auto print = std::make_shared<Class>(Class::Print);
    print->SetStateId(1, 0);
    print->SetPart(Part::Color, part, 0xffff);
    state->SetClass(Class::Print, print, 1);

    if (!io->ReadInfo(path, mMimeType, *this, print)) {
        LogFailedToLoad(narrow, "Possible file corruption");
        return false;
    }
    state->Merge(*print);
    detail::Log(5, "File %[image] loaded", {{"image", narrow}});
    if (std::shared_ptr<Part> color = print->GetPart(Part::Color))
        print->Merge(*color);
    // Merged again because the print class has just taken in the colour part's metadata, which the
    // first merge could not pass on.
    state->Merge(*print);

    std::lock_guard<std::mutex> lock(ImageStateMutex());
    mImages.push_back(state);
    mFileName = narrow;
    mCurrentId = 1;
    mLastId = 1;
    return true;
}

// Returns false if the type cannot be detected, has no reader, or the reader reports failure; an
// exception from the reader's Load leaves as ImageError.
bool ImageAPI::Load(const std::wstring& path, const ValueList& options)
{
    const std::string narrow = NarrowPath(path);
    {
        // Old states go before the file is even examined, so a failed load does not bring them
        // back.
        std::lock_guard<std::mutex> lock(ImageStateMutex());
        if (!mImages.empty()) {
            mImages.clear();
            mCurrentId = 1;
            mLastId = 1;
        }
    }
    if (!DetectMimeType(path))
        return false;

    ImageIO* io = ImageIO::Find(mMimeType);
    if (!io) {
        // Raster print files have no magic of their own: probe them.
        ImageIO* raster = ImageIO::Find("image/x-z7400");
        if (raster && raster->ReadInfo(path, "image/x-z7400", *this, std::make_shared<Class>(Class::Print)))
            io = raster;
    }
    if (!io) {
        LogUnsupported(narrow, mMimeType);
        return false;
    }

    auto state = std::make_shared<Image>();
    state->SetId(1);
    auto color = std::make_shared<Part>();
    color->SetStateId(1);
    // Offered to the reader in case the file has transparency; it is released below if no pixels
    // arrive.
    auto alpha = std::make_shared<Part>(Part::Alpha, 1, 8, 0, 0);
    alpha->SetStateId(1);
    auto print = std::make_shared<Class>(Class::Print);
    print->SetStateId(1, 0);
    print->SetPart(Part::Color, color, 0xffff);
    print->SetPart(Part::Alpha, alpha, 0xffff);
    state->SetClass(Class::Print, print, 1);

    bool loaded;
    try {
        // Runs without the state lock held, since std::mutex is not recursive and a reader calling
        // a locking method such as GetImage on this document would otherwise deadlock.
        loaded = io->Load(path, mMimeType, *this, print, options);
    } catch (const ImageError& e) {
        LogFailedToLoad(narrow, e.what());
        // Rethrows the same exception, so the reader's own error code survives.
        throw;
    } catch (const std::bad_alloc&) {
        // A file within the size checks may still need more memory than
        // the machine has: the reader's error, never a foreign exception.
        LogFailedToLoad(narrow, "Not enough memory");
        throw ImageError(ImageError::kConversion, "Not enough memory to load " + narrow);
    } catch (const std::exception& e) {
        // Other standard exceptions become ImageError with their text kept. This handler must stay
        // after the bad_alloc one, which it would otherwise swallow, as bad_alloc derives from
        // std::exception.
        LogFailedToLoad(narrow, e.what());
        throw ImageError(ImageError::kConversion, e.what());
    }
    if (!loaded) {
        LogFailedToLoad(narrow, "Possible file corruption");
        return false;
    }

    // Fetched from the class again rather than through the local pointer, because the reader may
    // have replaced or removed the part.
    std::shared_ptr<Part> loadedAlpha = print->GetPart(Part::Alpha);
    if (!loadedAlpha || !loadedAlpha->HasPixels())
        print->ReleasePart(Part::Alpha);
    print->SetPart(0, nullptr, 0); // raise the class id to its parts' largest
    state->Merge(*print);
    detail::Log(5, "File %[image] loaded", {{"image", narrow}});
    if (std::shared_ptr<Part> loadedColor = print->GetPart(Part::Color))
        print->Merge(*loadedColor);

    {
        // List, file name and ids are published in one locked step, after the state is complete.
        std::lock_guard<std::mutex> lock(ImageStateMutex());
        mImages.clear(); // a reader that called back into the document left nothing behind
        mImages.push_back(state);
        mFileName = narrow;
        mCurrentId = 1;
        mLastId = 1;
    }
    // Reached only on success; the failure paths above do not mark the progress finished.
    if (mProgress)
        mProgress->SetFinished(true);
    return true;
}

bool ImageAPI::Load(const std::string& path, const Dimension& resolution)
{
    // Options are a flat list in which each name is followed by its value.
    ValueList options{std::string("-res"), resolution, std::string("-colorspace"), std::string("CMYK")};
    return Load(WidenPath(path), options);
}

bool ImageAPI::LoadFile(const std::pair<std::string, Dimension>& file)
{
    return Load(file.first, file.second);
}

// An unsupported output type throws here, whereas Load returns false for an unsupported input
// type. Otherwise the result is the writer's own, and both masks reach it unchanged.
bool ImageAPI::Save(const std::wstring& path, const Metadata& options, std::int32_t classMask,
                    std::int32_t layerMask)
{
    // An empty output type skips the lookup and ends in the same error as an unknown one.
    ImageIO* io = mOutputMimeType.empty() ? nullptr : ImageIO::Find(mOutputMimeType);
    if (io)
        return io->Save(path, mOutputMimeType, *this, options, classMask, layerMask);
    const std::string narrow = NarrowPath(path);
    LogUnsupported(narrow, mOutputMimeType);
    throw ImageError(ImageError::kGeneral,
                     (boost::format("File %1% Save failed: %2% is not supported") % narrow % mOutputMimeType).str());
}

} // namespace Image
} // namespace Velbrook
