/*
 * Passes a failed design assertion to the installed hook or, without one, prints it to stderr in
 * builds without NDEBUG.
 */
#include "gui/design/design_assert.h"

#include <cstdio>
#include <mutex>

namespace Velbrook {

namespace {
std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}
std::function<void(const std::string&)>& Hook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}
} // namespace

void DesignAssertFailed(const char* condition)
{
    // Copied under the lock and called outside it, so a hook may call SetDesignAssertHook without
    // deadlocking.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> g(HookLock());
        hook = Hook();
    }
    if (hook) {
        hook(condition ? condition : "");
        return;
    }
#ifndef NDEBUG
    std::fprintf(stderr, "debug assertion failed: %s\n", condition ? condition : "");
#endif
}

void SetDesignAssertHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> g(HookLock());
    Hook() = std::move(hook);
}

} // namespace Velbrook
