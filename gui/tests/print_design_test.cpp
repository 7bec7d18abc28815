/*
 * Runs the print command against a host that shows no window and answers from preset fields. A
 * test fills a FakeHost, builds a PrintDesign on it and calls Run; the command then draws its
 * settings, printer, answers and file path from the host. What came of it is read from three
 * places: the returned PrintOutcome, the command's request, and the lists of captions, texts,
 * proposals and patterns the host kept. The host must be set up before Run, and answers are used
 * up in order. The checks on names, platen position and thumbnails call their functions directly.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/inkset.h"
#include "core/registered_string.h"
#include "image/headimage.h"
#include "gui/design/print_design.h"
#include "jobs/loginfo.h"

// This file's own names: test files are compiled together in batches.
namespace print_design_test {

using namespace Velbrook;

namespace {

const Quantity::QUnit kInch(Quantity::Inch);

// The defaults pass every check up to the job name: a 4 x 4 inch print at 1, 1 on a 16 x 20 inch
// platen. A test therefore changes only what it is about. With nothing changed a run ends in
// NameCancelled, since no design path gives a name and no answer is queued.
struct FakeHost : PrintDesignHost {
    bool transfer = true;
    bool printer = true;
    ZentroJobSettings settings;
    SelectedPrinter selected;
    // With ICCHandling 0, the value 2 brings no warning, while 1 brings "Need input profile".
    // Tests that count messages depend on this.
    int colorSpace = 2;
    bool transparency = false;
    std::string itemPath = "/images/shirt front.png";
    std::string designPath;
    bool fromRunRequest = false;
    // 5104 lets the run go on to the job name; 5101 ends it as SaveCancelled.
    int confirm = 5104;
    bool yes = true;
    std::vector<std::string> answers;   // text entries, in order; none left: cancel
    std::vector<std::string> files;     // file dialog answers; none left: cancel
    std::vector<std::string> messages;  // captions shown
    std::vector<std::string> texts;     // and their texts
    int queueShown = 0, focus = 0, newDesign = 0;

    FakeHost()
    {
        settings.ICCHandling = 0;
        settings.PlatenSize = Dimension(16, 20, kInch);
        settings.Position = Dimension(1, 1, kInch);
        settings.OutputSize = Dimension(4, 4, kInch);
        selected.id = "P1";
        selected.type = "Zentro";
        selected.connectionType = 2;
        // An ink set with nothing filled in is enough to pass; it is the null pointer that gives
        // NoInkSet.
        selected.inkSet = std::make_shared<Printer::InkSet>();
    }
    bool TransferDataFromWindow() override { return transfer; }
    const ZentroJobSettings& GetPanelSettings() const override { return settings; }
    bool GetSelectedPrinter(SelectedPrinter& out) const override
    {
        out = selected;
        return printer;
    }
    int GetItemColorSpace() const override { return colorSpace; }
    bool ItemHasTransparency(int) const override { return transparency; }
    std::string GetItemPath() const override { return itemPath; }
    std::string GetDesignPath() const override { return designPath; }
    bool IsFromRunRequest() const override { return fromRunRequest; }
    // The text contains its key, so two controls mixed up in the job information would show as a
    // mismatch.
    std::string GetChoiceText(const char* key) const override { return std::string("text of ") + key; }
    int ConfirmSaveDesign() override { return confirm; }
    void ShowMessage(const std::string& caption, const std::string& text, bool) override
    {
        messages.push_back(caption);
        texts.push_back(text);
    }
    // Records the caption but no text, so after such a question the indexes of messages and texts
    // no longer match. Compare the last entries, or only use runs without a question.
    bool AskYesCancel(const std::string& caption, const std::string&) override
    {
        messages.push_back(caption);
        return yes;
    }
    // The proposal is kept before the answer is looked up, so a cancelled question counts too.
    // Running out of answers means cancel, which also ends a command that keeps asking for a
    // usable name.
    bool AskText(const std::string&, const std::string&, const std::string& proposal, std::string& answer) override
    {
        proposals.push_back(proposal);
        if (answers.empty())
            return false;
        answer = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    // One pattern is kept per call, cancelled or not, so the size of patterns tells how many times
    // the file dialog was asked for.
    bool ChooseOutputFile(const std::string& label, const std::string& pattern, const std::string&,
                          const std::string&, std::string& path) override
    {
        patterns.push_back(pattern);
        if (files.empty())
            return false;
        path = files.front();
        files.erase(files.begin());
        return true;
    }
    void FocusCopies() override { ++focus; }
    void ShowQueueWindow() override { ++queueShown; }
    void NewDesign() override { ++newDesign; }
    std::vector<std::string> proposals, patterns;
};

} // namespace

// Each case spoils one thing in a fresh host, so the outcome can be put down to that one thing.
TEST(PrintDesign, EachRefusalIsReached)
{
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> setup;
        PrintOutcome outcome;
        const char* caption;   // the box shown last, or "" for none
    };
    // The platen cases sit just past the limits: 16.5 lies beyond the 16 inch width, and a 4 inch
    // high print at -4 ends at 0, leaving nothing on the platen.
    const std::vector<Case> cases{
        {"transfer", [](FakeHost& h) { h.transfer = false; }, PrintOutcome::TransferFailed, ""},
        {"no printer", [](FakeHost& h) { h.printer = false; }, PrintOutcome::NoPrinter, ""},
        {"no ink set", [](FakeHost& h) { h.selected.inkSet.reset(); }, PrintOutcome::NoInkSet, "No inkset"},
        {"no destination profile", [](FakeHost& h) { h.settings.ICCHandling = 1; },
         PrintOutcome::NoDestinationProfile, "Need destination profile"},
        {"no transparency",
         [](FakeHost& h) {
             // The question comes up because this background setting meets an item without
             // transparency; answering no is what ends the run.
             h.settings.ImageBackground = 3;
             h.yes = false;
         },
         PrintOutcome::NoTransparencyDeclined, "No transparency"},
        {"right of the platen", [](FakeHost& h) { h.settings.Position = Dimension(16.5, 1, kInch); },
         PrintOutcome::OutsidePrint, "Outside print"},
        {"above the platen", [](FakeHost& h) { h.settings.Position = Dimension(1, -4, kInch); },
         PrintOutcome::OutsidePrint, "Outside print"},
        {"no copies", [](FakeHost& h) { h.settings.NumberOfCopies = 0; }, PrintOutcome::NoCopies, "Message"},
        {"save cancelled", [](FakeHost& h) { h.confirm = 5101; }, PrintOutcome::SaveCancelled, ""},
        {"name cancelled", [](FakeHost&) {}, PrintOutcome::NameCancelled, ""},
        {"file cancelled", [](FakeHost& h) { h.answers = {"Shirt"}; }, PrintOutcome::FileCancelled, ""},
    };
    for (const Case& c : cases) {
        FakeHost host;
        c.setup(host);
        PrintDesign command(host);
        // Only a run to a file asks for a path. Other runs are queued even though the host has no
        // file answers.
        const bool toFile = std::string(c.name) == "file cancelled";
        EXPECT_EQ(command.Run(toFile, false), c.outcome) << c.name;
        // Cases with an empty caption rest on the outcome alone. The emptiness check has to come
        // first, as back() on an empty vector is undefined.
        if (*c.caption) {
            ASSERT_FALSE(host.messages.empty()) << c.name;
            EXPECT_EQ(host.messages.back(), c.caption) << c.name;
        }
    }
}

TEST(PrintDesign, NonCmykWithoutIccWarnsAndGoesOn)
{
    FakeHost host;
    host.colorSpace = 1;
    host.designPath = "/designs/Shirt.qvd";
    PrintDesign command(host);
    EXPECT_EQ(command.Run(false, false), PrintOutcome::Queued);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Need input profile");
    EXPECT_EQ(command.GetRequest().jobName, "Shirt");
    EXPECT_TRUE(host.proposals.empty()) << "a saved design's name is taken without a question";
    // The extension follows the printer type: "Zentro" gives .quorvan here, "KVX" gives .prn in
    // the next test.
    EXPECT_EQ(command.GetRequest().outputPath, "Shirt.quorvan");
    EXPECT_EQ(command.GetRequest().settings.ProgramVersion, "5.2.3.14541");
    // Each entry of the job information is the text of its own control.
    for (const char* key : {"platen", "color_quality", "color_dot_size", "white_quality", "white_dot_size"})
        EXPECT_EQ(command.GetRequest().info.GetString(RegisteredStringA(key)), host.GetChoiceText(key));
}

TEST(PrintDesign, JobNamesAreAskedAgainUntilUsable)
{
    FakeHost host;
    host.selected.type = "KVX";
    // Four refused names, then a good one: non-ASCII bytes, a slash, a leading dot and a tab. Each
    // refusal shows one message and asks again, hence 4 messages and 5 proposals.
    host.answers = {"Hemd\xc3\xa4", "../etc", ".hidden", "a\tb", "Front"};
    PrintDesign command(host);
    EXPECT_EQ(command.Run(false, false), PrintOutcome::Queued);
    EXPECT_EQ(command.GetRequest().jobName, "Front");
    EXPECT_EQ(command.GetRequest().outputPath, "Front.prn");
    ASSERT_EQ(host.proposals.size(), 5u);
    EXPECT_EQ(host.proposals[0], "shirt front") << "the image's stem is proposed";
    EXPECT_EQ(host.proposals[1], "Hemd\xc3\xa4") << "the refused answer is proposed again";
    EXPECT_EQ(host.messages.size(), 4u);
}

TEST(PrintDesign, JobNameProblemsAreNamed)
{
    EXPECT_EQ(JobNameProblem("Shirt 1"), "");
    EXPECT_EQ(JobNameProblem("\xc3\xa4"), "Please use ASCII characters only");
    // 0x7f is within ASCII but a control character, so it gets this message and not the one about
    // ASCII.
    for (const char* bad : {"a/b", ".x", "a\nb", "\x7f"})
        EXPECT_EQ(JobNameProblem(bad), "Job names may not contain \"/\", control characters or start with \".\"")
            << bad;
}

TEST(PrintDesign, PrintToFileOffersTheTypesFileKind)
{
    for (const char* type : {"Zentro", "KVX"}) {
        FakeHost host;
        host.selected.type = type;
        host.designPath = "/d/Shirt.qvd";
        host.files = {"/out/Shirt.x"};
        PrintDesign command(host);
        EXPECT_EQ(command.Run(true, false), PrintOutcome::Queued);
        ASSERT_EQ(host.patterns.size(), 1u);
        EXPECT_EQ(host.patterns[0], std::string(type) == "Zentro" ? "*.quorvan" : "*.prn");
        // The chosen path is taken as it is, even with an extension that does not match the
        // pattern.
        EXPECT_EQ(command.GetRequest().outputPath, "/out/Shirt.x");
    }
    SelectedPrinter file;
    file.connectionType = 0;
    EXPECT_TRUE(PrintDesign::PrintsToFile(file));
}

// Settings the headers of the job's layer files cannot hold are refused
// once the job name is known, before the file dialog (and the queue
// window): with one copy a byte over the global header's room, with two
// copies a byte over a layer header's room while the global header holds
// them. A byte within prints, and so do settings of any size for a
// converter printer's job.
TEST(PrintDesign, SettingsTheLayerHeadersCannotHoldAreRefusedBeforeTheFileDialog)
{
    struct Case {
        const char* name;
        const char* model;
        std::uint32_t copies;
        // The room ends one byte below the block size: block - 1 fits and block does not.
        std::size_t headerBytes;   // as measured with the job's name
        PrintOutcome outcome;
    };
    const std::size_t block = Image::kLayerHeaderBlock;
    const Case cases[] = {
        {"one copy, a byte within", "KT40", 1, block - 1, PrintOutcome::Queued},
        {"one copy, a byte over", "KT40", 1, block, PrintOutcome::SettingsTooLarge},
        {"two copies, a byte within a layer header", "KT40", 2, block - 1, PrintOutcome::Queued},
        {"two copies, a byte over a layer header", "KT40", 2, block, PrintOutcome::SettingsTooLarge},
        {"Z7800, a byte over", "Z7800", 1, block, PrintOutcome::SettingsTooLarge},
        {"converter printer, far over", "Z7400", 1, 2 * block, PrintOutcome::Queued},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.designPath = "/designs/Shirt.qvd";
        host.files = {"/out/Shirt.quorvan"};
        ZentroJobSettings& s = host.settings;
        s.ProgramVersion = "5.2.3.14541";   // as the command writes it
        s.BaseModel = c.model;
        s.NumberOfCopies = c.copies;
        // Pads to the exact size, so it must follow the other settings, which the measurement
        // includes. If 500 bytes are measured and 600 wanted, 100 are added. The subtraction is
        // unsigned: the unpadded settings must not already exceed the target.
        s.MediaType.assign(c.headerBytes - Image::MeasureHeaderRoom(s, "Shirt").headerBytes, 'x');
        ASSERT_EQ(Image::MeasureHeaderRoom(s, "Shirt").headerBytes, c.headerBytes);
        if (c.copies > 1) {
            ZentroJobSettings one = s;
            one.NumberOfCopies = 1;
            ASSERT_TRUE(Image::MeasureHeaderRoom(one, "Shirt").Fits()) << "the global header holds them";
        }
        PrintDesign command(host);
        EXPECT_EQ(command.Run(true, false), c.outcome);
        if (c.outcome == PrintOutcome::Queued) {
            EXPECT_EQ(host.patterns.size(), 1u) << "the file dialog was shown";
            EXPECT_EQ(command.GetRequest().outputPath, "/out/Shirt.quorvan");
            continue;
        }
        EXPECT_TRUE(host.patterns.empty()) << "no file dialog";
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages.back(), "Settings too large");
        ASSERT_FALSE(host.texts.empty());
        ZentroJobSettings written = s;
        // The refusal text is compared with one made from the settings as the command holds them,
        // where Z7800 has this flag on.
        written.PrintUnderbaseWithColor = written.PrintUnderbaseWithColor || std::string(c.model) == "Z7800";
        std::string expected;
        ASSERT_FALSE(Image::SettingsFitHeaders(written, "Shirt", expected));
        EXPECT_EQ(host.texts.back(), expected);
        EXPECT_NE(expected.find("24,576 bytes"), std::string::npos) << expected;
    }
}

// At -3 a 4 inch print still has 1 inch on the platen; at -4 it ends at 0 and is outside. The far
// corner itself, 16, 20, still counts as inside.
TEST(PrintDesign, PartlyOutsideIsAccepted)
{
    ZentroJobSettings s;
    s.PlatenSize = Dimension(16, 20, kInch);
    s.OutputSize = Dimension(4, 4, kInch);
    s.Position = Dimension(-3, -3, kInch);
    EXPECT_FALSE(IsOutsidePlaten(s));
    s.Position = Dimension(-4, 1, kInch);
    EXPECT_TRUE(IsOutsidePlaten(s));
    s.Position = Dimension(16, 20, kInch);
    EXPECT_FALSE(IsOutsidePlaten(s));
}

TEST(PrintDesign, ThumbnailSizesAndBlend)
{
    // The image is created without clearing its pixels, so it has to be filled before use.
    wxImage view(10, 10, false);
    view.SetRGB(wxRect(0, 0, 10, 10), 0, 0, 0);
    // The longer side becomes 512 and the other keeps the proportion: 512 * 500 / 1000 = 256.
    // Smaller sizes are enlarged, as 100 x 100 below shows.
    wxImage t = MakePrintThumbnail(view, wxSize(1000, 500), wxPoint(0, 0), *wxWHITE);
    EXPECT_EQ(t.GetWidth(), 512);
    EXPECT_EQ(t.GetHeight(), 256);
    EXPECT_FALSE(t.HasAlpha());
    t = MakePrintThumbnail(view, wxSize(100, 100), wxPoint(0, 0), *wxWHITE);
    EXPECT_EQ(t.GetWidth(), 512);
    EXPECT_EQ(t.GetHeight(), 512);

    wxImage half(100, 100, false);
    half.SetRGB(wxRect(0, 0, 100, 100), 0, 0, 0);
    // Creates the alpha plane, one byte per pixel; without it GetAlpha returns null and the fill
    // would write through it.
    half.SetAlpha();
    std::fill(half.GetAlpha(), half.GetAlpha() + 100 * 100, 128);
    t = MakePrintThumbnail(half, wxSize(100, 100), wxPoint(0, 0), wxColour(200, 100, 0));
    EXPECT_FALSE(t.HasAlpha());
    // Black at alpha 128 leaves the background a share of 127/255, so red 200 becomes about 99 and
    // green 100 about 49. The tolerance of 2 allows for rounding.
    EXPECT_NEAR(t.GetRed(256, 256), 200 * 127 / 255, 2);
    EXPECT_NEAR(t.GetGreen(256, 256), 100 * 127 / 255, 2);
}

} // namespace print_design_test
