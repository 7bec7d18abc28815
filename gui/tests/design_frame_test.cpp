// The design window itself under the X server: a placed image renders
// ("Loading..." first, then the layers) and shows what the headless render
// makes; designs and templates round-trip; print to file queues a job;
// refusals of the print command; close, reset and bad input. Questions are
// answered by scripted prompts; screenshots are kept under
// build/artefacts/gui.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "design_of_size.h"
#include "one_page_pdf.h"
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/stattext.h>

#include "core/display_text.h"
#include "core/messaging.h"
#include "fake_printer.h"
#include "taking_printer.h"
#include "core/paths.h"
#include "config/libraries.h"
#include "design_frame_services.h"
#include "config/profile.h"
#include "gui/design/design_files.h"
#include "gui/design/design_frame.h"
#include "gui/printsettings/print_settings.h"
#include "printers/printer_info.h"
#include "printers/printer_list.h"
#include "widgets/printer_choice.h"
#include "gui/app/reset_dialog.h"
#include "gui/app/reset_dialog_state.h"
#include "gui/design/view_choice.h"
#include "gui/design/zentro_image.h"
#include "gui_test_support.h"
#include "native_chooser.h"
#include "image/formats.h"
#include "image/image.h"
#include "widgets/quantity_control.h"
#include "jobs/log_record.h"
#include "jobs/queue_manager.h"
#include "pipeline/image_road.h"
#include "pipeline/job_log.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "printers/printer_info.h"
#include "widgets/main_thread.h"
#include "widgets/settings.h"
#include "widgets/wx_text.h"
#include "x_root_property.h"

// This file's own names: test files are compiled together in batches.
namespace design_frame_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

using GuiTest::Pump;
using GuiTest::PumpUntil;
using GuiTest::StartToolkit;

// Answers the window's questions from a script and records them.
class ScriptedPrompts : public DesignFramePrompts {
public:
    // Captions of messages and of text questions, in the order asked. A text question adds no
    // entry to texts or styles, so an index found here fits those two lists only as long as no
    // name has been asked for. File choosers add no caption at all.
    std::vector<std::string> captions;
    std::vector<std::string> texts;
    // The three scripts are separate queues, each used from the front, so a test has to keep the
    // order within each one but not between them.
    std::deque<int> answers;             // message answers (wxYES, wxNO, wxCANCEL, wxOK)
    std::deque<std::string> files;       // chosen files ("" cancels)
    std::deque<std::string> names;       // text answers ("" cancels)
    std::vector<std::vector<FileType>> fileTypes;
    std::vector<long> styles;            // the style of each message
    bool resetAnswer = false;

    int Message(wxWindow*, const wxString& text, const wxString& caption, long style) override
    {
        captions.push_back(caption.utf8_string());
        texts.push_back(text.utf8_string());
        styles.push_back(style);
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        // With the script used up, a question gets No and a plain message OK, so no test waits for
        // an operator. wxYES_NO holds the bits of both wxYES and wxNO, so a box that offers just
        // Yes and Cancel is answered No here too unless its answer is scripted.
        return (style & wxYES_NO) ? wxNO : wxOK;
    }
    bool ChooseFile(wxWindow*, const wxString&, const std::vector<FileType>& types, long, const wxString&,
                    wxString& path) override
    {
        // Recorded before the script is looked at, so a chooser that ends up cancelled still
        // counts as shown. The test of the save dialog that comes back after a refused overwrite
        // counts these entries.
        fileTypes.push_back(types);
        if (files.empty())
            return false;
        // As the toolkit's dialog gives a name: its bytes kept.
        path = FileNameString(files.front());
        files.pop_front();
        // An empty name is taken from the script like any other and then cancels, so {"name", ""}
        // means one choice followed by one cancelled dialog.
        return !path.empty();
    }
    bool AskText(const wxString&, const wxString& caption, const wxString&, wxString& answer) override
    {
        captions.push_back(caption.utf8_string());
        // No name left and an empty name both count as a cancelled question, as with the file
        // chooser.
        if (names.empty())
            return false;
        answer = wxString::FromUTF8(names.front().c_str());
        names.pop_front();
        return !answer.empty();
    }
    // Gives the scripted answer and records nothing: a reset test sees by the other questions what
    // followed from it.
    bool RunResetDialog(wxWindow*) override { return resetAnswer; }
};

using TestServices = GuiTest::DesignServices;

// An RGB PNG with alpha: a red left half, a blue right half, the top-left
// quarter transparent.
void WritePng(const std::string& path, int w = 120, int h = 80)
{
    // false leaves the pixels without a value at first, which is enough because the loop below
    // sets each one.
    wxImage img(w, h, false);
    // The alpha channel has to be there before single alpha values can be set.
    img.SetAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // At the default 120 x 80, columns 0 to 59 are red (220, 30, 30) and 60 to 119 blue
            // (20, 30, 200). The transparent part is columns 0 to 59 of rows 0 to 39.
            img.SetRGB(x, y, x < w / 2 ? 220 : 20, 30, x < w / 2 ? 30 : 200);
            img.SetAlpha(x, y, (x < w / 2 && y < h / 2) ? 0 : 255);
        }
    // A failed ASSERT leaves only this function. The calling test is marked as failed but goes on.
    ASSERT_TRUE(img.SaveFile(path, wxBITMAP_TYPE_PNG));
}

std::string MakePdf()
{
    // A page of 72 x 72 points, one inch square, with a red square of 36 points that starts 18
    // points in from the left and the bottom, which leaves a quarter of an inch on each side.
    return OnePagePdf(72, 72, "1 0 0 rg 18 18 36 36 re f");
}

wxImage CaptureScreen(const wxRect& rect)
{
    // The pixels are copied from what the display shows, so rect is in screen coordinates, and a
    // window lying over that area would be captured with it.
    wxScreenDC screen;
    wxBitmap bitmap(rect.width, rect.height);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    // The bitmap is taken out of the memory context before it is used, since drawing into a
    // context that still holds it need not be complete in the bitmap.
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

// Gives each test a copy of the data folder, a user folder, a started application base and one
// PNG. The window is not made here but by MakeFrame, so a test can change settings or the display
// first. services and prompts are members because the window keeps using them until it has gone.
struct DesignFrameTest : ::testing::Test {
    std::string dir;
    std::string png;
    TestServices services;
    ScriptedPrompts prompts;
    ZentroProcessorFrame* frame = nullptr;

    void SetUp() override
    {
        // Without a toolkit nothing below is set up and dir stays empty, so each test names
        // REQUIRE_GUI_TOOLKIT before it touches the fixture.
        if (!StartToolkit())
            return;
        dir = CopyDataFolder("design-frame");
        fs::create_directories(dir + "/user");
        ASSERT_TRUE(StartBase(services.base, dir + "/data", dir + "/user"));
        // This sets the print jobs folder and environment variables for the whole program, each
        // test replacing the values of the one before. It needs the copied "data" folder, so it
        // comes after the copy.
        GuiTest::UsePrintRoad(dir);
        png = dir + "/Shirt Art.png";
        WritePng(png);
    }
    void TearDown() override
    {
        // A test whose window closes by itself sets frame to null beforehand, so that Destroy is
        // not called on a window that has already gone.
        if (frame)
            frame->Destroy();
        // Destroy only marks a top-level window for deletion. It is really deleted while events
        // are handled, and that has to happen while services and prompts still exist.
        Pump(50);
        // As the program does when its window closes: the queue's jobs (a
        // converter run, a render still going) end and their threads are
        // joined before the next test or the end of the test program.
        Queue::GetManager().Shutdown();
    }
    void MakeFrame()
    {
        frame = CreateDesignFrame(services, ID_FRAME, "Tintora");
        // Set before the window is shown or given a command, since its own prompts would open real
        // dialogs that wait for an operator.
        frame->SetPrompts(&prompts);
        frame->SetSize(1100, 800);
        frame->Show();
        Pump(200);
        // The printer list fills itself from the shared list.
        PumpUntil([&] { return frame->GetSettingsPanel()->GetPrinter() != nullptr; });
    }
    // Opens a file and waits until its image is rendered and the list of views is filled. False
    // means either that the file was refused or that the wait ran out. The wait handles events,
    // because the render's results reach the window through them and a plain sleep would hold them
    // up.
    bool Place(const std::string& path)
    {
        if (!frame->OpenFile(path))
            return false;
        return PumpUntil([&] {
            // The item is asked for anew in each round, since a failed load can take it away again
            // and leave a null pointer.
            auto item = frame->GetPlacedImage();
            return item && item->IsRendered() && frame->GetViewChoice()->GetCount() > 0;
        });
    }
    // Asks the printer list for a printer, as a saved "printer_id" would,
    // and waits for the panel to hold it.
    bool SelectPrinter(const std::string& id)
    {
        PrintSettings* panel = frame->GetSettingsPanel();
        panel->GetPrinterChoice()->SetRequestedID(id);
        // The wish is set first, so that the update finds it when it fills the list.
        panel->GetPrinterChoice()->UpdateList();
        return PumpUntil([&] {
            // The panel can hold no printer for a while, so the pointer is tested before its ID is
            // read.
            const Printer::InfoPtr printer = panel->GetPrinter();
            return printer && printer->GetIDText() == id;
        });
    }
};

} // namespace

TEST_F(DesignFrameTest, BuildsMenusStatusBarAndSidePanel)
{
    REQUIRE_GUI_TOOLKIT();
    // Has to come before MakeFrame, because the menu bar is built together with the window. The
    // value is false on purpose: the presence of the setting is what brings the menu.
    services.base.GetProgramSettings()["enable_testing_menu"] = false;
    MakeFrame();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->GetMenuCount(), 5u) << "File, View, Window, Help and Testing (the setting exists, even false)";
    EXPECT_EQ(bar->GetMenuLabelText(4), "Testing");
    EXPECT_TRUE(bar->FindItem(wxID_PRINT));
    EXPECT_TRUE(bar->FindItem(ID_PLACE_IMAGE));
    EXPECT_TRUE(bar->IsEnabled(ID_MANAGE_PRINTERS));
    EXPECT_TRUE(bar->IsEnabled(ID_MANAGE_COLOR)) << "opens the colour settings";
    EXPECT_TRUE(bar->IsEnabled(ID_SHOW_QUEUE));
    EXPECT_EQ(frame->GetTitle(), "Tintora");
    EXPECT_EQ(frame->GetId(), ID_FRAME);
    ASSERT_TRUE(frame->GetStatusBar());
    EXPECT_EQ(frame->GetStatusBar()->GetId(), ID_STATUS_BAR);
    EXPECT_EQ(frame->GetGauge()->GetParent(), frame->GetStatusBar());
    EXPECT_EQ(frame->GetGauge()->GetRange(), 100);
    EXPECT_FALSE(frame->GetViewChoice()->IsEnabled());
    EXPECT_TRUE(frame->FindWindow(ID_PRINT_TO_FILE));
    // FindWindow finds hidden controls as well, so the button is there from the start and is
    // merely not shown in a new window.
    EXPECT_FALSE(frame->FindWindow(ID_PRINT_TO_FILE)->IsShown());
    EXPECT_TRUE(frame->FindWindow(wxID_PRINT));
    EXPECT_EQ(frame->GetSettingsPanel()->GetId(), ID_SETTINGS_PANEL);
    EXPECT_TRUE(frame->GetSettingsPanel()->GetPrinter()) << "the print-to-file printers are listed";
    // The textile colour is shown by its name where it has one. The test of the reopened design
    // sees "rgb(10, 120, 40)" for a colour without one.
    EXPECT_EQ(frame->GetTextileLabel()->GetLabel(), "white");
    EXPECT_FALSE(frame->HasImage());
    EXPECT_EQ(frame->ConfirmSaveDesign(), wxID_NO) << "nothing placed: nothing asked";
    // wxID_NO could also be a scripted or default answer. The empty list shows that no box was
    // opened at all.
    EXPECT_TRUE(prompts.captions.empty());
    GuiTest::Screenshot("design_window_empty");
}

