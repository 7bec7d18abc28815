// The image operations and their dispatcher.
//
// Every change of a document's pixels goes through DoOperation: it names the
// operation in the log, sets up the progress steps, checks the arguments,
// calls the method of ImageOperations that does the work (or does Resize and
// DeletePart itself), records the operation in the document's history and
// moves the document's ids.
//
// Each operation is one method of ImageOperations, implemented in a file of
// its own under src/ops/.  A method returns the id of the state that holds
// its result, 0 when the class to work on is missing (nothing changed), or a
// negative number for a failure it reports itself.  The methods share one
// way of making their result (image/operation_target.h): copy the class
// (sharing every part they leave alone), give new objects the target id and
// publish the copy as a new state, or put it into the current state.
#pragma once

#include "image/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Velbrook {
namespace Image {

// Operation codes.  6, 8 and 12 are not implemented: the dispatcher answers
// them (and any code outside 0..19) with ImageError 0 "Invalid Operation
// Requested".
enum OperationCode : std::int32_t {
    kOpRotate = 0,
    kOpResize = 1,
    kOpResample = 2,
    kOpCreateBackingWhite = 3,
    kOpChokeBackingWhite = 4,
    kOpApplyICC = 5,
    kOpUnsharp = 6,
    kOpBorderToTransparent = 7,
    kOpBorderToColor = 8,
    kOpColorToTransparent = 9,
    kOpAdjustImage = 10,
    kOpDeletePart = 11,
    kOpPreviewBlend = 12,
    kOpCreatePreview = 13,
    kOpConvertToRGB = 14,
    kOpCreateHalftone = 15,
    kOpCrop = 16,
    kOpLinearize = 17,
    kOpEstimateInk = 18,
    kOpCreateForegroundWhite = 19,
};

// The name of an operation code ("Rotate", ..., "CreateForegroundWhite");
// "Undefined" for any other code.
std::string OperationName(std::int32_t code);

// Per-colour corrections of the white underbase and its white level: Reds,
// Greens, Blues, Cyans, Magentas, Yellows, Grays (-100..100) and the white
// level (0..100, 100 unchanged).
struct UnderbaseAdjustment {
    enum Index { Reds, Greens, Blues, Cyans, Magentas, Yellows, Grays, White, Count };
    std::int32_t m_values[Count] = {0, 0, 0, 0, 0, 0, 0, 100};

    // Seven zeros and 100.
    bool IsNeutral() const;
};

// The bytes of an ICC profile handed to the dispatcher (size 0: none).
struct ProfileBytes {
    const void* data = nullptr;
    std::size_t size = 0;
};

// One argument of DoOperation.  Flags are passed as integers (non-zero
// true); an integer is also accepted where a real number is expected.
using OperationArg =
    std::variant<std::int32_t, double, const Dimension*, const char*, ProfileBytes, const UnderbaseAdjustment*>;
using OperationArgs = std::vector<OperationArg>;

// Runs operation `code` on the class(es) of `classMask` (1, 2, 4 or 255) of
// the document's current state.  Arguments by code, in this order:
//   0 Rotate                 angle (real, degrees)
//   1 Resize                 size (Dimension*), keep-aspect flag
//   2 Resample               target resolution (Dimension*)
//   3 CreateBackingWhite     brightness, saturation, content gamma, alpha
//                            gamma (reals), content-based flag,
//                            UnderbaseAdjustment*, colour profile,
//                            underbase profile (ProfileBytes), intent
//   4 ChokeBackingWhite      resolution (Dimension*, may be null),
//                            horizontal and vertical choke (pixels)
//   5 ApplyICC               input profile, output profile (ProfileBytes),
//                            intent
//   7 BorderToTransparent,
//   9 ColorToTransparent     seed x, seed y (pixels), tolerance (real)
//  10 AdjustImage            part kind, brightness, contrast, saturation
//  11 DeletePart             part kind
//  13 CreatePreview          preview resolution (Dimension*)
//  14 ConvertToRGB           none
//  15 CreateHalftone         screening scale, halftone depth, part mask
//  16 Crop                   crop size, crop offset (Dimension*)
//  17 Linearize              transfer-array file path (C string), part kind
//  18 EstimateInk            two ignored integers, part mask
//  19 CreateForegroundWhite  a flag, the invert flag, percentage
// Missing, surplus or mistyped arguments throw ImageError 0 before anything
// is changed.  Returns the method's result (a state id when >= 1), or for
// Resize and DeletePart the new state id.  Exceptions of the methods pass
// through unchanged.
std::int32_t DoOperation(ImageAPI& document, std::int32_t classMask, std::int32_t code,
                         const OperationArgs& arguments = OperationArgs());

// The operations.  Built on the stack by the dispatcher for each call; its
// only field is the document.  `push` true publishes the result as a new
// state, false puts it into the current state (the dispatcher passes true).
class ImageOperations {
public:
    explicit ImageOperations(ImageAPI* document) : m_pDocument(document) {}

