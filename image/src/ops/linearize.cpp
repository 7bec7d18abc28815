// Linearize: one part of one class of the current state goes through the
// transfer arrays of a colour transfer file, in place (no new state).
#include "image/operations.h"
#include "image/transfer_arrays.h"

namespace Velbrook {
namespace Image {

std::int32_t ImageOperations::Linearize(std::int32_t classKind, const std::string& path, std::int32_t partKind) {
    ImageAPI& doc = *GetDocument();
    const std::shared_ptr<Image> state = doc.GetImage(doc.GetCurrentId());
    if (!state)
        return 0;
    const std::shared_ptr<Class> cls = state->GetClass(classKind);
    if (!cls)
        return 0;
    const std::shared_ptr<Part> part = cls->GetPart(partKind);
    if (!part)
        return 0;
    ApplyTransferArrays(path, part->GetPixels(), partKind == Part::Underbase || partKind == Part::Highlight);
    return doc.GetCurrentId();
}

} // namespace Image
} // namespace Velbrook
