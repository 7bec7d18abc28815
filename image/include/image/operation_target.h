// What every image operation shares: where it reads, how it makes and
// publishes its result, how it fans out over all classes, the two mask
// kernels and the plain pixel-type conversion.
//
// An operation never changes a published class or part.  It works like this:
//
//   OperationTarget target(*GetDocument(), classKind, push);
//   if (!target.Found())
//       return 0;                                  // class missing
//   const Part* color = target.SourcePart(Part::Color);
//   std::shared_ptr<Part> out = target.NewPart(Part::Color, color); // id set
//   ... fill out->GetPixels() ...
//   return target.Publish();                       // new state or current
//
// The working class is a copy of the source class that shares all four part
// slots and carries the target id (the document's last id + 1 with push,
// else the current state's id); NewPart/SetPart replace single slots.
#pragma once

#include "image/image.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Velbrook {
namespace Image {

class OperationTarget {
public:
    // Reads the current state and its class of `classKind`.
    OperationTarget(ImageAPI& document, std::int32_t classKind, bool push);

    // The class exists (otherwise the operation returns 0 and changes
    // nothing).
    bool Found() const { return static_cast<bool>(m_source); }
    bool IsPush() const { return m_push; }
    // The id that new classes and parts get.
    std::int32_t Id() const { return m_id; }
    std::int32_t ClassKind() const { return m_kind; }

    ImageAPI& Document() const { return m_document; }
    // The current state and the class the operation reads (never changed).
    const std::shared_ptr<Image>& State() const { return m_state; }
    const std::shared_ptr<Class>& Source() const { return m_source; }
    // The source class's part of that kind, or null.
    const Part* SourcePart(std::int32_t partKind) const;
    std::shared_ptr<Part> SourcePartPtr(std::int32_t partKind) const;

    // The working class: shares every part of the source, carries the id.
    Class& Work() { return *m_work; }
    const std::shared_ptr<Class>& WorkPtr() const { return m_work; }

    // A new, empty part of that kind in the working class, replacing the
    // slot; it carries the id.  With `mergeFrom` it first takes that part's
    // metadata entries.
    std::shared_ptr<Part> NewPart(std::int32_t partKind, const Part* mergeFrom = nullptr);
    // Stores a part the operation made into the working class, with the id.
    void SetPart(std::int32_t partKind, const std::shared_ptr<Part>& part);

    // Publishes the working class: with push a new state (PushClass),
    // otherwise into the current state (SetClass with id 0).  Returns the id
    // of the state that holds it.  Once only.
    std::int32_t Publish();

private:
    ImageAPI& m_document;
    std::int32_t m_kind;
    bool m_push;
    std::int32_t m_id = 0;
    std::shared_ptr<Image> m_state;
    std::shared_ptr<Class> m_source;
    std::shared_ptr<Class> m_work;
    bool m_published = false;
};

// The class mask 255: calls `op` for the Thumbnail class when the current
// state has one, then for the Preview class when it has one, then always for
// the Print class, and returns the result of the Print call.
//   OneState:      the first call gets push true, the later ones false, so
//                  all classes change in one new state.
//   StatePerClass: every call gets `push`, so each class gets a state of its
//                  own (the last of them holds all changed classes).
enum class FanOut { OneState, StatePerClass };
std::int32_t ForAllClasses(ImageAPI& document, FanOut mode, bool push,
                           const std::function<std::int32_t(std::int32_t classKind, bool push)>& op);

// Mask kernels.  Both need the mask and the target of the same size
// (ImageError -1 otherwise); the mask is read as the first channel of any
// pixel type.
//
// ApplyAlphaMask: where the mask value m is not 0 every target channel c
// becomes m * c / 255 (rounded toward zero); where it is 0 the pixel becomes
// the fill value in every channel, except that a four-channel target with a
// fill of 255 becomes C, M, Y 0 and K 255 (white paper, black ink).
void ApplyAlphaMask(const PixelImage& mask, PixelImage& target, std::uint8_t fill);
// MultiplyByMask: every target channel c becomes m * c / 255.  Instances:
// gray8 mask with any target, cmyk32 mask (first channel) with a cmyk8
// target; other pairs throw std::bad_cast.
void MultiplyByMask(const PixelImage& mask, PixelImage& target);

// The pixels as rgb8 through the toolkit's default colour conversions
// (no profile): CMYK to RGB before transparency work, grey to RGB.
Rgb8Image ConvertToRgb8(const PixelImage& pixels);

} // namespace Image
} // namespace Velbrook