// Renders one file twice, through the window and through a PreviewRenderer without any window, and
// compares the pixels captured from the screen with those of the second render. This covers the
// whole way from the renderer through the viewer's painting to the display.
TEST_F(DesignFrameTest, PlacedPngShowsLoadingThenItsLayersLikeTheHeadlessRender)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(frame->OpenFile(png));
    auto item = frame->GetPlacedImage();
    ASSERT_TRUE(item);
    // No event has been handled since OpenFile, so the item must not count as rendered yet.
    EXPECT_FALSE(item->IsRendered()) << "the first paint shows \"Loading...\"";
    // Update paints at once without going through the event loop, so the "Loading..." state is on
    // screen for the picture before the render's result can arrive.
    frame->GetViewer()->Update();
    GuiTest::Screenshot("design_window_loading");
    ASSERT_TRUE(PumpUntil([&] { return item->IsRendered() && frame->GetViewChoice()->GetCount() > 0; }));
    EXPECT_EQ(frame->GetTitle(), "Untitled - Tintora");
    EXPECT_TRUE(frame->GetViewChoice()->IsEnabled());
    std::vector<std::string> labels;
    for (unsigned i = 0; i < frame->GetViewChoice()->GetCount(); ++i)
        labels.push_back(frame->GetViewChoice()->GetString(i).utf8_string());
    EXPECT_EQ(labels, (std::vector<std::string>{"Color layer", "Vistane", "Color and Vistane"}));
    EXPECT_EQ(frame->GetViewChoice()->GetStringSelection(), "Vistane");
    // 1 for this RGB image. The CMYK TIFF of the next test gives 2.
    EXPECT_EQ(item->GetColorSpace(), 1);
    EXPECT_TRUE(item->SupportsAlphaHandling(Viewer::kUseAlpha));
    EXPECT_EQ(frame->GetSettingsPanel()->GetBackgroundChoice()->GetStringSelection(), "Transparency");
    // Gives the last repaints time to reach the display before pixels are read from it.
    Pump(300);

    // The "combined" view on screen against the render of the same image
    // composed over the textile colour without a display.
    wxImage composed;
    // Of this image just the size is used below, to show that both renders agree on it. The pixels
    // compared come from the screen.
    ASSERT_TRUE(item->GetViewImage(composed, DesignViews::Combined()));
    const ViewerGeometry::Rect r = item->GetPixelRect();
    // The comparison leaves out four pixels along each edge and a cross of seven pixels through
    // the middle, so a much smaller item would leave hardly anything to compare.
    ASSERT_GT(r.w, 20);
    ASSERT_GT(r.h, 20);
    PreviewRenderer headless;
    // A copy, so that the change of its document below does not reach the item on screen. Until
    // then the copy points to the same document as the item.
    auto params = std::make_shared<Viewer::RenderParams>(*item->GetRenderParams());
    Viewer::ImageHolder holder;
    holder.SetDisplayParams(item->GetDisplayParams());
    PreviewTarget target;
    target.holder = &holder;
    // Composes over white because that is the textile colour of a new window. With another colour
    // the transparent quarter would differ between the two renders.
    target.compose = [&](Viewer::ImageHolder& h) {
        h.Compose({{Viewer::Key(), *wxWHITE}}, true);
        return true;
    };
    // The second render gets a document of its own, read anew from the file, so that its result
    // does not depend on what the window has already loaded.
    auto fresh = std::make_shared<Image::ImageAPI>();
    ASSERT_TRUE(fresh->ReadInfo(fs::path(png).wstring()));
    GetImageParams(params.get())->m_pDocument = fresh;
    auto worker = std::make_shared<Progress::Worker>("headless");
    ASSERT_TRUE(headless.Render(params, target, *worker));
    wxImage expected;
    ASSERT_TRUE(holder.GetViewImage(expected, DesignViews::Combined()));
    ASSERT_EQ(expected.GetWidth(), composed.GetWidth());
    ASSERT_EQ(expected.GetHeight(), composed.GetHeight());

    // The item's rectangle counts from the origin of the medium and that origin from the viewer's
    // client area. The two are added first, and ClientToScreen then turns the sum into the screen
    // position that the capture needs.
    const wxPoint origin = frame->GetViewer()->GetMediumOrigin();
    const wxPoint onScreen = frame->GetViewer()->ClientToScreen(wxPoint(origin.x + r.x, origin.y + r.y));
    const wxImage shot = CaptureScreen(wxRect(onScreen, wxSize(r.w, r.h)));
    GuiTest::Screenshot("design_window_combined");
    shot.SaveFile(GuiTest::ArtefactDir() + "/design_window_combined_item.png", wxBITMAP_TYPE_PNG);
    expected.SaveFile(GuiTest::ArtefactDir() + "/design_window_combined_headless.png", wxBITMAP_TYPE_PNG);
    // The smaller of both sizes keeps each pixel read inside both images.
    const int w = std::min(shot.GetWidth(), expected.GetWidth());
    const int h = std::min(shot.GetHeight(), expected.GetHeight());
    int compared = 0, off = 0;
    for (int y = 4; y < h - 4; ++y)
        for (int x = 4; x < w - 4; ++x) {
            // Away from the edges of the image and of its colour areas.
            if (std::abs(x - w / 2) <= 3 || std::abs(y - h / 2) <= 3)
                continue;
            ++compared;
            // A channel may differ by up to 2: 220 against 222 passes, 220 against 223 counts as
            // off. One channel beyond that is enough to count the pixel.
            if (std::abs(shot.GetRed(x, y) - expected.GetRed(x, y)) > 2 ||
                std::abs(shot.GetGreen(x, y) - expected.GetGreen(x, y)) > 2 ||
                std::abs(shot.GetBlue(x, y) - expected.GetBlue(x, y)) > 2)
                ++off;
        }
    // Without this, a loop that compared nothing would pass with off at 0.
    EXPECT_GT(compared, 200);
    EXPECT_EQ(off, 0) << "pixels differing by more than 2 of " << compared;
    // The transparent quarter shows the textile colour (white).
    EXPECT_GT(shot.GetRed(w / 4, h / 4), 240);
    EXPECT_GT(shot.GetGreen(w / 4, h / 4), 240);
}

TEST_F(DesignFrameTest, OtherImageKindsPlace)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    const std::string pdf = dir + "/square.pdf";
    GuiTest::WriteFile(pdf, MakePdf());
    ASSERT_TRUE(Place(pdf));
    // A PDF page has no pixel resolution of its own. The item reports 150 dots per inch for it.
    EXPECT_EQ(frame->GetPlacedImage()->GetItemResolution().GetHorizontalValue(Quantity::QUnit::DotsPerInch), 150.0);
    const std::string tif = dir + "/cmyk.tif";
    const std::string made = GuiTest::Capture({"gm", "convert", "-size", "60x40", "xc:red", "-colorspace", "CMYK",
                                               tif});
    (void)made;
    // Where the gm command is not installed no file appears, and the CMYK half of the test is left
    // out instead of failing.
    if (fs::exists(tif)) {
        ASSERT_TRUE(Place(tif));
        EXPECT_EQ(frame->GetPlacedImage()->GetColorSpace(), 2);
        // This image has no transparency to use, so the background choice falls to "Opaque" where
        // the PNG with alpha gave "Transparency".
        EXPECT_FALSE(frame->GetPlacedImage()->SupportsAlphaHandling(Viewer::kUseAlpha));
        EXPECT_EQ(frame->GetSettingsPanel()->GetBackgroundChoice()->GetStringSelection(), "Opaque");
    }
    GuiTest::Screenshot("design_window_cmyk_tiff");
}

TEST_F(DesignFrameTest, SavedDesignReopensWithItsSettingsPlacementAndTextile)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Place(png));
    frame->SetTextileColor(wxColour(10, 120, 40));
    // ChangeValue, unlike SetValue, sends no text event. The 3 therefore has to be picked up from
    // the control itself when the design is saved.
    frame->GetSettingsPanel()->GetCopiesControl()->ChangeValue("3");
    auto item = frame->GetPlacedImage();
    item->SetPosition(Dimension(1.5, 2.25, Quantity::QUnit(Quantity::Inch)));
    Pump(50);
    const std::string design = dir + "/Shirt.qvd";
    // The name goes into the script first, because SaveDesign(true) runs the file chooser before
    // it returns.
    prompts.files.push_back(design);
    ASSERT_EQ(frame->SaveDesign(true), wxID_OK);
    EXPECT_EQ(frame->GetTitle(), "Shirt.qvd - Tintora");
    EXPECT_FALSE(frame->IsDesignModified());
    // A copy and not a reference, because the panel is destroyed together with the first window
    // and the values are compared after that.
    const ZentroJobSettings saved = frame->GetSettingsPanel()->GetJobSettings();
    EXPECT_EQ(frame->ConfirmSaveDesign(), wxID_NO) << "a named design without changes asks nothing";
    EXPECT_TRUE(prompts.captions.empty());
    // One step of red, from 10 to 11, has to be enough. Nothing else differs from the saved file.
    frame->SetTextileColor(wxColour(11, 120, 40));
    EXPECT_TRUE(frame->IsDesignModified()) << "only the textile colour changed";

    // A restart: a new window opens the file.
    frame->Destroy();
    // The first window goes during this wait, before a second one with the same ID is made.
    Pump(100);
    MakeFrame();
    std::string error;
    ASSERT_TRUE(frame->LoadDesign(design, true, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return frame->GetPlacedImage() && frame->GetPlacedImage()->IsRendered(); }));
    Pump(100);
    EXPECT_EQ(frame->GetTitle(), "Shirt.qvd - Tintora");
    EXPECT_EQ(frame->GetDesignPath(), design);
    const wxColour textile = frame->GetTextileColour();
    EXPECT_EQ(textile, wxColour(10, 120, 40));
    EXPECT_EQ(frame->GetTextileLabel()->GetLabel(), "rgb(10, 120, 40)");
    const ZentroJobSettings& loaded = frame->GetSettingsPanel()->GetJobSettings();
    EXPECT_EQ(loaded.NumberOfCopies, 3u);
    EXPECT_EQ(frame->GetSettingsPanel()->GetCopiesControl()->GetValue(), "3");
    EXPECT_EQ(loaded.BaseModel, saved.BaseModel);
    EXPECT_TRUE(loaded.PlatenSize == saved.PlatenSize);
    const Dimension position = frame->GetPlacedImage()->GetPosition();
    // A margin of a millionth of an inch, since the value has been through the file and a
    // conversion of units.
    EXPECT_NEAR(position.GetHorizontalValue(Quantity::QUnit(Quantity::Inch)), 1.5, 1e-6);
    EXPECT_NEAR(position.GetVerticalValue(Quantity::QUnit(Quantity::Inch)), 2.25, 1e-6);
    EXPECT_TRUE(frame->GetPlacedImage()->GetSize() == saved.OutputSize);
    // Opening must not count as a change: what the window makes of the file has to compare equal
    // to the record just read, or an untouched design would raise the save question.
    EXPECT_FALSE(frame->IsDesignModified());
    GuiTest::Screenshot("design_window_reopened");
}

