// The design window's side of the ink-usage test series: the testing menu's
// command, the host the series drives, and the print command's hooks.
#include <cstdlib>

#include <boost/filesystem.hpp>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "gui/app/app_base.h"
#include "gui/design/design_frame.h"
#include "gui/printsettings/print_settings.h"
#include "widgets/choice_helpers.h"
#include "widgets/printer_choice.h"
#include "widgets/record_selectors.h"

namespace Velbrook {

namespace {

// The series' view of the window: each call is one operator action.
class FrameInkUsageHost : public InkUsageHost {
public:
    // Only a reference is kept, so the frame has to outlive this host; the frame owns it through
    // m_inkUsageHost.
    explicit FrameInkUsageHost(ZentroProcessorFrame& frame) : m_frame(frame) {}

    bool OpenImage(const std::string& path) override { return m_frame.OpenImage(path); }
    // The requested ID is set before UpdateList() so that the refreshed list can take it into
    // account. True means that the choice exists, not that the printer was found in it.
    bool ChoosePrinter(const std::string& id) override
    {
        ZentroPrinterChoice* choice = Panel()->GetPrinterChoice();
        if (!choice)
            return false;
        choice->SetRequestedID(id);
        choice->UpdateList();
        return true;
    }
    bool PressButton(int id) override { return SimulateButtonPress(&m_frame, id); }
    bool SetCheckBox(int id, bool value) override
    {
        wxCheckBox* box = wxDynamicCast(m_frame.FindWindow(id), wxCheckBox);
        if (!box)
            return false;
        SetCheckBoxTo(box, value);
        return true;
    }
    bool SelectPlaten(const ZentroModelInfo::Platen& platen) override
    {
        return Velbrook::SelectPlaten(Panel()->GetPlatenChoice(), platen);
    }
    bool SelectQuality(bool white, const ZentroModelInfo::Resolution& quality) override
    {
        return Velbrook::SelectQuality(white ? Panel()->GetUnderbaseQualityChoice() : Panel()->GetQualityChoice(),
                                       quality);
    }
    bool SelectDotSize(bool white, const ZentroModelInfo::DotSize& dotSize) override
    {
        return Velbrook::SelectDotSize(white ? Panel()->GetUnderbaseDotRangeChoice() : Panel()->GetDotRangeChoice(),
                                       dotSize);
    }
    bool SetDesignPath(const std::string& path) override
    {
        m_frame.SetDesignPath(path);
        return true;
    }
    // AddPendingEvent() queues a copy of the event, so the local one may go out of scope and the
    // command runs from the event loop, after the current step of the series has returned.
    bool PostCommand(int id) override
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(&m_frame);
        m_frame.GetEventHandler()->AddPendingEvent(event);
        return true;
    }
    void InkUsageTestEnded() override { m_frame.InkUsageTestEnded(); }

private:
    PrintSettings* Panel() const { return m_frame.GetSettingsPanel(); }

    ZentroProcessorFrame& m_frame;
};

} // namespace

// A non-empty TINTORA_INK_TEST_DIR wins. Otherwise the folder is that of the running executable,
// read from the Linux link /proc/self/exe; if the link cannot be read, the result is an empty
// string.
std::string ZentroProcessorFrame::InkUsageTestFolder()
{
    if (const char* folder = std::getenv("TINTORA_INK_TEST_DIR"))
        if (*folder)
            return folder;
    boost::system::error_code ec;
    const boost::filesystem::path exe = boost::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

void ZentroProcessorFrame::OnRunInkUsageTests(wxCommandEvent&)
{
    wxBusyCursor busy;
    // Host and series are created on the first run and kept for later ones. The host comes first
    // because the series is constructed with a reference to it.
    if (!m_inkUsageTest) {
        m_inkUsageHost = std::make_unique<FrameInkUsageHost>(*this);
        m_inkUsageTest = std::make_unique<InkUsageTest>(*m_inkUsageHost);
    }
    if (m_inkUsageTest->IsRunning())
        return;
    InkUsageTest::Options options = m_inkUsageOptions;
    options.programFolder = InkUsageTestFolder();
    options.userDataFolder = m_services.Base().GetUserDataFolder();
    // The menu item is disabled only when Setup() succeeds, so a failed start leaves the command
    // available. InkUsageTestEnded() enables it again.
    if (m_inkUsageTest->Setup(options) && GetMenuBar())
        GetMenuBar()->Enable(m_nRunInkUsageTestsId, false);
}

void ZentroProcessorFrame::InkUsageTestEnded()
{
    if (GetMenuBar() && m_nRunInkUsageTestsId != wxID_NONE)
        GetMenuBar()->Enable(m_nRunInkUsageTestsId, true);
}

bool ZentroProcessorFrame::IsInkUsageTestActive() const
{
    return m_inkUsageTest && m_inkUsageTest->IsRunning();
}

std::string ZentroProcessorFrame::GetInkUsageTestPath() const
{
    return m_inkUsageTest ? m_inkUsageTest->GetTestPath() : std::string();
}

// Before the first run there is no series and the result is null, just as IsInkUsageTestActive()
// then gives false and GetInkUsageTestPath() an empty string.
std::shared_ptr<InkUsageDetail> ZentroProcessorFrame::TakeInkUsageRow()
{
    return m_inkUsageTest ? m_inkUsageTest->TakeRowForJob() : nullptr;
}

} // namespace Velbrook
