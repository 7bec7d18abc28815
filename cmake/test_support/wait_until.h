#pragma once
// Waiting in a test for what another thread or process does: the condition
// is asked again every few milliseconds until it holds. The time limit is a
// safety net for a test that would otherwise hang, never a measure.

#include <chrono>
#include <thread>

namespace TestWait {

// Asks `done` until it answers true (true), or until `seconds` have passed
// (false).
template <class Pred>
bool WaitUntil(Pred done, double seconds = 120.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace TestWait