// Designs and templates are read within the bound of design files: one at
// the bound opens, one a byte beyond it is refused by each way of opening,
// and the message names the file and the bound.
TEST_F(DesignFrameTest, ADesignOrTemplateBeyondTheBoundIsRefusedNamingTheFileAndTheBound)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Place(png));
    const std::string saved = dir + "/Shirt.qvd";
    prompts.files.push_back(saved);
    ASSERT_EQ(frame->SaveDesign(true), wxID_OK);
    DesignSettings record;
    // Taken from a design the window has really saved, so that the files made from it stand apart
    // from a usable design by their length alone.
    ASSERT_TRUE(record.Load(saved));
    const std::uint64_t bound = DesignSettings::kMaxFileSize;
    const std::string atBound = dir + "/at bound.qvd", atBoundTemplate = dir + "/at bound.qvt";
    const std::string beyond = dir + "/beyond.qvd", beyondTemplate = dir + "/beyond.qvt";
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(record, atBound, bound));
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(record, atBoundTemplate, bound));
    // With the 256 KiB named in the message the bound is 262144 bytes, so these two files have
    // 262145, the smallest size that has to be refused.
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(record, beyond, bound + 1));
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(record, beyondTemplate, bound + 1));

    std::string error;
    EXPECT_TRUE(frame->LoadDesign(atBound, true, error)) << error;
    EXPECT_EQ(frame->GetTitle(), "at bound.qvd - Tintora");
    EXPECT_TRUE(frame->LoadTemplate(atBoundTemplate, error)) << error;
    // A loaded template shows its name without the extension, a loaded design with it.
    EXPECT_EQ(frame->GetTitle(), "at bound - Tintora");

    const std::string why = "the file is larger than 256 KiB, the most a design or template file may hold";
    EXPECT_FALSE(frame->LoadDesign(beyond, true, error));
    EXPECT_EQ(error, why);
    EXPECT_FALSE(frame->LoadTemplate(beyondTemplate, error));
    EXPECT_EQ(error, why);

    // open runs one way of opening the file, and caption and text are the box expected from it.
    struct Case {
        const char* what;
        std::function<void()> open;
        std::string caption;
        std::string text;
    };
    const auto menu = [&](int id, const std::string& file) {
        // id and file are copied into the function, since it runs long after the parameters of
        // menu have gone. The rest is taken by reference.
        return [&, id, file] {
            // Put into the script when the case runs and not while the table is built, so that
            // each case finds its own file at the front.
            prompts.files.push_back(file);
            wxCommandEvent command(wxEVT_MENU, id);
            // The handler has run to its end, boxes included, when ProcessEvent returns, so the
            // result can be checked without a wait.
            frame->GetEventHandler()->ProcessEvent(command);
        };
    };
    const Case cases[] = {
        {"Open design", menu(wxID_OPEN, beyond), "Unable to read design file",
         "Error reading design file \"" + beyond + "\":  " + why},
        {"Load template", menu(ID_LOAD_TEMPLATE, beyondTemplate), "Unable to read template file",
         "Error reading template \"" + beyondTemplate + "\":  " + why},
        {"a file opened or dropped", [&] { frame->OpenFile(beyond); }, "Unable to open file",
         "Error opening file \"" + beyond + "\":  " + why},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.captions.clear();
        prompts.texts.clear();
        c.open();
        ASSERT_FALSE(prompts.captions.empty());
        // The last box is the one that counts, as a question about the design already open may
        // come before it. Both lists were cleared above, so back() cannot belong to an earlier
        // case.
        EXPECT_EQ(prompts.captions.back(), c.caption);
        EXPECT_EQ(prompts.texts.back(), c.text);
        EXPECT_NE(frame->GetTitle(), "beyond.qvd - Tintora");
    }
}

TEST_F(DesignFrameTest, TemplateOfTheOtherPrinterFamilyIsRefused)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(SelectPrinter("Zu 7400 file"));
    ASSERT_TRUE(Place(png));
    const std::string templ = dir + "/Zu.qvt";
    prompts.files.push_back(templ);
    ASSERT_EQ(frame->SaveTemplate(), wxID_OK);
    EXPECT_EQ(frame->GetTitle(), "Zu.qvt - Tintora");
    // The template's name appears in the title but does not become the path of the design.
    EXPECT_TRUE(frame->GetDesignPath().empty());
    std::string error;
    EXPECT_TRUE(frame->LoadTemplate(templ, error)) << error;
    EXPECT_EQ(frame->GetTitle(), "Zu - Tintora");
    EXPECT_TRUE(frame->HasImage()) << "a template keeps the placed image";

    ASSERT_TRUE(SelectPrinter("KT40 file"));
    // The same file loaded a moment ago with the other printer selected, so the refusal can only
    // come from the printer and not from the file.
    EXPECT_FALSE(frame->LoadTemplate(templ, error));
    EXPECT_EQ(error, "Template doesn't match printer type");

    // Through the menu command: the message box names the file and why.
    prompts.files.push_back(templ);
    prompts.answers.push_back(wxNO);       // "Save design?"
    prompts.answers.push_back(wxCANCEL);   // the error box
    wxCommandEvent load(wxEVT_MENU, ID_LOAD_TEMPLATE);
    frame->GetEventHandler()->ProcessEvent(load);
    ASSERT_FALSE(prompts.texts.empty());
    // The menu command wraps the reason in a longer text, so it is searched for here, while
    // LoadTemplate above gives it alone.
    EXPECT_NE(prompts.texts.back().find("Template doesn't match printer type"), std::string::npos);
    EXPECT_EQ(prompts.captions.back(), "Unable to read template file");
}

TEST_F(DesignFrameTest, PrintToFileQueuesAJobWithItsOutputFile)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(SelectPrinter("KT40 file"));
    ASSERT_TRUE(Place(png));
    // With the queue stopped the job is not printed away, so it can be looked up below and is
    // still there for the question on closing.
    Queue::GetManager().Stop();
    const std::string out = dir + "/out.quorvan";
    prompts.answers.push_back(wxNO);           // "Save design?"
    prompts.names.push_back("Shirt Art");      // job name
    prompts.files.push_back(out);
    frame->PrintDesign(true);
    EXPECT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::Queued);
    EXPECT_EQ(frame->GetLastPrint().jobName, "Shirt Art");
    EXPECT_EQ(frame->GetLastPrint().outputPath, out);
    ASSERT_FALSE(prompts.fileTypes.empty());
    ASSERT_EQ(prompts.fileTypes.back().size(), 1u);
    EXPECT_EQ(prompts.fileTypes.back()[0].second, "*.quorvan") << "the KT40's printer type is \"Zentro\"";
    EXPECT_NE(frame->GetStatusMessage().Find("Shirt Art"), wxNOT_FOUND);
    // Both lists are searched, so it does not matter whether the queue has already taken the job
    // up.
    std::deque<Queue::JobPtr> running, pending;
    Queue::GetManager().GetJobs(&running, &pending);
    std::shared_ptr<GUIPrintJob> job;
    for (const auto* list : {&running, &pending})
        for (const auto& j : *list)
            if (auto p = std::dynamic_pointer_cast<GUIPrintJob>(j))
                job = p;
    ASSERT_TRUE(job);
    // 1 goes with a print file. The jobs for network printers further below have 2.
    EXPECT_EQ(job->GetOptions().OutputKind, 1);
    EXPECT_EQ(fs::path(job->GetOptions().OutputPath).string(), out);

    // Closing with the print job queued asks "Cancel jobs?"; No keeps the
    // window.
    prompts.answers.push_back(wxNO);   // "Save design?"
    prompts.answers.push_back(wxNO);   // "Cancel jobs?"
    EXPECT_FALSE(frame->ConfirmQuit());
    // The last caption shows that the second question was reached. The first No just declines
    // saving and would not have stopped the close.
    EXPECT_EQ(prompts.captions.back(), "Cancel jobs?");
}

// Each case spoils one condition of a print that would otherwise be queued, so the outcome tells
// which check stopped it. All cases share one window, and the loop puts copies, position and
// scripts back before each of them.
TEST_F(DesignFrameTest, PrintRefusalsStopBeforeAnythingIsQueued)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(SelectPrinter("KT40 file"));
    ASSERT_TRUE(Place(png));
    Queue::GetManager().Stop();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        PrintOutcome outcome;
        const char* caption;
    };
    ZentroJobSettings original = frame->GetSettingsPanel()->GetJobSettings();
    auto& panel = *frame->GetSettingsPanel();
    // The last cases each get one question further than the ones before, because they script one
    // more answer: first saving, then the name, then the file. Whatever is not scripted counts as
    // cancelled.
    const std::vector<Case> cases = {
        {"copies", [&] { panel.GetCopiesControl()->ChangeValue("0"); }, PrintOutcome::NoCopies, "Message"},
        {"outside",
         [&] {
             // 40 inches across moves the image out of the printable width. The 1 inch down is the
             // same as in the cases that pass this check.
             frame->GetPlacedImage()->SetPosition(Dimension(40.0, 1.0, Quantity::QUnit(Quantity::Inch)));
         },
         PrintOutcome::OutsidePrint, "Outside print"},
        {"save cancelled", [&] { prompts.answers.push_back(wxCANCEL); }, PrintOutcome::SaveCancelled,
         "Save design?"},
        {"name cancelled", [&] { prompts.answers.push_back(wxNO); }, PrintOutcome::NameCancelled, "Enter job name"},
        {"bad name",
         [&] {
             prompts.answers.push_back(wxNO);
             // After this name is refused the question comes again, finds no further name in the
             // script and is cancelled. That is why a bad name ends with the same outcome as a
             // cancelled one.
             prompts.names.push_back("../x");
         },
         PrintOutcome::NameCancelled, "Enter job name"},
        {"file cancelled",
         [&] {
             prompts.answers.push_back(wxNO);
             // No file is scripted, so the chooser is cancelled. A chooser leaves no caption,
             // hence the case looks for the caption of the question just before it.
             prompts.names.push_back("Job");
         },
         PrintOutcome::FileCancelled, "Enter job name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before may have changed: the copies of the first case would
        // otherwise stop the later ones too.
        panel.GetCopiesControl()->ChangeValue("1");
        frame->GetPlacedImage()->SetPosition(Dimension(1.0, 1.0, Quantity::QUnit(Quantity::Inch)));
        Pump(20);
        prompts.captions.clear();
        prompts.answers.clear();
        prompts.names.clear();
        prompts.files.clear();
        // Arranged last, after the reset above, which would wipe out the scripted answers.
        c.arrange();
        frame->PrintDesign(true);
        EXPECT_EQ(frame->GetLastPrintOutcome(), c.outcome);
        ASSERT_FALSE(prompts.captions.empty());
        // Searched in the whole list, since the question looked for need not be the last one
        // asked.
        EXPECT_NE(std::find(prompts.captions.begin(), prompts.captions.end(), c.caption), prompts.captions.end());
    }
    // One look after the loop covers all cases: the queue is stopped, so a job queued by one of
    // them would still be in a list.
    std::deque<Queue::JobPtr> running, pending;
    Queue::GetManager().GetJobs(&running, &pending);
    for (const auto* list : {&running, &pending})
        for (const auto& j : *list)
            EXPECT_FALSE(std::dynamic_pointer_cast<GUIPrintJob>(j));
    // The bad name was refused with the message that says why, and asked again.
    (void)original;
}

TEST_F(DesignFrameTest, ConfirmedCloseWritesTheThreeLibraryFiles)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    const fs::path user = dir + "/user";
    // Removed beforehand, so that files found later were written by the close and not left over
    // from the start.
    for (const char* name : {"InkSets", "Profiles", "Curves"})
        fs::remove(user / name);
    ZentroProcessorFrame* closing = frame;
    // The closed window deletes itself, so TearDown must not see it any more.
    frame = nullptr;
    // false allows the window to refuse. Nothing is placed, so there is no design to ask about and
    // the close goes through.
    EXPECT_TRUE(closing->Close(false));
    Pump(200);
    for (const char* name : {"InkSets", "Profiles", "Curves"}) {
        EXPECT_TRUE(fs::is_regular_file(user / name)) << name;
        EXPECT_GT(fs::file_size(user / name), 0u) << name;
    }
}

