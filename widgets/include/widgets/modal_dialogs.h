#pragma once
// The modal dialogs the program has open (message boxes, file choosers,
// its own dialogs), as the toolkit's modal hook tells them. A window the
// program shows by itself (the queue window of a print driver's job) waits
// until the operator has answered them: shown over a box, it would hide
// the box the operator has to answer first.
//
// Threads: main thread only.

#include <functional>

namespace Velbrook {
namespace ModalDialogs {

// Starts following the modal dialogs that open and close (once; later
// calls do nothing).
void Follow();
// How many modal dialogs are open now (0 unless Follow was called).
int Open();
// Runs `action` now when no modal dialog is open, else once the last one
// has closed (posted to the main thread then, MainThread::CallAfter).
void WhenNoneOpen(std::function<void()> action);

} // namespace ModalDialogs
} // namespace Velbrook
