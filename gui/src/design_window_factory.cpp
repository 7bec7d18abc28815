// The design window's factory, standing in until the design window exists:
// a plain frame titled as asked, which shows no image and refuses designs
// and run requests.

#include "gui/design_window_factory.h"

#include <wx/frame.h>
#include <wx/intl.h>

namespace Velbrook {

namespace {

class PlaceholderFrame final : public wxFrame, public DesignWindow {
public:
    PlaceholderFrame(wxWindowID id, const wxString& title)
        : wxFrame(nullptr, id, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE)
    {
    }
    wxFrame* GetFrame() override { return this; }
    bool HasImage() const override { return false; }
    std::string GetDesignPath() const override { return m_designPath; }
    void SetDesignPath(const std::string& path) override { m_designPath = path; }
    bool SaveDesign() override { return false; }
    bool LoadDesign(const std::string&, bool, std::string& error) override
    {
        error = _("Designs cannot be opened yet.").utf8_string();
        return false;
    }
    bool OpenFile(const std::string&) override { return false; }
    RunRequestResult SubmitRunRequest(const std::string&, const std::string&, std::string& error) override
    {
        error = _("Printing is not available yet.").utf8_string();
        return RunRequestResult::Failed;
    }
    void ShowQueueWindow() override {}
    bool HasQueueWindow() const override { return false; }

private:
    std::string m_designPath;
};

} // namespace

DesignWindow* CreateDesignWindow(wxWindowID id, const wxString& title)
{
    return new PlaceholderFrame(id, title);
}

} // namespace Velbrook