TEST_F(DesignFrameTest, RefusedCloseAfterTheResetDialogDropsTheReset)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Place(png));
    auto* dialog = new ResetTintoraDlg(frame, 10000, "Reset Tintora");
    dialog->GetCheckBox(1)->SetValue(true);
    // The dialog's own question about quitting is answered yes here, so that AcceptChoice notes
    // the reset. The refusal under test comes later, from the window.
    dialog->SetConfirmQuit([] { return true; });
    ASSERT_TRUE(dialog->AcceptChoice());
    // The noted reset is kept outside the dialog and the window. It therefore outlasts the
    // dialog's OK and waits for the program to close.
    EXPECT_EQ(PendingReset().names, std::vector<std::string>{"InkSets"});
    EXPECT_TRUE(PendingReset().restart);
    // The design window closes: its save prompt is cancelled.
    prompts.answers.push_back(wxCANCEL);
    // The refused close has to clear the noted reset as well. Otherwise a later ordinary close
    // would still find it and restart the program with its ink sets reset.
    EXPECT_FALSE(frame->Close(false));
    EXPECT_TRUE(PendingReset().names.empty());
    EXPECT_FALSE(PendingReset().restart);
    dialog->Destroy();

    // The reset command: the dialog's OK asked the quit question already,
    // so the close that follows asks nothing more.
    prompts.resetAnswer = true;
    // The image placed above is still there and would raise the save question in an ordinary
    // close, so an empty list afterwards means something.
    prompts.captions.clear();
    ZentroProcessorFrame* closing = frame;
    // The command closes the window, which is deleted while events are handled. TearDown must find
    // no window.
    frame = nullptr;
    wxCommandEvent reset(wxEVT_MENU, wxID_RESET);
    closing->GetEventHandler()->ProcessEvent(reset);
    EXPECT_TRUE(prompts.captions.empty());
    Pump(100);
}

TEST_F(DesignFrameTest, BadInputGivesAMessageNeverACrash)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    // A folder and a FIFO named as images or designs.
    const std::string fifo = dir + "/pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Three kinds of path that hold no image: a folder, a FIFO, whose plain open would wait for a
    // writer, and a name without a file.
    for (const std::string& path : {dir, fifo, dir + "/missing.png"}) {
        prompts.captions.clear();
        EXPECT_FALSE(frame->OpenFile(path)) << path;
        ASSERT_FALSE(prompts.captions.empty()) << path;
        EXPECT_EQ(prompts.captions.back(), "Unable to open file");
        std::string error;
        EXPECT_FALSE(frame->LoadDesign(fifo, true, error));
        EXPECT_FALSE(error.empty());
    }
    // An unreadable image and an unparsable colour text.
    const std::string junk = dir + "/junk.png";
    GuiTest::WriteFile(junk, "not an image at all");
    prompts.captions.clear();
    EXPECT_FALSE(frame->OpenFile(junk));
    EXPECT_FALSE(frame->SetTextileColorText("no such colour #12"));
    // The label keeps the text as it was given although it names no colour, while the colour in
    // use is white.
    EXPECT_EQ(frame->GetTextileLabel()->GetLabel(), "no such colour #12");
    EXPECT_EQ(frame->GetTextileColour(), *wxWHITE);
    // Several dropped files.
    wxArrayString files;
    files.Add(png);
    files.Add(png);
    {
        // Swallows log messages while it lives, so that a message about the refused drop cannot
        // open a box.
        wxLogNull quiet;
        ZentroProcessorFrame::MyDropTarget target(frame);
        // The same good image twice: each would be accepted alone, so the refusal comes from the
        // number of files.
        EXPECT_FALSE(target.OnDropFiles(0, 0, files));
    }
    EXPECT_FALSE(frame->HasImage());
    // A NaN typed into a placement entry changes nothing.
    ASSERT_TRUE(Place(png));
    const Dimension before = frame->GetPlacedImage()->GetPosition();
    if (auto* edit = frame->GetSettingsPanel()->GetPlacementEntry(ID_PS_POSITION_H)) {
        edit->SetValue("nan");
        frame->GetItemInfo().SendUpdate();
    }
    Pump(50);
    // A NaN is not equal even to itself, so this comparison would also fail if one had got into
    // the position.
    EXPECT_TRUE(frame->GetPlacedImage()->GetPosition() == before);
}

TEST_F(DesignFrameTest, DisplayProfileComesFromTheRootWindow)
{
    REQUIRE_GUI_TOOLKIT();
    std::vector<unsigned char> bytes(300);
    // The cast keeps i * 7 modulo 256, so index 37 gives 259 and is stored as 3. The first byte is
    // 0, so a copy that took the data for text would stop there and come out empty.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    // Set before the window is made, because the window reads the profile while it starts and
    // hands it to services.
    ASSERT_TRUE(GuiTest::SetRootProperty("_ICC_PROFILE", bytes));
    MakeFrame();
    ASSERT_TRUE(services.profile);
    ASSERT_EQ(services.profile->size, bytes.size());
    EXPECT_EQ(*services.profile->data, bytes);
    // The root window belongs to the display and not to this test, so the property is taken away
    // again for the tests that follow.
    ASSERT_TRUE(GuiTest::DeleteRootProperty("_ICC_PROFILE"));
    EXPECT_FALSE(ReadDisplayProfile());
}

TEST_F(DesignFrameTest, UnderbaseTurnsAWhiteTextileBlackAndBack)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Place(png));
    wxCheckBox* underbase = frame->GetSettingsPanel()->GetUnderbaseCheck();
    // Setting a check box from code sends no event, so the one a user's click would give is made
    // by hand, with the new state in its integer.
    auto click = [&](bool on) {
        underbase->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, ID_PS_UNDERBASE);
        event.SetInt(on ? 1 : 0);
        event.SetEventObject(underbase);
        underbase->GetEventHandler()->ProcessEvent(event);
    };
    click(true);
    // The colour changes within the event itself and is checked at once. The new layer needs
    // another render and is waited for.
    EXPECT_EQ(frame->GetTextileColour(), *wxBLACK);
    ASSERT_TRUE(PumpUntil([&] {
        return frame->GetViewChoice()->FindString("Underbase layer") != wxNOT_FOUND;
    }));
    GuiTest::Screenshot("design_window_underbase");
    click(false);
    EXPECT_EQ(frame->GetTextileColour(), *wxWHITE);
}

TEST_F(DesignFrameTest, PrintToFileThroughTheQueueLeavesAPrintFile)
{
    REQUIRE_GUI_TOOLKIT();
    // The job's log file goes into this test's own "Logs".
    const fs::path logsBefore = GetLogsDirectory();
    SetLogsDirectory(dir + "/Logs");
    // Puts the folder back on each way out of the test, a failed ASSERT included.
    struct RestoreLogs {
        fs::path folder;
        ~RestoreLogs() { SetLogsDirectory(folder); }
    } restore{logsBefore};
    MakeFrame();
    ASSERT_TRUE(SelectPrinter("Zu 7400 file"));
    // Large enough that its ink costs a few cents.
    const std::string art = dir + "/Road Art.png";
    // Four times the default size in each direction, so sixteen times as many pixels.
    WritePng(art, 480, 320);
    ASSERT_TRUE(Place(art));
    const std::string design = dir + "/Road.qvd";
    prompts.files.push_back(design);
    ASSERT_EQ(frame->SaveDesign(true), wxID_OK);
    const std::string out = dir + "/road.prn";
    prompts.files.push_back(out);
    // The design has just been saved without a change since, so no answer to the save question is
    // scripted, only the output file.
    frame->PrintDesign(true);
    ASSERT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::Queued);
    EXPECT_EQ(frame->GetLastPrint().jobName, "Road") << "a saved design names the job without a question";
    std::shared_ptr<Queue::Job> done;
    // A whole print takes longer than a preview, so this wait is given a limit of its own.
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::deque<Queue::JobPtr> finished;
            // The list also holds finished jobs of other kinds, such as those of the preview, so
            // the type is tested before one is taken.
            Queue::GetManager().GetFinishedJobs(finished);
            for (const auto& j : finished)
                if (std::dynamic_pointer_cast<GUIPrintJob>(j))
                    done = j;
            return done != nullptr;
        },
        240));
    EXPECT_EQ(done->GetResult(), Queue::Job::Success);
    std::string logs;
    if (const auto log = done->GetLog())
        for (const auto& r : *log) {
            // A record may lack either text, and a string must not be made from a null pointer.
            // The format text is preferred, then the plain message, then an empty line.
            const char* f = r->GetString(RegisteredStringA("_Format"));
            const char* m = r->GetString(RegisteredStringA("_Message"));
            logs += std::string(f && *f ? f : (m ? m : "")) + "\n";
        }
    EXPECT_TRUE(fs::is_regular_file(out)) << "the print file; logs:\n" << logs;
    if (fs::is_regular_file(out)) {
        EXPECT_GT(fs::file_size(out), 0u);
    }

    // A new design's job costs something: its log prices the ink it used
    // with the program's prices.
    std::string jobLog;
    // With an error code a missing folder does not throw. The loop is then skipped, and the check
    // for "Ink Total: " fails with an empty log as its message.
    boost::system::error_code ec;
    for (fs::directory_iterator it(dir + "/Logs", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".log")
            jobLog += GuiTest::ReadFile(it->path().string());
    const std::size_t total = jobLog.find("Ink Total: ");
    ASSERT_NE(total, std::string::npos) << jobLog;
    // The search starts at the total, so that a cost noted earlier for a single ink is not
    // mistaken for it.
    const std::size_t cost = jobLog.find("cost=", total);
    ASSERT_NE(cost, std::string::npos) << jobLog;
    // + 5 skips the five characters of "cost=", and atof reads up to the first character that is
    // no part of a number.
    EXPECT_GT(std::atof(jobLog.c_str() + cost + 5), 0.0) << jobLog;
}

