#pragma once
// What the reset dialog records: the saved settings to throw away at the
// next exit (item names that double as file names in the user data
// folder) and the request to restart. The application removes the files
// and restarts when it exits; a close of the design window that is refused
// after the dialog drops both again.
//
// Threads: main thread.

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace Velbrook {

struct ResetItem {
    const char* name;   // label, item and file name
    int id;             // the check box's identifier
};
// In the dialog's order: "Curves", "InkSets", "PrinterInfo", "Profiles".
const std::array<ResetItem, 4>& ResetItems();

struct ResetRequest {
    std::vector<std::string> names;   // in the order of ResetItems
    bool restart = false;
};

// The process-wide pending reset (empty and no restart at start-up).
ResetRequest& PendingReset();

// The dialog's OK: asks `confirmQuit`; when it answers false nothing
// changes and false is answered. Otherwise the pending names become the
// checked items (in order) and the restart is requested.
bool AcceptReset(const std::array<bool, 4>& checked, const std::function<bool()>& confirmQuit, ResetRequest& request);
// Whether the dialog shows an item checked.
bool IsResetPending(const ResetRequest& request, const std::string& name);
// A refused close drops the pending reset and the restart.
void DropReset(ResetRequest& request);

} // namespace Velbrook
