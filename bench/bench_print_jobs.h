// What a benchmark of saved print jobs sets up first, as the program does
// before it loads its saved jobs, without a display.
#pragma once

#include <memory>

#include <wx/app.h>
#include <wx/init.h>

#include "jobsettings/printer_directory.h"
#include "printjob/gui_print_job.h"

// The toolkit's base (threads, image handlers), the GUIPrintJob class
// registered, and a printer directory of one printer "SN:1001".
inline void SetUpPrintJobs()
{
    static const bool started = [] {
        wxAppConsole::SetInstance(new wxAppConsole);
        int argc = 0;
        return wxEntryStart(argc, static_cast<wxChar**>(nullptr));
    }();
    (void)started;
    Velbrook::RegisterGUIPrintJob();
    auto printers = std::make_shared<Velbrook::StaticPrinterDirectory>();
    printers->Add("SN:1001", "Front", "Zentro");
    Velbrook::PrinterDirectory::Install(printers);
}