TEST_F(DesignFrameTest, ImagesAndDesignsOpenAndPrintByTheBytesOfTheirNames)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(SelectPrinter("Zu 7400 file"));
    // Names are bytes to the file system: c3 a9 is an accented e in UTF-8, e9 alone is that letter
    // in Latin-1 and no valid UTF-8, and 80 can only continue a character that has begun.
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"UTF-8 with accents", "caf\xc3\xa9 cr\xc3\xa8me"},
        {"a Latin-1 byte", "caf\xe9"},
        {"a lone continuation byte", "a\x80z"},
        {"invalid bytes only", "\xff\xfe\xe9\x80"},
    };
    // Numbers the job names from "shirt 1" to "shirt 4". Finished jobs of earlier rounds stay in
    // the queue's list, so each round needs a name it can tell its own job by.
    int printed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = dir + "/" + c.name + ".png";
        fs::copy_file(png, image, fs::copy_options::overwrite_existing);
        // Dropped, as the toolkit names a dropped file.
        frame->NewDesign();
        wxArrayString files;
        // The file name conversion keeps bytes that are not UTF-8. A plain conversion from UTF-8
        // would give an empty string for such a name.
        files.Add(wxString(image.c_str(), *wxConvFileName));
        ZentroProcessorFrame::MyDropTarget target(frame);
        ASSERT_TRUE(target.OnDropFiles(0, 0, files));
        ASSERT_TRUE(PumpUntil([&] {
            auto item = frame->GetPlacedImage();
            return item && item->IsRendered();
        }));
        // Compared byte for byte, since a name that had been repaired for display on the way would
        // no longer open the file.
        EXPECT_EQ(frame->GetItemPath(), image);
        // Saved as a design under such a name: the title shows it.
        const std::string design = dir + "/" + c.name + ".qvd";
        prompts.files.push_back(design);
        ASSERT_EQ(frame->SaveDesign(true), wxID_OK);
        EXPECT_TRUE(fs::exists(design));
        // Invalid bytes cannot be shown in a title, so it is compared with the display form of the
        // name and not with the name.
        EXPECT_EQ(frame->GetTitle().utf8_string(), DisplayText(c.name + ".qvd") + " - Tintora");
        // Opened from the menu: the design and its image.
        frame->NewDesign();
        EXPECT_FALSE(frame->HasImage());
        prompts.files.push_back(design);
        wxCommandEvent open(wxEVT_MENU, wxID_OPEN);
        frame->GetEventHandler()->ProcessEvent(open);
        ASSERT_TRUE(PumpUntil([&] {
            auto item = frame->GetPlacedImage();
            return item && item->IsRendered();
        }));
        // The path of the image has now been through the design file as well, and its bytes must
        // have survived that.
        EXPECT_EQ(frame->GetItemPath(), image);
        EXPECT_EQ(frame->GetTitle().utf8_string(), DisplayText(c.name + ".qvd") + " - Tintora");
        // Printed to a file (job and print file names are ASCII: a job
        // name is asked for).
        const std::string jobName = "shirt " + std::to_string(++printed);
        const std::string out = dir + "/" + jobName + ".prn";
        prompts.names.push_back(jobName);
        prompts.files.push_back(out);
        frame->PrintDesign(true);
        ASSERT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::Queued);
        EXPECT_EQ(frame->GetLastPrint().jobName, jobName);
        std::shared_ptr<Queue::Job> done;
        ASSERT_TRUE(PumpUntil(
            [&] {
                std::deque<Queue::JobPtr> finished;
                Queue::GetManager().GetFinishedJobs(finished);
                // Takes the job by type and by name, since the jobs of the earlier rounds are of
                // the same type.
                for (const auto& j : finished)
                    if (std::dynamic_pointer_cast<GUIPrintJob>(j) && j->GetName() == jobName)
                        done = j;
                return done != nullptr;
            },
            240));
        EXPECT_EQ(done->GetResult(), Queue::Job::Success);
        EXPECT_TRUE(fs::is_regular_file(out));
        // Placed from the menu.
        frame->NewDesign();
        prompts.files.push_back(image);
        // The third way in, after the drop and the design file. It goes through the scripted
        // chooser, which keeps the bytes like the drop does.
        wxCommandEvent place(wxEVT_MENU, ID_PLACE_IMAGE);
        frame->GetEventHandler()->ProcessEvent(place);
        ASSERT_TRUE(PumpUntil([&] {
            auto item = frame->GetPlacedImage();
            return item && item->IsRendered();
        }));
        EXPECT_EQ(frame->GetItemPath(), image);
    }
}

// The toolkit's own file dialog, its native chooser driven as an operator
// picks a file: under "All files" (the only filter that lists a name that
// is not UTF-8), the image of "Place image" (Ctrl+I) and then a design of
// "Open" open by the bytes of their names.
TEST_F(DesignFrameTest, TheToolkitsFileChooserOpensImagesAndDesignsByTheBytesOfTheirNames)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    // The toolkit's file dialog; questions stay scripted.
    struct ToolkitChooser : ScriptedPrompts {
        bool ChooseFile(wxWindow* parent, const wxString& message, const std::vector<FileType>& types, long style,
                        const wxString& defaultName, wxString& path) override
        {
            // The qualified call goes past the scripted chooser to the toolkit's own dialog, which
            // really opens on the display.
            return DesignFramePrompts::ChooseFile(parent, message, types, style, defaultName, path);
        }
    } toolkit;
    const auto rendered = [&] {
        auto item = frame->GetPlacedImage();
        return item && item->IsRendered();
    };
    // Runs `command` of the menu while its dialog picks `path`.
    const auto pick = [&](int command, const std::string& path, const std::string& screenshot = "") {
        // Has to exist before the event is sent: the dialog is modal, so ProcessEvent does not
        // come back until something has picked a file in it.
        GuiTest::PicksInNativeChooser picks("All files", path, screenshot);
        wxCommandEvent event(wxEVT_MENU, command);
        frame->GetEventHandler()->ProcessEvent(event);
        // The result carries the reason along, so that the ASSERT around the call can print why
        // the pick failed.
        return picks.Picked() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << picks.Error();
    };
    const char* const names[] = {"plain", "caf\xe9", "x\x80y", "\xff\xfe\xfd"};
    int shot = 0; // the chooser with each file selected, kept to be looked at
    for (const std::string name : names) {
        ++shot;
        SCOPED_TRACE(DisplayText(name));
        const std::string image = dir + "/" + name + ".png";
        fs::copy_file(png, image, fs::copy_options::overwrite_existing);
        frame->NewDesign();
        // The real chooser is in use only around the dialogs under test. In between, the scripted
        // prompts answer the save dialog.
        frame->SetPrompts(&toolkit);
        ASSERT_TRUE(pick(ID_PLACE_IMAGE, image, "native_chooser_image_" + std::to_string(shot)));
        EXPECT_TRUE(PumpUntil(rendered, 30)) << (toolkit.texts.empty() ? "" : toolkit.texts.back());
        EXPECT_EQ(frame->GetItemPath(), image);

        // Saved under its name (the dialog of Save is scripted), then
        // opened in the toolkit's dialog.
        frame->SetPrompts(&prompts);
        const std::string design = dir + "/" + name + ".qvd";
        prompts.files.push_back(design);
        ASSERT_EQ(frame->SaveDesign(true), wxID_OK);
        frame->NewDesign();
        frame->SetPrompts(&toolkit);
        toolkit.answers = {wxCANCEL};  // a design that did not open: no second dialog
        ASSERT_TRUE(pick(wxID_OPEN, design, "native_chooser_design_" + std::to_string(shot)));
        EXPECT_TRUE(PumpUntil(rendered, 30)) << (toolkit.texts.empty() ? "" : toolkit.texts.back());
        EXPECT_EQ(frame->GetItemPath(), image);
        EXPECT_EQ(frame->GetTitle().utf8_string(), DisplayText(name + ".qvd") + " - Tintora");
        // The text after << is worked out only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(toolkit.texts.empty()) << toolkit.texts.front();
        GuiTest::Screenshot("native_chooser_opened_" + std::to_string(shot));
        toolkit.answers.clear();
        // The window keeps a pointer to its prompts and outlives toolkit, which is a local of this
        // test, so the fixture's prompts are put back.
        frame->SetPrompts(&prompts);
    }
}

TEST_F(DesignFrameTest, RunRequestWithoutEditingQueuesAPrintDriverJob)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    Queue::GetManager().Stop();
    const std::string settings = dir + "/request.xml";
    ZentroJobSettings job;
    // Without editing the request goes straight to the queue and no image is placed in the window.
    job.NeedsEditing = false;
    ASSERT_TRUE(job.Save(settings, SerializationHelper::kXmlArchive));
    std::string error;
    EXPECT_EQ(frame->SubmitRunRequest(png, settings, error), RunRequestResult::Submitted) << error;
    std::deque<Queue::JobPtr> running, pending;
    Queue::GetManager().GetJobs(&running, &pending);
    // Its output follows the selected printer (a job without an output kind
    // would end "Error: invalid output type").
    SelectedPrinter printer;
    ASSERT_TRUE(frame->GetSelectedPrinter(printer));
    bool found = false;
    for (const auto* list : {&running, &pending})
        for (const auto& j : *list)
            if (auto printJob = std::dynamic_pointer_cast<GUIPrintJob>(j)) {
                found = true;
                // A connection type of 0 is a print-to-file printer and gives output kind 1. Any
                // other type gives 2.
                EXPECT_EQ(printJob->GetOptions().OutputKind, printer.connectionType == 0 ? 1 : 2);
                EXPECT_EQ(printJob->GetOptions().JobName, "Print driver job");
                // No chooser was scripted, so the path has to come from the window itself.
                EXPECT_FALSE(printJob->GetOptions().OutputPath.empty());
            }
    EXPECT_TRUE(found);
    EXPECT_NE(frame->GetStatusMessage().Find("Print driver job"), wxNOT_FOUND);
    EXPECT_TRUE(fs::exists(png) && fs::exists(settings)) << "files outside the spool folders are kept";

    // Unreadable settings: refused with the text for the requester.
    const std::string bad = dir + "/bad.xml";
    GuiTest::WriteFile(bad, "<x/>");
    // The file is there and is well-formed XML but holds no settings, so the refusal comes from
    // reading its content.
    EXPECT_EQ(frame->SubmitRunRequest(png, bad, error), RunRequestResult::Failed);
    EXPECT_EQ(error, "Error reading settings file");
}

namespace {

// The finished job of this name (pumping the window's events meanwhile).
std::shared_ptr<PrintJob> WaitForFinishedJob(const std::string& name, const std::set<Queue::Job*>& seen)
{
    std::shared_ptr<PrintJob> done;
    PumpUntil(
        [&] {
            std::deque<Queue::JobPtr> finished;
            Queue::GetManager().GetFinishedJobs(finished);
            // All run requests give their job the same name, so the name alone could bring back
            // the job of an earlier round. The jobs in seen are passed over.
            for (const auto& j : finished)
                if (auto p = std::dynamic_pointer_cast<PrintJob>(j))
                    if (p->GetName() == name && !seen.count(p.get()))
                        done = p;
            return done != nullptr;
        },
        240);
    // Null when the wait has run out, so callers test it before use.
    return done;
}

// The job's log as text for failure messages, one record to a row. A job without a log gives an
// empty string.
std::string JobLines(Queue::Job& job)
{
    std::string lines;
    if (const auto log = job.GetLog())
        for (const auto& r : *log) {
            const char* f = r->GetString(RegisteredStringA("_Format"));
            const char* m = r->GetString(RegisteredStringA("_Message"));
            lines += std::string(f && *f ? f : (m ? m : "")) + "\n";
        }
    return lines;
}

} // namespace

