#pragma once
// How the typed choices compare the values their entries hold, and the
// look-up of the first entry holding a value; no toolkit needed.
//
// Equality per value type: numbers, units, enumerators and registered
// strings as such (a registered string by its interned pointer); platens by
// default flag, name, offset and size within tolerance, and rotation;
// resolutions (quality choices) by passes, by name when both have one, and
// by the resolution within tolerance; model records never (they are only
// read back); configuration objects by identity.

#include <memory>

#include "config/indexed_class.h"
#include "core/quantity.h"
#include "core/registered_string.h"
#include "printjob/zentro_model_info.h"

namespace Velbrook {

template <class T>
bool TypedValueEqual(const T& a, const T& b)
{
    return a == b;
}

inline bool TypedValueEqual(const ZentroModelInfo&, const ZentroModelInfo&)
{
    return false;
}

bool TypedValueEqual(const ZentroModelInfo::Platen& a, const ZentroModelInfo::Platen& b);
bool TypedValueEqual(const ZentroModelInfo::Resolution& a, const ZentroModelInfo::Resolution& b);

inline bool TypedValueEqual(const IndexedClassPtr& a, const IndexedClassPtr& b)
{
    return a.get() == b.get();
}

// The position of the first of `count` entries whose value equals `value`;
// `valueAt(i)` gives a pointer to the value of entry i, or null for an entry
// without one (skipped). -1 when none does.
template <class T, class ValueAt>
int FindTypedValue(int count, ValueAt valueAt, const T& value)
{
    for (int i = 0; i < count; ++i) {
        const T* held = valueAt(i);
        if (held && TypedValueEqual(*held, value))
            return i;
    }
    return -1;
}

} // namespace Velbrook
