/*
 * Keeps the list of what can be reset and the process's one pending request, which the dialog
 * fills and the exit code reads.
 */
#include "gui/app/reset_dialog_state.h"

#include <algorithm>

namespace Velbrook {

// The order matters: check boxes and the checked array are matched to these entries by index.
const std::array<ResetItem, 4>& ResetItems()
{
    static const std::array<ResetItem, 4> items{
        {{"Curves", 10002}, {"InkSets", 10003}, {"PrinterInfo", 10004}, {"Profiles", 10001}}};
    return items;
}

ResetRequest& PendingReset()
{
    static ResetRequest request;
    return request;
}

bool AcceptReset(const std::array<bool, 4>& checked, const std::function<bool()>& confirmQuit, ResetRequest& request)
{
    // Asked before anything changes, so a refusal leaves an earlier request intact.
    if (confirmQuit && !confirmQuit())
        return false;
    request.names.clear();
    for (std::size_t i = 0; i < ResetItems().size(); ++i)
        if (checked[i])
            request.names.push_back(ResetItems()[i].name);
    // Set even when no box was checked.
    request.restart = true;
    return true;
}

bool IsResetPending(const ResetRequest& request, const std::string& name)
{
    return std::find(request.names.begin(), request.names.end(), name) != request.names.end();
}

void DropReset(ResetRequest& request)
{
    request.names.clear();
    request.restart = false;
}

} // namespace Velbrook