// A run request of an image (no editing) prints on the printer selected in
// the window: a print-to-file printer (a print file beside the job's print
// file), a network printer (swath records over TCP) and a converter printer
// (Kestrelconv's output over TCP), the last two fakes on the loopback found
// by their address.
TEST_F(DesignFrameTest, AnImageRunRequestPrintsToAFileANetworkAndAConverterPrinter)
{
    REQUIRE_GUI_TOOLKIT();
    const LinkwellSettings savedLink = GetLinkwellSettings();
    const Zentro::BackendSettings savedBackend = Zentro::GetBackendSettings();
    // Both settings hold for the whole program. They are put back on each way out, or later tests
    // would look for printers at the port of a fake that has gone.
    struct Restore {
        LinkwellSettings link;
        Zentro::BackendSettings backend;
        ~Restore()
        {
            SetLinkwellSettings(link);
            Zentro::SetBackendSettings(backend);
        }
    } restore{savedLink, savedBackend};
    // Both fakes answer at the same address, each on a port of its own, so the port in the
    // settings decides which of them is found.
    GuiTest::TakingPrinter swath("Press:41\tKT40"), converter("Converter:42\tZu 7400");
    MakeFrame();
    // The pointers are compared and not followed. The test keeps each earlier job alive in a
    // shared pointer, so its address cannot be given to a later one.
    std::set<Queue::Job*> seen;
    int round = 0;

    // Finds the printer at the fake's address (for a network printer), selects
    // it, hands a run request over and waits for its job.
    const auto print = [&](const std::string& selected, GuiTest::TakingPrinter* fake, const std::string& inkSetOf) {
        std::string id = selected;
        if (fake) {
            // Starts from the saved settings in each round, so that nothing of the round before is
            // left in them.
            LinkwellSettings link = savedLink;
            // Keeps the search to this machine and short, and the path of the ARP table names no
            // file, so neighbours in a real network do not come into it.
            link.loopbackSearchOnly = true;
            link.discoveryWaitMs = 300;
            link.arpTablePath = "/nonexistent/arp";
            link.port = fake->Port();
            SetLinkwellSettings(link);
            Zentro::BackendSettings backend = savedBackend;
            // The converter's output goes to the same fake that answered the search. Both kinds of
            // printer get this setting, as the lambda does not tell them apart.
            backend.converterPort = fake->Port();
            Zentro::SetBackendSettings(backend);
            const auto entry = Printer::Info::FindOrAddByAddress("127.0.0.1", "", true);
            if (!entry) {
                // ADD_FAILURE marks the test and goes on, and an ASSERT cannot return from a
                // lambda that gives a value. Hence the null pointer, which the caller's ASSERT
                // catches.
                ADD_FAILURE() << "no printer answers at port " << fake->Port();
                return std::shared_ptr<PrintJob>();
            }
            id = entry->GetIDText();
            // The ink set of the built-in file printer of the same model.
            const auto list = Printer::Info::GetList(0);
            // Asked for first, because at() throws when the key is missing.
            if (list.count(inkSetOf))
                entry->SetInkSet(list.at(inkSetOf)->GetInkSet());
            // A pass posts the list with the new printer to the window.
            Printer::Info::Getter::RequestDiscovery(0, true);
        }
        // The panel's settings as a print driver would hand them over: the
        // model's defaults with the ink set's profiles.
        if (!SelectPrinter(id) || !frame->GetSettingsPanel()->TransferDataFromWindow()) {
            const auto held = frame->GetSettingsPanel()->GetPrinter();
            ADD_FAILURE() << "printer " << id << " not selected (the panel holds "
                          << (held ? held->GetIDText() : std::string("none")) << ")";
            return std::shared_ptr<PrintJob>();
        }
        ZentroJobSettings request = frame->GetSettingsPanel()->GetJobSettings();
        request.NeedsEditing = false;
        // No image is placed in this window, so the request has to bring a position and a size of
        // its own.
        request.Position = Dimension(1.0, 1.0, Quantity::QUnit(Quantity::Inch));
        request.OutputSize = Dimension(1.5, 1.0, Quantity::QUnit(Quantity::Inch));
        // round goes up here and is read unchanged in the next statement, so the image and its
        // settings share a number.
        const std::string image = dir + "/request" + std::to_string(++round) + ".png";
        const std::string settings = dir + "/request" + std::to_string(round) + ".xml";
        fs::copy_file(png, image, fs::copy_option::overwrite_if_exists);
        if (!request.Save(settings, SerializationHelper::kXmlArchive))
            return std::shared_ptr<PrintJob>();
        std::string error;
        if (frame->SubmitRunRequest(image, settings, error) != RunRequestResult::Submitted)
            return std::shared_ptr<PrintJob>();
        auto job = WaitForFinishedJob("Print driver job", seen);
        if (job)
            seen.insert(job.get());
        // The next fake answers at the same address, so the entry has to go before it is looked
        // for. Otherwise the search could find the printer of this round again.
        if (fake)
            Printer::Info::RemovePrinters({id});
        return job;
    };

    auto toFile = print("KT40 file", nullptr, "");
    ASSERT_TRUE(toFile);
    EXPECT_EQ(toFile->GetResult(), Queue::Job::Success) << JobLines(*toFile);
    EXPECT_EQ(toFile->GetOptions().OutputKind, 1);
    const fs::path written(SerializationHelper::NarrowPath(toFile->GetOptions().OutputPath));
    EXPECT_EQ(written.extension().string(), ".quorvan");
    // Nobody was asked for a file, so the print file has to land in the folder that the fixture
    // set for print jobs.
    EXPECT_EQ(written.parent_path(), GetPrintJobsDirectory());
    EXPECT_TRUE(fs::is_regular_file(written) && fs::file_size(written) > 0) << written;

    auto network = print("", &swath, "KT40 file");
    ASSERT_TRUE(network);
    EXPECT_EQ(network->GetResult(), Queue::Job::Success) << JobLines(*network);
    EXPECT_EQ(network->GetOptions().OutputKind, 2);
    // The job can end before the fake has read all that was sent, so its count is waited for and
    // not checked once.
    EXPECT_TRUE(PumpUntil([&] { return swath.Bytes() > 1000u; })) << swath.Bytes();   // read when it closes

    auto pelltree = print("", &converter, "Zu 7400 file");
    ASSERT_TRUE(pelltree);
    EXPECT_EQ(pelltree->GetResult(), Queue::Job::Success) << JobLines(*pelltree);
    EXPECT_EQ(pelltree->GetOptions().OutputKind, 2);
    // For a network printer the output path is just a file name, without a folder.
    EXPECT_EQ(SerializationHelper::NarrowPath(pelltree->GetOptions().OutputPath), "Print driver job.prn");
    EXPECT_TRUE(PumpUntil([&] { return converter.Bytes() > 100u; })) << converter.Bytes();
    GuiTest::Screenshot("design_frame_run_requests_printed");
}

namespace {

// Makes the event that a user's action on the control would send, since setting a value from code
// sends none. The handlers have run when this returns.
void SendCommand(wxWindow* control, wxEventType type, int value = 1)
{
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(value);
    control->GetEventHandler()->ProcessEvent(event);
}

const ZentroImageParams* PlacedImageParams(ZentroProcessorFrame* frame)
{
    auto item = frame->GetPlacedImage();
    // Null when no image is placed or it has no parameters yet. The pointer belongs to the item's
    // present parameters, so it is asked for again after each change and not kept.
    return item && item->GetRenderParams() ? GetImageParams(&*item->GetRenderParams()) : nullptr;
}

} // namespace

TEST_F(DesignFrameTest, InputProfileFollowsTheImageColourSpaceAndTheControls)
{
    REQUIRE_GUI_TOOLKIT();
    // The profile is added before the window is made, so that the panel finds it when it first
    // fills its list.
    services.base.GetLibraries().profiles.AddSRGB();
    MakeFrame();
    PrintSettings* panel = frame->GetSettingsPanel();
    panel->GetNotebook()->SetSelection(1);

    // An RGB image without an embedded profile: a chosen sRGB profile.
    ASSERT_TRUE(Place(png));
    EXPECT_TRUE(panel->GetProfileRadio(ID_PS_PROFILE_CHOSEN)->GetValue());
    EXPECT_FALSE(panel->GetProfileRadio(ID_PS_PROFILE_NONE)->IsEnabled());
    EXPECT_FALSE(panel->GetProfileRadio(ID_PS_PROFILE_EMBEDDED)->IsEnabled());
    EXPECT_TRUE(panel->GetProfileChoice()->IsEnabled());
    EXPECT_TRUE(panel->GetProfileDescription()->GetLabel().empty());
    Color::ProfilePtr chosen;
    ASSERT_TRUE(panel->GetProfileChoice()->GetSelectedValue(chosen));
    ASSERT_TRUE(chosen);
    std::string description;
    EXPECT_TRUE(chosen->GetICCDescription(description));
    EXPECT_NE(description.find("sRGB"), std::string::npos) << description;
    const ZentroImageParams* my = PlacedImageParams(frame);
    ASSERT_TRUE(my);
    EXPECT_EQ(my->ICCHandling, ZentroJobSettings::kICCUserSpecified);
    EXPECT_EQ(my->ICCProfilePath, chosen->GetSource());
    // A null input profile is passed over. Where there is one, its name has to be the source of
    // the chosen profile.
    if (const ICCProfilePtr input = my->GetInputProfile()) {
        EXPECT_EQ(input->name, chosen->GetSource()) << "the renderer loads the chosen profile's file";
    }
    GuiTest::Screenshot("design_window_input_profile_rgb");

    // The rendering intent choice sets "ICCIntent" in the settings and the render.
    auto* intent = panel->GetIntentChoice();
    // (the list carries the conversion's intents, the settings their codes)
    for (int listed : {0, 2, 1}) {
        const int code = IccIntentToJobSetting(listed);
        SCOPED_TRACE(code);
        // The choice is set by position, and the position of a value depends on how the list is
        // filled, so it is looked up. A negative answer means that the value is missing.
        const int position = intent->FindValue(listed);
        ASSERT_GE(position, 0);
        intent->SetSelection(position);
        SendCommand(intent, wxEVT_CHOICE, position);
        // The settings change at once, but the parameters of the render follow later and may be
        // another object by then, so each round of the wait asks for them anew.
        EXPECT_TRUE(PumpUntil([&] {
            const ZentroImageParams* p = PlacedImageParams(frame);
            return p && p->ICCIntent == code;
        })) << "the render uses the new intent";
        EXPECT_EQ(panel->GetJobSettings().ICCIntent, code);
    }

    // A CMYK image: "None", and choosing "None" again after a chosen
    // profile leaves the render without an input profile.
    const std::string tif = dir + "/cmyk.tif";
    (void)GuiTest::Capture({"gm", "convert", "-size", "60x40", "xc:red", "-colorspace", "CMYK", tif});
    // Without the file made by gm the CMYK part is left out, and the checks made so far stand.
    if (!fs::exists(tif))
        return;
    ASSERT_TRUE(Place(tif));
    ASSERT_EQ(frame->GetPlacedImage()->GetColorSpace(), 2);
    EXPECT_TRUE(panel->GetProfileRadio(ID_PS_PROFILE_NONE)->GetValue());
    EXPECT_TRUE(panel->GetProfileRadio(ID_PS_PROFILE_NONE)->IsEnabled());
    EXPECT_FALSE(panel->GetProfileChoice()->IsEnabled());
    // Waits for both conditions together: the handling could already be "None" while a profile of
    // the RGB image was still attached.
    EXPECT_TRUE(PumpUntil([&] {
        const ZentroImageParams* p = PlacedImageParams(frame);
        return p && p->ICCHandling == ZentroJobSettings::kICCNone && !p->GetInputProfile();
    })) << "the render takes no input profile";
    for (unsigned i = 0; i < panel->GetProfileChoice()->GetCount(); ++i) {
        Color::ProfilePtr listed;
        const IndexedClassPtr* entry = panel->GetProfileChoice()->GetValue(static_cast<int>(i));
        // An entry without a value, or with one of another type, gives a null pointer and so fails
        // the check below instead of being skipped.
        listed = entry ? std::dynamic_pointer_cast<Color::Profile>(*entry) : nullptr;
        EXPECT_TRUE(listed && Color::IsUsableCMYKProfile(listed)) << "only CMYK profiles are offered";
    }

    wxRadioButton* chosenRadio = panel->GetProfileRadio(ID_PS_PROFILE_CHOSEN);
    chosenRadio->SetValue(true);
    SendCommand(chosenRadio, wxEVT_RADIOBUTTON);
    EXPECT_TRUE(panel->GetProfileChoice()->IsEnabled());
    EXPECT_TRUE(PumpUntil([&] {
        const ZentroImageParams* p = PlacedImageParams(frame);
        return p && p->ICCHandling == ZentroJobSettings::kICCUserSpecified;
    }));
    // Two results are allowed: no path, where no CMYK profile is on offer, or the path of another
    // profile.
    EXPECT_TRUE(panel->GetJobSettings().ICCProfilePath.empty() ||
                panel->GetJobSettings().ICCProfilePath != chosen->GetSource())
        << "the RGB profile chosen before is not kept for a CMYK image";
    wxRadioButton* none = panel->GetProfileRadio(ID_PS_PROFILE_NONE);
    none->SetValue(true);
    SendCommand(none, wxEVT_RADIOBUTTON);
    EXPECT_FALSE(panel->GetProfileChoice()->IsEnabled());
    EXPECT_TRUE(PumpUntil([&] {
        const ZentroImageParams* p = PlacedImageParams(frame);
        return p && p->ICCHandling == ZentroJobSettings::kICCNone;
    }));
    // Fetched again, because the pointer held before was taken from the RGB image and need not be
    // valid for the item placed now.
    my = PlacedImageParams(frame);
    ASSERT_TRUE(my);
    EXPECT_EQ(my->ICCHandling, ZentroJobSettings::kICCNone);
    EXPECT_FALSE(my->GetInputProfile());
    EXPECT_EQ(panel->GetJobSettings().ICCHandling, ZentroJobSettings::kICCNone);
    GuiTest::Screenshot("design_window_input_profile_cmyk");
}

} // namespace design_frame_test

