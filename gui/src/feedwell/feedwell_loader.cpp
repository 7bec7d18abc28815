/*
 * Ties the hot folder store to the GUI: setup fixes the base folders and the kind of job the
 * folders make, and each load then logs its errors and may bring up the queue window.
 */
#include "gui/feedwell/feedwell_loader.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "gui/app/idle_state.h"
#include "pipeline/feedwell_load.h"
#include "pipeline/feedwell_store.h"
#include "printjob/gui_print_job.h"
#include "widgets/wx_text.h"

namespace Velbrook {

void SetUpFeedwellStore(const boost::filesystem::path& userDataFolder, const boost::filesystem::path& olderFolder)
{
    SetHotFolderBaseFolders(userDataFolder, olderFolder);
    SetHotFolderPrototypeFactory([] {
        auto job = std::make_shared<GUIPrintJob>();
        // Done after make_shared returns, since during construction the job has no shared pointer
        // to itself yet.
        job->SetSelf(job);
        return Queue::JobPtr(job);
    });
}

int LoadFeedwellFoldersNow(const std::function<void()>& showQueueWindow)
{
    HotFolderLoadResult result;
    {
        // The inner scope ends the busy cursor before errors are logged or a window is shown.
        wxBusyCursor busy;
        result = LoadHotFolders();
    }
    const auto translate = [](const std::string& text) {
        return wxGetTranslation(wxString::FromUTF8(text.c_str())).utf8_string();
    };
    for (const HotFolderMessage& message : result.errors)
        wxLogError("%s", ShownText(FormatHotFolderMessage(message, translate)));
    if (result.active > 0 && showQueueWindow)
        showQueueWindow();
    return result.active;
}

void InstallFeedwellLoader(std::function<void()> showQueueWindow)
{
    SetFeedwellLoader([showQueueWindow] { LoadFeedwellFoldersNow(showQueueWindow); });
}

} // namespace Velbrook
