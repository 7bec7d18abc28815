/*
 * Compares platens and resolutions field by field, with sizes and offsets compared per direction.
 */
#include "widgets/typed_value.h"

namespace Velbrook {

bool TypedValueEqual(const ZentroModelInfo::Platen& a, const ZentroModelInfo::Platen& b)
{
    return a.Default == b.Default && a.Name == b.Name && a.Offset.GetHorizontal() == b.Offset.GetHorizontal() &&
           a.Offset.GetVertical() == b.Offset.GetVertical() && a.Size.GetHorizontal() == b.Size.GetHorizontal() &&
           a.Size.GetVertical() == b.Size.GetVertical() && a.Rotation == b.Rotation;
}

bool TypedValueEqual(const ZentroModelInfo::Resolution& a, const ZentroModelInfo::Resolution& b)
{
    if (a.Passes != b.Passes)
        return false;
    // An empty name matches every name: "" equals "Draft", but "Draft" differs from "Fine". This
    // equality is therefore not transitive.
    if (!a.Name.empty() && !b.Name.empty() && a.Name != b.Name)
        return false;
    return a.Value.GetHorizontal() == b.Value.GetHorizontal() && a.Value.GetVertical() == b.Value.GetVertical();
}

} // namespace Velbrook
