// The shared conventions of the image operations (see image/operation_target.h).
#include "image/operation_target.h"

#include <boost/gil/algorithm.hpp>
#include <boost/gil/color_convert.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

namespace Velbrook {
namespace Image {

// Takes the current state and its class of the given kind, and prepares a fresh class for the new
// parts. If either is missing, m_work stays null: the SourcePart calls then return null, while
// SetPart and Publish throw. The source class is only read here, so work put into m_work shows up
// in the document only through Publish.
OperationTarget::OperationTarget(ImageAPI& document, std::int32_t classKind, bool push)
    : m_document(document), m_kind(classKind), m_push(push)
{
    m_state = document.GetImage(document.GetCurrentId());
    if (!m_state)
        return;
    m_source = m_state->GetClass(classKind);
    if (!m_source)
        return;
    // The id is needed before the push, because parts are stamped while they are being made. With
    // last id 7 and current id 5, a push stamps 8 and an in-place change stamps 5. This relies on
    // no other state being pushed before Publish.
    m_id = push ? document.GetLastId() + 1 : document.GetCurrentId();
    m_work = std::make_shared<Class>(*m_source, false);
    m_work->SetStateId(m_id, 0);
}

// The pointer does not own the part, so it must not outlive the source class. Use SourcePartPtr
// where the part has to be shared.
const Part* OperationTarget::SourcePart(std::int32_t partKind) const
{
    return m_source ? m_source->GetPart(partKind).get() : nullptr;
}

std::shared_ptr<Part> OperationTarget::SourcePartPtr(std::int32_t partKind) const
{
    return m_source ? m_source->GetPart(partKind) : std::shared_ptr<Part>();
}

// Stamping happens last, inside SetPart, so the new state id holds whatever the merge brought in.
// Without a class to work on, the exception comes from SetPart.
std::shared_ptr<Part> OperationTarget::NewPart(std::int32_t partKind, const Part* mergeFrom)
{
    auto part = std::make_shared<Part>();
    part->SetKind(partKind);
    if (mergeFrom)
        part->Merge(*mergeFrom);
    SetPart(partKind, part);
    return part;
}

void OperationTarget::SetPart(std::int32_t partKind, const std::shared_ptr<Part>& part)
{
    if (!m_work)
        throw std::logic_error("OperationTarget: no class to work on");
    // The caller's own object is stamped, not a copy, and it must not be null. A part still used
    // by the source state has to be copied first, or that state's part would get the new id too.
    part->SetStateId(m_id);
    m_work->SetPart(partKind, part, m_id);
}

std::int32_t OperationTarget::Publish()
{
    if (!m_work)
        throw std::logic_error("OperationTarget: no class to publish");
    if (m_published)
        throw std::logic_error("OperationTarget: published twice");
    // Set before the document is touched, so a Publish that fails halfway cannot be tried again on
    // the same target.
    m_published = true;
    if (m_push)
        return m_document.PushClass(m_work);
    m_state->SetClass(m_kind, m_work, 0);
    return m_document.GetCurrentId();
}

// Runs op on Thumbnail and Preview where they exist, then on Print, and returns only Print's
// result. Under StatePerClass each call gets the caller's push. Otherwise push is ignored and the
// first call alone gets true: with no Preview, Thumbnail gets true and Print false.
std::int32_t ForAllClasses(ImageAPI& document, FanOut mode, bool push,
                           const std::function<std::int32_t(std::int32_t classKind, bool push)>& op)
{
    bool first = true;
    auto nextPush = [&] {
        bool p = mode == FanOut::StatePerClass ? push : first;
        first = false;
        return p;
    };
    for (std::int32_t kind : {std::int32_t(Class::Thumbnail), std::int32_t(Class::Preview)}) {
        // Looked up again on each turn, since the op before may have changed which state is
        // current.
        auto state = document.GetImage(document.GetCurrentId());
        if (state && state->GetClass(kind))
            op(kind, nextPush());
    }
    // Print is not checked for, so op must cope with a missing class itself.
    return op(Class::Print, nextPush());
}

namespace {

// Channel type and count of a GIL image type.
template <class Img> struct Layout;
// The general template has no body, so an image type without a line here fails to compile in the
// kernels instead of being walked with a wrong step.
template <> struct Layout<Cmyk32Image> { using T = std::uint32_t; static constexpr int kChannels = 4; };
template <> struct Layout<Gray8Image> { using T = std::uint8_t; static constexpr int kChannels = 1; };
template <> struct Layout<Rgb8Image> { using T = std::uint8_t; static constexpr int kChannels = 3; };
template <> struct Layout<Cmyk8Image> { using T = std::uint8_t; static constexpr int kChannels = 4; };

template <class Img> const typename Layout<Img>::T* Channels(const Img& img)
{
    return reinterpret_cast<const typename Layout<Img>::T*>(RawData(img));
}
template <class Img> typename Layout<Img>::T* Channels(Img& img)
{
    return reinterpret_cast<typename Layout<Img>::T*>(RawData(img));
}

// The pixel loop takes its count from the target alone, so a smaller mask would be read past its
// end.
void CheckSameSize(const PixelImage& mask, const PixelImage& target)
{
    if (PixelWidth(mask) != PixelWidth(target) || PixelHeight(mask) != PixelHeight(target))
        throw ImageError(ImageError::kConversion, "Mask and image differ in size");
}

// m * c / 255 in 64-bit arithmetic, held to the channel's range (a 32-bit
// mask value may exceed 255).
template <class T> T Scale(std::uint64_t m, T c)
{
    // The division rounds down: 128 * 200 / 255 gives 100. With a mask value of 510 the same
    // channel would come to 400, and an 8-bit target gets 255.
    std::uint64_t v = m * std::uint64_t(c) / 255u;
    return v > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max() : T(v);
}

// Calls visit(maskValue, targetPixel) for every pixel: the mask's first
// channel and a pointer to the target's channels.
template <class MaskImg, class TargetImg, class Visit>
void ForEachMaskedPixel(const MaskImg& mask, TargetImg& target, Visit visit)
{
    using TM = Layout<MaskImg>;
    using TT = Layout<TargetImg>;
    // Both images are walked as one unbroken run, so rows must have no padding between them.
    const std::size_t n = std::size_t(target.width()) * std::size_t(target.height());
    const auto* m = Channels(mask);
    auto* t = Channels(target);
    if (!m || !t)
        return;
    for (std::size_t i = 0; i < n; ++i, m += TM::kChannels, t += TT::kChannels)
        visit(std::uint64_t(*m), t);
}

// Mask 0 writes the fill, 255 leaves the pixel alone, and other values scale its channels.
template <class MaskImg, class TargetImg> void AlphaKernel(const MaskImg& mask, TargetImg& target, std::uint8_t fill)
{
    using TT = Layout<TargetImg>;
    using C = typename TT::T;
    C filled[4];
    for (int c = 0; c < TT::kChannels; ++c)
        filled[c] = C(fill);
    // With four channels, a fill of 255 would put full ink in all of them, so it becomes full K
    // alone. Other fills go into every channel as they are.
    if (TT::kChannels == 4 && fill == 255) {
        filled[0] = filled[1] = filled[2] = 0;
        filled[3] = 255;
    }
    ForEachMaskedPixel(mask, target, [&filled](std::uint64_t mv, C* t) {
        if (mv == 0) {
            for (int c = 0; c < TT::kChannels; ++c)
                t[c] = filled[c];
        } else if (mv != 255) {
            for (int c = 0; c < TT::kChannels; ++c)
                t[c] = Scale<C>(mv, t[c]);
        }
    });
}

template <class MaskImg, class TargetImg> void MultiplyKernel(const MaskImg& mask, TargetImg& target)
{
    using TT = Layout<TargetImg>;
    using C = typename TT::T;
    ForEachMaskedPixel(mask, target, [](std::uint64_t mv, C* t) {
        // Scaling by 255 would give the same value back, so those pixels are skipped.
        if (mv != 255)
            for (int c = 0; c < TT::kChannels; ++c)
                t[c] = Scale<C>(mv, t[c]);
    });
}

} // namespace

void ApplyAlphaMask(const PixelImage& mask, PixelImage& target, std::uint8_t fill)
{
    CheckSameSize(mask, target);
    std::visit([&](const auto& m, auto& t) { AlphaKernel(m, t, fill); }, mask, target);
}

void MultiplyByMask(const PixelImage& mask, PixelImage& target)
{
    CheckSameSize(mask, target);
    std::visit(
        [&](const auto& m, auto& t) {
            using M = std::decay_t<decltype(m)>;
            using T = std::decay_t<decltype(t)>;
            // A gray mask works on every target type, a 32-bit CMYK mask only on 8-bit CMYK, where
            // its first channel scales all four inks. Other pairs throw, but only after the size
            // check.
            if constexpr (std::is_same_v<M, Gray8Image> ||
                          (std::is_same_v<M, Cmyk32Image> && std::is_same_v<T, Cmyk8Image>))
                MultiplyKernel(m, t);
            else
                throw std::bad_cast();
        },
        mask, target);
}

// This is GIL's own colour conversion; no ICC profile takes part.
Rgb8Image ConvertToRgb8(const PixelImage& pixels)
{
    return std::visit(
        [](const auto& src) {
            Rgb8Image out = MakeImage<Rgb8Image>(src.width(), src.height());
            if (src.width() > 0 && src.height() > 0)
                gil::copy_and_convert_pixels(gil::const_view(src), gil::view(out));
            return out;
        },
        pixels);
}

} // namespace Image
} // namespace Velbrook
