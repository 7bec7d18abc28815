#include "widgets/modal_dialogs.h"

#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include "widgets/main_thread.h"

namespace Velbrook {
namespace ModalDialogs {
namespace {

class Follower final : public wxModalDialogHook {
public:
    int open = 0;   // the toolkit pairs every Enter with an Exit
    std::vector<std::function<void()>> waiting;

protected:
    int Enter(wxDialog*) override
    {
        ++open;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override
    {
        if (--open > 0)
            return;
        // The dialog is still closing here: what waited runs afterwards.
        std::vector<std::function<void()>> due;
        due.swap(waiting);
        for (std::function<void()>& action : due)
            MainThread::CallAfter(std::move(action));
    }
};

Follower*& Installed()
{
    static Follower* follower = nullptr;
    return follower;
}

} // namespace

void Follow()
{
    if (Installed())
        return;
    // Kept to the end of the process: the toolkit calls it until then.
    Installed() = new Follower;
    Installed()->Register();
}

int Open()
{
    return Installed() ? Installed()->open : 0;
}

void WhenNoneOpen(std::function<void()> action)
{
    if (Open() == 0) {
        action();
        return;
    }
    Installed()->waiting.push_back(std::move(action));
}

} // namespace ModalDialogs
} // namespace Velbrook
