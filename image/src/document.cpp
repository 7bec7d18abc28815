// The image document: state list, ids, selection, progress.

#include "image/image.h"

#include <algorithm>

namespace Velbrook {
namespace Image {

// Keeps a document's image states in a list, with the current id marking the selected state and
// the last id the number the next push counts on from. PushClass builds a new state on top of the
// newest one, SelectImage moves the selection and may cut off what follows, and
// DiscardEarlierImages cuts off what precedes it. The list and both ids change together under
// ImageStateMutex(), while the remaining settings are plain members used without that lock.
ImageAPI::ImageAPI()
    : mColorResolution(300, Quantity::QUnit::DotsPerInch),
      mPlatenSize(10, Quantity::QUnit(Quantity::Inch))
{
    // Also makes the new progress object the calling thread's current one, through
    // SetImageProgress.
    NewProgress();
}

// Members start at their defaults and take the other document's values
// through the assignment, so the two cannot drift apart.
ImageAPI::ImageAPI(const ImageAPI& other)
{
    *this = other;
}

// Copies the list of pointers and not the states behind them, so both documents then share the
// same Image objects, and the same progress object.
ImageAPI& ImageAPI::operator=(const ImageAPI& other)
{
    if (this == &other)
        return *this;
    mOffset = other.mOffset;
    mColorResolution = other.mColorResolution;
    mWhiteResolution = other.mWhiteResolution;
    mPrinterResolution = other.mPrinterResolution;
    mPlatenSize = other.mPlatenSize;
    mPlatenOffset = other.mPlatenOffset;
    mMediaThickness = other.mMediaThickness;
    mMaxPlatenSize = other.mMaxPlatenSize;
    {
        // List and ids are taken under one lock, so the copied ids belong to the copied list.
        std::lock_guard<std::mutex> lock(ImageStateMutex());
        mLastId = other.mLastId;
        mCurrentId = other.mCurrentId;
        mImages = other.mImages;
        mHistory = other.mHistory;
    }
    mProgress = other.mProgress;
    mFileName = other.mFileName;
    mJobName = other.mJobName;
    mOutputMimeType = other.mOutputMimeType;
    mMimeType = other.mMimeType;
    mColorBidirectional = other.mColorBidirectional;
    mWhiteBidirectional = other.mWhiteBidirectional;
    mColorDotSize = other.mColorDotSize;
    mWhiteDotSize = other.mWhiteDotSize;
    mColorPasses = other.mColorPasses;
    mWhitePasses = other.mWhitePasses;
    mPrintRuns = other.mPrintRuns;
    mBackgroundColor = other.mBackgroundColor;
    mExtras = other.mExtras;
    mDataFolder = other.mDataFolder;
    return *this;
}

ImageAPI::~ImageAPI() = default;

namespace {
// The caller must hold ImageStateMutex(). Null entries are skipped, and an unknown id or an empty
// list gives a null pointer.
std::shared_ptr<Image> FindState(const std::vector<std::shared_ptr<Image>>& images, std::int32_t id)
{
    // Must come before the kLastState case, since back() on an empty vector is undefined.
    if (images.empty())
        return std::shared_ptr<Image>();
    if (id == kLastState)
        return images.back();
    for (const auto& state : images) {
        if (state && state->GetId() == id)
            return state;
    }
    return std::shared_ptr<Image>();
}
} // namespace

std::shared_ptr<Image> ImageAPI::GetImage(std::int32_t id)
{
    std::lock_guard<std::mutex> lock(ImageStateMutex());
    return FindState(mImages, id);
}

std::shared_ptr<const Image> ImageAPI::GetImage(std::int32_t id) const
{
    std::lock_guard<std::mutex> lock(ImageStateMutex());
    return FindState(mImages, id);
}

// Works in three steps: reserve an id under the lock, build the state unlocked, then lock again to
// settle the id and append. The new state becomes the current one, and its final id is returned. A
// null cls is allowed and is stored as kind 0.
std::int32_t ImageAPI::PushClass(const std::shared_ptr<Class>& cls)
{
    std::shared_ptr<Image> last;
    std::int32_t id;
    {
        std::lock_guard<std::mutex> lock(ImageStateMutex());
        id = mLastId + 1;
        if (!mImages.empty())
            last = mImages.back();
    }
    // Built outside the lock: copying metadata may call out to watchers.
    auto state = std::make_shared<Image>();
    state->SetId(id);
    // The previous state's metadata is merged first and the new class's after it, and the latter
    // only for a print class.
    if (last) {
        state->Merge(*last);
        if (cls && cls->GetKind() == Class::Print)
            state->Merge(*cls);
    }
    std::int32_t kind = cls ? cls->GetKind() : 0;
    if (cls)
        cls->SetStateId(id, 0);
    state->SetClass(kind, cls, id);
    // The kinds not being pushed are carried over from the previous state as the same shared
    // objects, so pushing a preview keeps the existing thumbnail and print.
    if (last) {
        static const std::int32_t kinds[] = {Class::Thumbnail, Class::Preview, Class::Print};
        for (std::int32_t other : kinds) {
            if (other != kind)
                state->SetClass(other, last->GetClass(other), 0xffff);
        }
        // A carried class may hold a larger id than the reserved one, and the state's id must not
        // fall below it.
        state->SetId(std::max(id, state->MaxClassId()));
    }
    std::lock_guard<std::mutex> lock(ImageStateMutex());
    // A state pushed meanwhile by another caller moves this one further.
    if (state->GetId() <= mLastId) {
        // With a last id of 4 this call reserves 5; if another push took 5 meanwhile, 5 <= 5 holds
        // and this state becomes 6. The class is stamped again so that it matches.
        id = mLastId + 1;
        state->SetId(id);
        if (cls)
            cls->SetStateId(id, 0);
    }
    id = state->GetId();
    mImages.push_back(state);
    mCurrentId = id;
    mLastId = id;
    return id;
}

// Keeps the current state and those after it: ids 1, 2, 3, 4 with 3 current leave 3 and 4. Returns
// -1 and changes nothing if the current id is not in the list.
std::int32_t ImageAPI::DiscardEarlierImages()
{
    std::lock_guard<std::mutex> lock(ImageStateMutex());
    auto it = std::find_if(mImages.begin(), mImages.end(),
                           [&](const std::shared_ptr<Image>& s) { return s && s->GetId() == mCurrentId; });
    if (it == mImages.end())
        return -1;
    mImages.erase(mImages.begin(), it);
    return mCurrentId;
}

// Here 0 means the last state but one, 1 means the front of the list, and other values are looked
// up as ids. The 0 case counts from the end of the list, not from the current selection, so
// repeating it without discarding picks the same state. Returns -1 with nothing changed if there
// is no match.
std::int32_t ImageAPI::SelectImage(std::int32_t which, bool discardLater)
{
    std::lock_guard<std::mutex> lock(ImageStateMutex());
    if (which == 0xfffe || which == 0xffff || mImages.empty())
        return -1;
    std::size_t position;
    if (which == 0) {
        position = mImages.size() >= 2 ? mImages.size() - 2 : 0;
    } else if (which == 1) {
        position = 0;
    } else {
        auto it = std::find_if(mImages.begin(), mImages.end(),
                               [&](const std::shared_ptr<Image>& s) { return s && s->GetId() == which; });
        if (it == mImages.end())
            return -1;
        position = std::size_t(it - mImages.begin());
    }
    mCurrentId = mImages[position]->GetId();
    if (discardLater) {
        mImages.erase(mImages.begin() + std::ptrdiff_t(position) + 1, mImages.end());
        // Rewinding the last id lets numbers be reused: selecting 2 out of 1, 2, 3 with discarding
        // makes the next push count from 3 again.
        mLastId = mCurrentId;
    }
    return mCurrentId;
}

// The vector is a snapshot that later pushes do not alter, but its states are still shared with
// the document.
std::vector<std::shared_ptr<Image>> ImageAPI::GetImages() const
{
    std::lock_guard<std::mutex> lock(ImageStateMutex());
    return mImages;
}

std::int32_t ImageAPI::GetCurrentId() const
{
    std::lock_guard<std::mutex> lock(ImageStateMutex());
    return mCurrentId;
}

std::int32_t ImageAPI::GetLastId() const
{
    std::lock_guard<std::mutex> lock(ImageStateMutex());
    return mLastId;
}

// Takes over the id the state already carries, unlike PushClass, which assigns one. The state must
// not be null.
void ImageAPI::AppendState(const std::shared_ptr<Image>& state)
{
    std::lock_guard<std::mutex> lock(ImageStateMutex());
    mImages.push_back(state);
    mCurrentId = state->GetId();
    mLastId = state->GetId();
}

void ImageAPI::NewProgress()
{
    SetImageProgress(std::make_shared<ImgProgress>(this));
}

// The document and the calling thread's record end up with the same object. Null is accepted and
// passed on to the thread as well.
void ImageAPI::SetImageProgress(const std::shared_ptr<ImgProgress>& progress)
{
    EnsureThreadProgressRecord();
    mProgress = progress;
    if (progress)
        progress->SetSelf(progress);
    SetThreadProgress(progress);
}

// Returns false and leaves the three outputs untouched while no colour has been set.
bool ImageAPI::GetBackgroundColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const
{
    if (!mBackgroundColor.set)
        return false;
    red = mBackgroundColor.red;
    green = mBackgroundColor.green;
    blue = mBackgroundColor.blue;
    return true;
}

void ImageAPI::SetBackgroundColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    // The flag is what tells a chosen black of 0, 0, 0 from no colour at all.
    mBackgroundColor.set = true;
    mBackgroundColor.red = red;
    mBackgroundColor.green = green;
    mBackgroundColor.blue = blue;
}

} // namespace Image
} // namespace Velbrook