    ImageAPI* GetDocument() const { return m_pDocument; }

    // 0: turns the class (or all classes for 255) by the angle in degrees.
    std::int32_t Rotate(std::int32_t classKind, double angle, bool push);
    // 2: brings every part of the class to the resolution, same physical size.
    std::int32_t Resample(std::int32_t classKind, const Dimension& resolution, bool push);
    // 3: makes the white underbase.
    std::int32_t CreateBackingWhite(std::int32_t classKind, double brightness, double saturation,
                                    double contentGamma, double alphaGamma, bool contentBased, bool push,
                                    const UnderbaseAdjustment* adjustment,
                                    const std::shared_ptr<ICC>& colorProfile,
                                    const std::shared_ptr<ICC>& underbaseProfile, std::int32_t intent);
    // 4: pulls the underbase back from the edges (resolution may be null).
    std::int32_t ChokeBackingWhite(std::int32_t classKind, const Dimension* resolution, std::int32_t chokeX,
                                   std::int32_t chokeY, bool push);
    // 5: converts the Color part between the two profiles.
    std::int32_t ApplyICC(std::int32_t classKind, const std::shared_ptr<ICC>& input,
                          const std::shared_ptr<ICC>& output, std::int32_t intent, bool push);
    // 7 and 9: transparency from a seed pixel.
    std::int32_t BorderToTransparent(std::int32_t classKind, std::int32_t seedX, std::int32_t seedY,
                                     double tolerance, bool push);
    std::int32_t ColorToTransparent(std::int32_t classKind, std::int32_t seedX, std::int32_t seedY,
                                    double tolerance, bool push);
    // 10: brightness, contrast and saturation of one part.
    std::int32_t AdjustImage(std::int32_t classKind, std::int32_t partKind, double brightness, double contrast,
                             double saturation, bool push);
    // 13: Preview and Thumbnail classes from the Print class, in the current
    // state.
    std::int32_t CreatePreview(const Dimension& resolution);
    // 14: the Color part to RGB.
    std::int32_t ConvertToRGB(std::int32_t classKind, bool push);
    // 15: screens the parts of the part mask of the Print class, in place.
    std::int32_t CreateHalftone(std::int32_t screeningScale, std::int32_t halftoneDepth, std::int32_t partMask);
    // 16: cuts a rectangle (physical units or pixels) out of one class.
    std::int32_t Crop(std::int32_t classKind, const Dimension& size, const Dimension& offset, bool push);
    // 17: applies a transfer-array file to one part, in place.
    std::int32_t Linearize(std::int32_t classKind, const std::string& path, std::int32_t partKind);
    // 18: clears the ink-coverage records of the parts of the mask.
    std::int32_t EstimateInk(std::int32_t classKind, std::int32_t unused1, std::int32_t unused2,
                             std::int32_t partMask);
    // 19: makes the highlight white.
    std::int32_t CreateForegroundWhite(std::int32_t classKind, bool flag, bool invert, std::int32_t percentage,
                                       bool push);

private:
    ImageAPI* m_pDocument;
};

} // namespace Image
} // namespace Velbrook
