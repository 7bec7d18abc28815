#pragma once
// Debug assertions of the design window's plain parts: a programming error
// is reported (stderr in debug builds, and to an installed hook) and the
// operation goes on as its caller decides. Tests install a hook to see them.

#include <functional>
#include <string>

namespace Velbrook {

// Reports a failed assertion with its condition text.
void DesignAssertFailed(const char* condition);
// Installs a hook that receives every failed condition (empty: none).
void SetDesignAssertHook(std::function<void(const std::string&)> hook);

} // namespace Velbrook

#define DESIGN_ASSERT(cond, text)                                                                    \
    do {                                                                                             \
        if (!(cond))                                                                                 \
            ::Velbrook::DesignAssertFailed(text);                                                    \
    } while (0)
