// The program Tintora.

#include <wx/app.h>
#include <wx/log.h>

#include "gui/app/tintora_app.h"

int main(int argc, char** argv)
{
    // Debug assertions flag programming errors; they do not stop the program.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    // File names are bytes: the arguments as given, whatever their encoding.
    Velbrook::ZentroProcessorApp::SetProgramArguments(argc, argv);
    const int rc = wxEntry(argc, argv);
    // A start that ended before the main loop: 0 for a second instance whose
    // command the first one took, else 255.
    if (rc == -1)
        return Velbrook::StartExitCode();
    return rc;
}
