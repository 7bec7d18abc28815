// The about box as a real dialog: the version line, and the collapsed list
// of the linked libraries that expands to rows of three links.

#include <set>

#include <gtest/gtest.h>
#include <wx/collpane.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/icon.h>
#include <wx/stattext.h>

#include "gui/app/about_box.h"
#include "gui_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace about_box_test {

using namespace Velbrook;

namespace {

void Collect(wxWindow* window, std::vector<wxWindow*>& out)
{
    for (wxWindow* child : window->GetChildren()) {
        out.push_back(child);
        Collect(child, out);
    }
}

} // namespace

TEST(AboutBox, ShowsTheVersionAndExpandsToRowsOfLibraryLinks)
{
    REQUIRE_GUI_TOOLKIT();
    wxDialog* box = CreateAboutBox(nullptr);
    box->Show();
    GuiTest::Pump(200);

    std::vector<wxWindow*> windows;
    Collect(box, windows);
    bool versionShown = false;
    for (wxWindow* w : windows)
        if (auto* text = dynamic_cast<wxStaticText*>(w))
            versionShown |= text->GetLabel().utf8_string().find("5.2.3  (14541)") != std::string::npos;
    EXPECT_TRUE(versionShown);

    auto* pane = dynamic_cast<wxCollapsiblePane*>(box->FindWindow("collapsiblePane"));
    ASSERT_NE(nullptr, pane);
    EXPECT_TRUE(pane->IsCollapsed());
    pane->Expand();
    box->Fit();
    box->Layout();
    GuiTest::Pump(200);
    EXPECT_FALSE(pane->IsCollapsed());

    std::vector<wxHyperlinkCtrl*> links;
    for (wxWindow* child : pane->GetPane()->GetChildren())
        if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(child))
            links.push_back(link);
    const auto& libraries = AboutLibraries();
    ASSERT_EQ(libraries.size(), links.size());
    std::set<int> rows;
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(libraries[i].first, links[i]->GetLabel().utf8_string());
        EXPECT_EQ(libraries[i].second, links[i]->GetURL().utf8_string());
        EXPECT_EQ("hyperlink", links[i]->GetName().utf8_string());
        EXPECT_TRUE(links[i]->IsShownOnScreen()) << libraries[i].first;
        rows.insert(links[i]->GetPosition().y);
        // Three links to a row, filled row by row.
        if (i % 3) {
            EXPECT_EQ(links[i - 1]->GetPosition().y, links[i]->GetPosition().y) << libraries[i].first;
        } else if (i) {
            EXPECT_GT(links[i]->GetPosition().y, links[i - 1]->GetPosition().y) << libraries[i].first;
        }
    }
    EXPECT_EQ((links.size() + 2) / 3, rows.size());
    GuiTest::Screenshot("tintora_about_box");
    box->Destroy();
    GuiTest::Pump(50);
}

} // namespace about_box_test
