#pragma once
// Waiting in a test for what another thread or process does: the condition
// is asked again every few milliseconds until it holds. The time limit is a
// safety net for a test that would otherwise hang, never a measure.

#include <chrono>
#include <thread>

namespace TestWait {

// Asks `done` until it answers true (true), or until `seconds` have passed
// (false), with `pause` between two questions (a question that reads a
// folder or a program's files wants a longer one).
template <class Pred>
bool WaitUntil(Pred done, double seconds = 120.0, std::chrono::milliseconds pause = std::chrono::milliseconds(5))
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

} // namespace TestWait