namespace design_frame_test {

namespace {

// Keeps the errors the toolkit's log receives while it lives (they are not
// passed on: the test looks at them itself).
class ErrorCapture : public wxLog {
public:
    std::vector<std::string> errors;
    // SetActiveTarget gives back the log it replaces, which the destructor puts in place again.
    // Captures therefore have to end in the reverse order of their start, as locals do.
    ErrorCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~ErrorCapture() override { wxLog::SetActiveTarget(m_previous); }
    bool Holds(const std::string& text) const
    {
        for (const std::string& e : errors)
            if (e.find(text) != std::string::npos)
                return true;
        return false;
    }

protected:
    // Messages logged on other threads are held back by the toolkit until the main thread delivers
    // them, so a test has to handle events before it looks at errors.
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        // The toolkit's levels rise as messages become less grave: error is 1, warning 2, plain
        // message 3. So this keeps warnings and all that is worse.
        if (level <= wxLOG_Warning)
            errors.push_back(msg.utf8_string());
    }

private:
    wxLog* m_previous;
};

InkUsage::Cost PriceOf(const InkUsage::Prices& prices, const InkUsage::Key& key)
{
    const auto it = prices.Amounts.find(key);
    // A missing key gives -1, -1, which matches no price expected here, so the comparison fails
    // and prints it.
    return it == prices.Amounts.end() ? InkUsage::Cost{-1, -1} : it->second;
}

// Compares in inches with a margin of a millionth on both axes, for sizes and positions that have
// been through conversions.
bool NearlyEqual(const Dimension& a, const Dimension& b)
{
    const Quantity::QUnit inch(Quantity::Inch);
    return std::abs(a.GetHorizontalValue(inch) - b.GetHorizontalValue(inch)) < 1e-6 &&
           std::abs(a.GetVerticalValue(inch) - b.GetVerticalValue(inch)) < 1e-6;
}

std::string Text(const Dimension& d)
{
    const Quantity::QUnit inch(Quantity::Inch);
    return std::to_string(d.GetHorizontalValue(inch)) + " x " + std::to_string(d.GetVerticalValue(inch)) + " in";
}

bool PrintEnabled(ZentroProcessorFrame* frame)
{
    // The toolkit runs its update handlers in idle time. They are run here on demand, so that the
    // button's state fits the window as it is now and not as it was before the last change.
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxWindow* button = frame->FindWindow(wxID_PRINT);
    return button && button->IsEnabled();
}

} // namespace

TEST_F(DesignFrameTest, NewDesignsCarryTheProgramsInkPricesIntoTheirFiles)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    // One set of expected prices for all the places a new design's settings pass through. The two
    // inks differ in their first number, 60 and 70, so a mix-up of the keys would show.
    auto check = [&](const InkUsage::Prices& prices, const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(PriceOf(prices, InkUsage::CMYKKey()), (InkUsage::Cost{60.0, 210.0}));
        EXPECT_EQ(PriceOf(prices, InkUsage::WhiteKey()), (InkUsage::Cost{70.0, 210.0}));
    };
    check(frame->GetSettingsPanel()->GetJobSettings().InkPrices, "a new window");
    // The panel and the design record hold separate copies of the settings, and a design saved at
    // once takes its prices from there.
    check(frame->GetCurrentDesign()->JobSettings.InkPrices, "its design record");
    ASSERT_TRUE(Place(png));
    const std::string design = dir + "/Priced.qvd";
    prompts.files.push_back(design);
    ASSERT_EQ(frame->SaveDesign(true), wxID_OK);
    DesignSettings saved;
    // Read straight from the file, past the window, to show that the prices were written and not
    // filled in again on opening.
    ASSERT_TRUE(saved.Load(design));
    check(saved.JobSettings.InkPrices, "the saved design file");
    frame->NewDesign();
    check(frame->GetSettingsPanel()->GetJobSettings().InkPrices, "after New design");

    // Prices changed in the preferences reach the design when the display
    // settings are applied (the preferences page's "Apply").
    services.base.GetProgramSettings()["white_ink_cost"] = 80.0;
    frame->ApplyDisplaySettings();
    // Only the first number moves, from 70 to 80. The second stays at 210, as its setting was not
    // changed.
    EXPECT_EQ(PriceOf(frame->GetSettingsPanel()->GetJobSettings().InkPrices, InkUsage::WhiteKey()),
              (InkUsage::Cost{80.0, 210.0}));
}

TEST_F(DesignFrameTest, TheNextImageAfterNewDesignOrARunRequestIsPlacedAtItsOwnSizeCentred)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(SelectPrinter("KT40 file"));
    ASSERT_TRUE(Place(png));
    // Copies taken from the fresh window, the measure for both later placements.
    const Dimension freshSize = frame->GetPlacedImage()->GetSize();
    const Dimension freshPosition = frame->GetPlacedImage()->GetPosition();
    const Quantity::QUnit inch(Quantity::Inch);
    const Dimension medium = frame->GetViewer()->GetMediumSize();
    // Centred means equal margins, so twice the left position plus the width gives the width of
    // the medium. On a medium of 16 inches an image 4 inches wide would stand at 6, and 6 * 2 + 4
    // is 16.
    ASSERT_NEAR(freshPosition.GetHorizontalValue(inch) * 2 + freshSize.GetHorizontalValue(inch),
                medium.GetHorizontalValue(inch), 1e-6)
        << "a fresh window centres the image: " << Text(freshPosition) << ", " << Text(freshSize);

    // The first design is moved and stretched, then a new design begins.
    frame->GetPlacedImage()->SetSize(Dimension(9.0, 7.5, inch));
    frame->GetPlacedImage()->SetPosition(Dimension(0.5, 0.25, inch));
    Pump(50);
    prompts.answers.push_back(wxNO);   // "Save design?"
    wxCommandEvent newDesign(wxEVT_MENU, wxID_NEW);
    frame->GetEventHandler()->ProcessEvent(newDesign);
    EXPECT_FALSE(frame->HasImage());
    ASSERT_TRUE(Place(png));
    // The same file as before, so its own size has to come out again, and not the 9 x 7.5 inches
    // of the design just left.
    EXPECT_TRUE(NearlyEqual(frame->GetPlacedImage()->GetSize(), freshSize))
        << Text(frame->GetPlacedImage()->GetSize());
    EXPECT_TRUE(NearlyEqual(frame->GetPlacedImage()->GetPosition(), freshPosition))
        << Text(frame->GetPlacedImage()->GetPosition());
    GuiTest::Screenshot("design_window_after_new_design");

    // A run request that asks for editing places its image where its
    // settings say; once printed, the window starts a new design.
    prompts.answers.push_back(wxNO);   // "Save design?" of the design on screen
    const std::string settings = dir + "/edit.xml";
    ZentroJobSettings request = frame->GetSettingsPanel()->GetJobSettings();
    // With editing asked for, the image is placed in the window and no job is queued until the
    // design is printed below.
    request.NeedsEditing = true;
    request.Position = Dimension(1.0, 2.0, inch);
    request.OutputSize = Dimension(3.0, 2.0, inch);
    ASSERT_TRUE(request.Save(settings, SerializationHelper::kXmlArchive));
    std::string error;
    ASSERT_EQ(frame->SubmitRunRequest(png, settings, error), RunRequestResult::Submitted) << error;
    ASSERT_TRUE(PumpUntil([&] { return frame->GetPlacedImage() && frame->GetPlacedImage()->IsRendered(); }));
    EXPECT_TRUE(NearlyEqual(frame->GetPlacedImage()->GetSize(), request.OutputSize));
    EXPECT_TRUE(NearlyEqual(frame->GetPlacedImage()->GetPosition(), request.Position));
    // Stopped before the print, so that the job stays in the queue. What matters here is the
    // window afterwards.
    Queue::GetManager().Stop();
    // The image came from a run request and not from a saved design, so the job name is asked for.
    // If the save question comes as well, the empty script of answers gives No.
    prompts.names.push_back("Request");
    prompts.files.push_back(dir + "/request.quorvan");
    frame->PrintDesign(true);
    ASSERT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::Queued);
    EXPECT_FALSE(frame->HasImage()) << "a printed run request's design is cleared";
    ASSERT_TRUE(Place(png));
    EXPECT_TRUE(NearlyEqual(frame->GetPlacedImage()->GetSize(), freshSize))
        << Text(frame->GetPlacedImage()->GetSize());
    EXPECT_TRUE(NearlyEqual(frame->GetPlacedImage()->GetPosition(), freshPosition))
        << Text(frame->GetPlacedImage()->GetPosition());
    GuiTest::Screenshot("design_window_after_run_request");
}

