// The design window's command "Manage printer &groups...": the printer
// group list, modal.

#include "gui/configdialogs/group_configuration.h"
#include "gui/design/design_frame.h"
#include "gui_text.h"

namespace Velbrook {

void ZentroProcessorFrame::OnPrinterGroups(wxCommandEvent&)
{
    GroupConfiguration dialog;
    dialog.SetServices(MakeGroupServices(m_services.Base()));
    if (!dialog.Create(this, ID_GROUP_CONFIGURATION, Tr("Printer Group Configuration"), wxDefaultPosition,
                       wxSize(400, 300)))
        return;
    dialog.ShowModal();
}

} // namespace Velbrook
