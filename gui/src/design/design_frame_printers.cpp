// The design window's printer management command.
#include "gui/configdialogs/printer_configuration.h"
#include "gui/design/design_frame.h"
#include "gui_text.h"

namespace Velbrook {

void ZentroProcessorFrame::OnPrinterConfiguration(wxCommandEvent&)
{
    // Allocated on the heap because a wxWidgets window is freed with Destroy(), called here once
    // ShowModal() has returned; its result is not used.
    auto* dialog = new PrinterConfiguration(this, ID_PRINTER_CONFIGURATION, Tr("Printer Configuration"),
                                            wxDefaultPosition, wxSize(600, 400),
                                            wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog->ShowModal();
    dialog->Destroy();
}

} // namespace Velbrook