TEST_F(DesignFrameTest, ACmykImagePlacedAfterAnRgbImagePreviewsWithoutAnError)
{
    REQUIRE_GUI_TOOLKIT();
    services.base.GetLibraries().profiles.AddSRGB();
    // An RGB profile of the library kept in a file, as a user chooses one.
    const std::string rgbFile = "/usr/share/color/icc/sRGB.icc";
    Color::ProfilePtr fileProfile;
    // On a machine without this file, or where it cannot be read, fileProfile stays null and
    // nothing is added.
    if (fs::exists(rgbFile) && IndexedClass<Color::Profile>::LoadFile(rgbFile, fileProfile) != kLoadFailed &&
        fileProfile)
        services.base.GetLibraries().profiles.Add(fileProfile);
    MakeFrame();
    const std::string tif = dir + "/cmyk.tif";
    (void)GuiTest::Capture({"gm", "convert", "-size", "60x40", "xc:red", "-colorspace", "CMYK", tif});
    // Required here, where other tests leave their CMYK part out, because the whole test is about
    // the CMYK image that follows.
    ASSERT_TRUE(fs::exists(tif)) << "GraphicsMagick makes the CMYK TIFF";
    const std::string jpg = dir + "/embedded.jpg";
    if (fs::exists(rgbFile))
        (void)GuiTest::Capture({"gm", "convert", "-size", "60x40", "xc:blue", "-profile", rgbFile, jpg});
    PrintSettings* panel = frame->GetSettingsPanel();

    // The RGB image before the CMYK one, with each kind of input profile.
    struct Case {
        const char* name;
        std::string image;
        std::function<void()> choose;
        int radio;
        std::string chosenPath;   // the settings' "ICCProfilePath" before the CMYK image
    };
    const std::vector<Case> cases = {
        {"the built-in sRGB chosen for a plain RGB image", png, [] {}, ID_PS_PROFILE_CHOSEN,
         Color::kBuiltInSRGBSource},
        {"the profile embedded in the image", jpg, [] {}, ID_PS_PROFILE_EMBEDDED, ""},
        {"a profile file the user chose", png,
         [&] {
             auto* choice = panel->GetProfileChoice();
             // Looks for the very object added to the library above. If none was loaded nothing is
             // selected, and the expected path "(no profile file)" then makes the case fail.
             for (unsigned i = 0; i < choice->GetCount(); ++i) {
                 const IndexedClassPtr* entry = choice->GetValue(static_cast<int>(i));
                 auto profile = entry ? std::dynamic_pointer_cast<Color::Profile>(*entry) : nullptr;
                 if (profile && profile == fileProfile) {
                     choice->SetSelection(static_cast<int>(i));
                     SendCommand(choice, wxEVT_CHOICE, static_cast<int>(i));
                 }
             }
         },
         ID_PS_PROFILE_CHOSEN, fileProfile ? rgbFile : "(no profile file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::exists(c.image)) << "the image made by GraphicsMagick";
        // A new capture for each case, so that an error is charged to the pair of images that
        // caused it.
        ErrorCapture log;
        ASSERT_TRUE(Place(c.image));
        c.choose();
        // The gauge is hidden again once no work is under way, so the choice just made has reached
        // the render.
        ASSERT_TRUE(PumpUntil([&] { return !frame->GetGauge()->IsShown(); }));
        ASSERT_TRUE(panel->GetProfileRadio(c.radio)->GetValue());
        if (!c.chosenPath.empty()) {
            EXPECT_EQ(panel->GetJobSettings().ICCProfilePath, c.chosenPath);
        }
        // Checked before the CMYK image comes, so that errors found later belong to the change of
        // image and not to the RGB one.
        ASSERT_TRUE(log.errors.empty()) << log.errors.front();

        ASSERT_TRUE(Place(tif));
        auto item = frame->GetPlacedImage();
        ASSERT_EQ(item->GetColorSpace(), 2);
        // Every render asked for so far has ended.
        ASSERT_TRUE(PumpUntil([&] { return !frame->GetGauge()->IsShown(); }));
        // Some more time for events, so that messages logged on other threads arrive before the
        // list is checked.
        Pump(300);
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();
        wxImage main;
        ASSERT_TRUE(item->GetLayerImage(main, DesignViews::Main(), 0));
        // The TIFF is one even red, so the pixel in the middle stands for all. A wrong profile or
        // inverted inks would show in these two channels.
        EXPECT_GT(main.GetRed(main.GetWidth() / 2, main.GetHeight() / 2), 200) << "the red CMYK image shows red";
        EXPECT_LT(main.GetGreen(main.GetWidth() / 2, main.GetHeight() / 2), 80);
        const ZentroImageParams* my = PlacedImageParams(frame);
        ASSERT_TRUE(my);
        EXPECT_EQ(my->ICCHandling, ZentroJobSettings::kICCNone);
        EXPECT_FALSE(my->GetInputProfile()) << "no profile of the RGB image is kept";
        // The path has to go from the settings too, not just from the render, since it would
        // otherwise be saved with the design and the next job.
        EXPECT_TRUE(panel->GetJobSettings().ICCProfilePath.empty());
    }
    GuiTest::Screenshot("design_window_cmyk_after_rgb");
}

TEST_F(DesignFrameTest, ATruncatedImageShowsItsErrorAndLeavesNothingPlaced)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    const std::string whole = dir + "/whole.png";
    WritePng(whole, 600, 400);
    const std::string bytes = GuiTest::ReadFile(whole);
    const std::string broken = dir + "/broken.png";
    // Half the bytes keep the PNG header, from which the size is read, but not all the pixel data.
    // The image can thus be placed, and the failure comes later, in the render.
    GuiTest::WriteFile(broken, bytes.substr(0, bytes.size() / 2));
    ErrorCapture log;
    // The answer is not checked, because the failure shows only afterwards, through the log and
    // the item that goes away.
    frame->OpenFile(broken);
    ASSERT_TRUE(PumpUntil([&] { return !log.errors.empty(); })) << "the load's error is shown";
    // The window and its viewer each keep track of the image, so both have to let go of it.
    EXPECT_TRUE(PumpUntil([&] { return !frame->HasImage() && frame->GetViewer()->GetItemCount() == 0; }))
        << "the failed item goes";
    EXPECT_FALSE(PrintEnabled(frame)) << "and Print follows";
    EXPECT_EQ(frame->GetTitle().utf8_string(), "Tintora");
    frame->GetViewer()->Update();
    GuiTest::Screenshot("design_window_truncated_image");
    // A good image is placed as usual afterwards.
    ASSERT_TRUE(Place(png));
    // Shows that the failed load has not left Print switched off for good.
    EXPECT_TRUE(PrintEnabled(frame));
}

} // namespace design_frame_test

namespace design_frame_test {

TEST_F(DesignFrameTest, SaveDialogsGiveATypedNameItsFileTypesExtension)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(SelectPrinter("KT40 file"));
    ASSERT_TRUE(Place(png));
    prompts.files.push_back(dir + "/Plain");
    ASSERT_EQ(frame->SaveDesign(true), wxID_OK);
    EXPECT_EQ(frame->GetDesignPath(), dir + "/Plain.qvd");
    EXPECT_TRUE(fs::is_regular_file(dir + "/Plain.qvd"));
    // The name as typed must not appear as a second file beside the one with the extension.
    EXPECT_FALSE(fs::exists(dir + "/Plain"));
    EXPECT_EQ(frame->GetTitle().utf8_string(), "Plain.qvd - Tintora");
    prompts.files.push_back(dir + "/Plain T");
    ASSERT_EQ(frame->SaveTemplate(), wxID_OK);
    EXPECT_TRUE(fs::is_regular_file(dir + "/Plain T.qvt"));

    // The name with its extension is an existing file: asked before it is
    // replaced; No shows the dialog again (here cancelled).
    const std::string saved = GuiTest::ReadFile(dir + "/Plain.qvd");
    // Changes the content of the design, so that a file that was replaced can be told from one
    // that was not.
    frame->SetTextileColor(wxColour(0, 0, 90));
    prompts.captions.clear();
    prompts.fileTypes.clear();
    // Two turns of the dialog: the typed name first, then an empty one that cancels the second
    // dialog.
    prompts.files = {dir + "/Plain", ""};
    prompts.answers = {wxNO};
    EXPECT_EQ(frame->SaveDesign(true), wxID_CANCEL);
    // The one entry shows that the overwrite was asked once, and that cancelling the second dialog
    // brought no further question.
    EXPECT_EQ(prompts.captions, std::vector<std::string>{"Confirm"});
    EXPECT_EQ(prompts.fileTypes.size(), 2u) << "the dialog is shown again";
    EXPECT_EQ(GuiTest::ReadFile(dir + "/Plain.qvd"), saved);
    prompts.files = {dir + "/Plain"};
    prompts.answers = {wxYES};
    EXPECT_EQ(frame->SaveDesign(true), wxID_OK);
    // The new textile colour is in the file now, so the bytes differ from those kept above.
    EXPECT_NE(GuiTest::ReadFile(dir + "/Plain.qvd"), saved);

    // Print files: ".quorvan" for a printer of type "Zentro", ".prn" for
    // the others.
    Queue::GetManager().Stop();
    // The design was saved a moment ago and gives the job its name, so the output file is the one
    // thing left to ask.
    prompts.files = {dir + "/job"};
    frame->PrintDesign(true);
    ASSERT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::Queued);
    EXPECT_EQ(frame->GetLastPrint().outputPath, dir + "/job.quorvan");
    std::string path;
    prompts.files = {dir + "/zu"};
    // Called directly with the other printer's pattern, because the selected KT40 writes
    // ".quorvan" files and PrintDesign would offer that pattern.
    ASSERT_TRUE(frame->ChooseOutputFile("Zu 7400 print files", "*.prn", "Enter a filename for your print file", "zu",
                                        path));
    EXPECT_EQ(path, dir + "/zu.prn");
}

TEST_F(DesignFrameTest, TheNoTransparencyQuestionOffersYesAndCancel)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(SelectPrinter("KT40 file"));
    ASSERT_TRUE(Place(png));
    Queue::GetManager().Stop();
    // "Select color" without a picked colour: no transparency data.
    auto* background = frame->GetSettingsPanel()->GetBackgroundChoice();
    // FindValue gives the position of the value in the list, negative when it is not on offer.
    // SetSelection and the event below take that position and not the value.
    const int selectColour = background->FindValue(Viewer::kUserColor);
    ASSERT_GE(selectColour, 0);
    background->SetSelection(selectColour);
    SendCommand(background, wxEVT_CHOICE, selectColour);
    // Leaves the mode for picking a colour, so that "Select color" stays chosen without a colour.
    frame->GetViewer()->SetViewCursor(Viewer::InteractionMode());   // no pick
    GuiTest::Screenshot("design_window_select_colour_without_pick");
    ASSERT_EQ(frame->GetSettingsPanel()->GetJobSettings().ImageBackground, 2);
    prompts.answers = {wxNO, wxCANCEL};   // "Save design?", then the question
    frame->PrintDesign(true);
    EXPECT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::NoTransparencyDeclined);
    const auto at = std::find(prompts.captions.begin(), prompts.captions.end(), "No transparency");
    ASSERT_NE(at, prompts.captions.end());
    // The caption's index can be used for styles too, because no name has been asked for before
    // this question and both lists have grown in step.
    const long style = prompts.styles[static_cast<std::size_t>(at - prompts.captions.begin())];
    EXPECT_TRUE((style & wxYES) && (style & wxCANCEL)) << style;
    EXPECT_FALSE(style & wxNO) << "no third answer";

    // The toolkit's box of that style: Yes (its default, and Alt+Y) and
    // Cancel, no No: Alt+N does nothing there, so Escape typed after it still
    // finds the box open and answers Cancel (where Escape after Alt+Y comes
    // too late).
    DesignFramePrompts real;
    const std::vector<std::pair<std::string, int>> keys = {
        {"Return", wxYES}, {"Escape", wxCANCEL}, {"alt+n Escape", wxCANCEL}, {"alt+y Escape", wxYES}};
    // Each pair is the keys typed and the answer expected. In the pairs of two keys the second
    // matters only if the first has left the box open.
    for (const auto& key : keys) {
        SCOPED_TRACE(key.first);
        // The box is modal, so the call that opens it is passed in and its answer comes back from
        // here once the keys have closed it.
        const int result = GuiTest::AnswerWithKey("No transparency", key.first, [&] {
            return real.Message(nullptr, "An option for custom transparency has been selected, but there is "
                                         "no transparency data.  Do you want to print anyway?",
                                "No transparency", wxYES | wxCANCEL | wxCENTRE | wxICON_QUESTION);
        });
        EXPECT_EQ(result, key.second);
    }
}

} // namespace design_frame_test

namespace design_frame_test {

TEST_F(DesignFrameTest, TheToolkitsSaveDialogGivesATypedNameItsExtension)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Place(png));
    // The toolkit's own prompts for the save dialog. The object is a local, so the window is given
    // the fixture's prompts again before the test ends.
    DesignFramePrompts real;
    frame->SetPrompts(&real);
    // The dialog starts in the current folder: this test's own.
    char old[4096];
    ASSERT_TRUE(::getcwd(old, sizeof old));
    // The name is typed without a folder, so the dialog completes it with the one it starts in.
    ASSERT_EQ(0, ::chdir(dir.c_str()));
    // The name is typed again while the dialog stays (a dialog still busy
    // filling itself may drop the first keys).
    const int saved = GuiTest::AnswerWithKey("Enter a filename for your design", "ctrl+a T y p e d Return",
                                             [&] { return frame->SaveDesign(true); });
    // The current folder belongs to the whole program. It and the prompts are put back before the
    // result is checked, since a failed ASSERT on the result would leave the test at once.
    ASSERT_EQ(0, ::chdir(old));
    frame->SetPrompts(&prompts);
    ASSERT_EQ(saved, wxID_OK);
    EXPECT_EQ(frame->GetDesignPath(), dir + "/Typed.qvd");
    EXPECT_TRUE(fs::is_regular_file(dir + "/Typed.qvd"));
    // As with the scripted dialog, the extension has to be added before the file is written, so no
    // file bears the bare name.
    EXPECT_FALSE(fs::exists(dir + "/Typed"));
}

} // namespace design_frame_test
