/*
 * Checks a design's print settings and turns them into a queued print job, and separately builds
 * the picture shown for a print. PrintDesign::Run leads: it fills m_request from the host window,
 * passes it through a chain of checks that each end the run with their own PrintOutcome, then
 * settles the job name, the output path and the log info. CheckDestinationProfiles reads its
 * settings from m_request, so Run has to fill them first. The small free functions hold the rules
 * for names, extensions and position. All dialogs go through m_host, and the job reaches the queue
 * manager only once its options are complete.
 */
#include "gui/design/print_design.h"

#include <algorithm>
#include <cmath>

#include <boost/filesystem/path.hpp>

#include "config/inkset.h"
#include "config/profile.h"
#include "image/headimage.h"
#include "jobs/file_manager.h"
#include "jobs/queue_manager.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "printjob/zentro_model_info.h"
#include "core/serialization.h"

namespace Velbrook {

namespace {

using Units::kInch;

bool SameResolution(const Dimension& a, const Dimension& b)
{
    // The comparison is exact, with no tolerance, so 600 x 600 does not match 600 x 1200, nor a
    // value that differs by rounding.
    return a.GetHorizontal() == b.GetHorizontal() && a.GetVertical() == b.GetVertical();
}

bool HasProfileData(const Printer::InkSet::CurveAndProfile& pair)
{
    // An inkset entry can exist without a usable profile: both a null pointer and a profile with
    // empty data count as none.
    return pair.second && !pair.second->GetData().IsEmpty();
}

} // namespace

std::string PathStem(const std::string& path)
{
    // Only the last extension is dropped: "/art/shirt.v2.png" gives "shirt.v2".
    return boost::filesystem::path(path).stem().string();
}

std::string PrintFileExtension(const std::string& printerType)
{
    return printerType == "Zentro" ? "quorvan" : "prn";
}

// Returns the untranslated text of the problem, or an empty string when the name is usable. An
// empty name passes, so callers that need a name test for that themselves.
std::string JobNameProblem(const std::string& name)
{
    // Bytes are read as unsigned because plain char may be signed, and then the bytes of a UTF-8
    // letter would be negative and slip past the test. This pass runs first, so a name with both
    // kinds of problem gets the ASCII message.
    for (unsigned char c : name)
        if (c >= 128)
            return "Please use ASCII characters only";
    bool bad = !name.empty() && name[0] == '.';
    for (unsigned char c : name)
        if (c == '/' || c < 32 || c == 127)
            bad = true;
    if (bad)
        return "Job names may not contain \"/\", control characters or start with \".\"";
    return std::string();
}

// Tells whether the image misses the platen altogether; partial overlap is accepted. With an
// output 4 in wide, a horizontal position of -3 in puts the right edge at 1 in, which still
// prints, while -4 in puts it at 0 and counts as outside.
bool IsOutsidePlaten(const ZentroJobSettings& s)
{
    const Quantity zero(0.0, kInch);
    if (s.Position.GetHorizontal() > s.PlatenSize.GetHorizontal() ||
        s.Position.GetVertical() > s.PlatenSize.GetVertical())
        return true;
    const Quantity right = s.Position.GetHorizontal() + s.OutputSize.GetHorizontal();
    const Quantity bottom = s.Position.GetVertical() + s.OutputSize.GetVertical();
    return right <= zero || bottom <= zero;
}

// Looks up the inkset entries this job would use and requires profile data in them. Shows the
// message itself, so the caller only has to stop on false.
bool PrintDesign::CheckDestinationProfiles(const SelectedPrinter& printer)
{
    const ZentroJobSettings& s = m_request.settings;
    Printer::InkSet::Selector color, white;
    // A quality name is needed only to choose between several sets. With one set, or without a
    // model, both selectors keep their default state.
    if (printer.inkSet->GetSets().size() > 1 && printer.model) {
        for (const auto& r : printer.model->GetColorResolutions())
            if (SameResolution(r.Value, s.Resolution) && static_cast<uint32_t>(r.Passes) == s.ColorPasses) {
                color.quality = r.Name;
                break;
            }
        for (const auto& r : printer.model->GetWhiteResolutions())
            if (SameResolution(r.Value, s.UnderbaseResolution) &&
                static_cast<uint32_t>(r.Passes) == s.UnderbasePasses) {
                white.quality = r.Name;
                break;
            }
    }
    bool ok;
    // A job with an underbase needs two entries, underbase and dark, and fails if either lacks
    // data. Without an underbase the light entry alone decides.
    if (s.GenerateUnderbase) {
        ok = HasProfileData(printer.inkSet->GetProfileAndCurve(white, Printer::InkSet::kUnderbase, true)) &&
             HasProfileData(printer.inkSet->GetProfileAndCurve(white, Printer::InkSet::kDark, true));
    } else {
        ok = HasProfileData(printer.inkSet->GetProfileAndCurve(color, Printer::InkSet::kLight, false));
    }
    if (!ok)
        m_host.ShowMessage(m_host.Translate("Need destination profile"),
                           m_host.Translate("This inkset does not have a destination profile, so you can not "
                                            "print non-CMYK files"));
    return ok;
}

// Finds a valid job name, asking only if the design's file name cannot serve. Writes name only
// when it returns true; false means the user cancelled or left the answer empty.
bool PrintDesign::AskJobName(std::string& name)
{
    std::string proposal = PathStem(m_host.GetDesignPath());
    if (!proposal.empty() && JobNameProblem(proposal).empty()) {
        name = proposal;
        return true;
    }
    for (;;) {
        // The item's file name is just a fallback for a design without a path. A design name that
        // was rejected above stays as the proposal, so the user can correct it.
        if (proposal.empty())
            proposal = PathStem(m_host.GetItemPath());
        std::string answer;
        if (!m_host.AskText(m_host.Translate("Enter job name"),
                            m_host.Translate("Please enter a job name.  This will be displayed in the queue and on "
                                             "the printer"),
                            proposal, answer) ||
            answer.empty())
            return false;
        const std::string problem = JobNameProblem(answer);
        if (problem.empty()) {
            name = answer;
            return true;
        }
        m_host.ShowMessage(m_host.Translate("Invalid characters"), m_host.Translate(problem), true);
        // The rejected answer becomes the next proposal, so the user edits it and need not type it
        // again.
        proposal = answer;
    }
}

// Runs the checks in a fixed order and stops at the first that fails. toFile selects between a
// file chosen by the user and a name built from the job name; queue decides whether a job is
// created at all.
PrintOutcome PrintDesign::Run(bool toFile, bool queue)
{
    // Starts from an empty request, so that no path, name or log entry of an earlier run survives
    // an early return.
    m_request = PrintRequest();
    m_request.toFile = toFile;
    if (!m_host.TransferDataFromWindow())
        return PrintOutcome::TransferFailed;

    ZentroJobSettings& s = m_request.settings;
    // This assignment replaces the whole settings object, so the values set singly below must come
    // after it. s refers into m_request, and later changes to it therefore reach both the request
    // and the job.
    s = m_host.GetPanelSettings();
    s.m_bOutputTiffFiles = m_host.GetOutputTiffFiles();
    s.m_bRunInkUsageTests = m_host.IsInkUsageTestActive();
    s.ProgramVersion = "5.2.3.14541";

    SelectedPrinter printer;
    if (!m_host.GetSelectedPrinter(printer))
        return PrintOutcome::NoPrinter;
    if (!printer.inkSet) {
        m_host.ShowMessage(m_host.Translate("No inkset"), m_host.Translate("This printer does not have an inkset."));
        return PrintOutcome::NoInkSet;
    }
    if (s.ICCHandling != 0) {
        if (!CheckDestinationProfiles(printer))
            return PrintOutcome::NoDestinationProfile;
    } else if (m_host.GetItemColorSpace() != 2) {
        m_host.ShowMessage(m_host.Translate("Need input profile"),
                           m_host.Translate("Files that are not CMYK must use ICC profiles to be printed"));
    }
    if ((s.ImageBackground == 2 || s.ImageBackground == 3) && !m_host.ItemHasTransparency(s.ImageBackground)) {
        // Missing transparency is a question and not an error: the run goes on if the user agrees.
        if (!m_host.AskYesCancel(m_host.Translate("No transparency"),
                                 m_host.Translate("An option for custom transparency has been selected, but there "
                                                  "is no transparency data.  Do you want to print anyway?")))
            return PrintOutcome::NoTransparencyDeclined;
    }
    if (IsOutsidePlaten(s)) {
        m_host.ShowMessage(m_host.Translate("Outside print"),
                           m_host.Translate("The image is outside the print boundaries"));
        return PrintOutcome::OutsidePrint;
    }
    if (s.NumberOfCopies == 0) {
        m_host.ShowMessage(m_host.Translate("Message"),
                           m_host.Translate("\"Number of copies\" must be 1 or greater"));
        m_host.FocusCopies();
        return PrintOutcome::NoCopies;
    }
    // Run requests and ink-usage tests skip the question about saving the design. For other
    // prints, the answer 5101 ends the run and any other lets it continue.
    if (!m_host.IsFromRunRequest() && !m_host.IsInkUsageTestActive()) {
        if (m_host.ConfirmSaveDesign() == 5101)
            return PrintOutcome::SaveCancelled;
    }
    if (!AskJobName(m_request.jobName))
        return PrintOutcome::NameCancelled;
    // The settings as the job writes them into its layer files' headers.
    if (s.BaseModel == "Z7800")
        s.PrintUnderbaseWithColor = true;
    std::string tooLarge;
    if (!Image::SettingsFitHeaders(s, m_request.jobName, tooLarge)) {
        m_host.ShowMessage(m_host.Translate("Settings too large"), tooLarge, true);
        return PrintOutcome::SettingsTooLarge;
    }

    const std::string extension = PrintFileExtension(printer.type);
    if (toFile) {
        if (m_host.IsInkUsageTestActive()) {
            m_request.outputPath = m_host.GetInkUsageTestPath();
        } else {
            const bool zentro = printer.type == "Zentro";
            // Repeats until the user picks an acceptable file name or cancels. The job name is
            // offered as the default each time.
            for (;;) {
                std::string path;
                if (!m_host.ChooseOutputFile(
                        m_host.Translate(zentro ? "Tintora print files" : "Zu 7400 print files"),
                        zentro ? "*.quorvan" : "*.prn", m_host.Translate("Enter a filename for your print file"),
                        m_request.jobName, path))
                    return PrintOutcome::FileCancelled;
                // Only the last path component is held to the job name rules. The folders above it
                // may contain other characters, and the full path contains "/" in any case.
                const std::string fileName = boost::filesystem::path(path).filename().string();
                if (fileName.empty() || !JobNameProblem(fileName).empty()) {
                    m_host.ShowMessage(m_host.Translate("Invalid characters"),
                                       m_host.Translate("Please use ASCII characters only"), true);
                    continue;
                }
                m_request.outputPath = path;
                break;
            }
        }
    } else {
        // Without a file target the path is a bare name with no folder, for example
        // "shirt.quorvan" for job "shirt" on a Zentro printer.
        m_request.outputPath = m_request.jobName + "." + extension;
    }

    if (queue)
        m_host.ShowQueueWindow();

    LogInfo::Map& info = m_request.info;
    const std::string design = m_host.GetDesignPath();
    // The "design" entry is added only for a design that has a path. The map is passed to the
    // job's constructor below, so it has to be complete by then.
    if (!design.empty())
        info["design"].SetPath(boost::filesystem::path(design));
    info["platen"].SetString(m_host.GetChoiceText("platen"));
    info["color_quality"].SetString(m_host.GetChoiceText("color_quality"));
    info["color_dot_size"].SetString(m_host.GetChoiceText("color_dot_size"));
    info["white_quality"].SetString(m_host.GetChoiceText("white_quality"));
    info["white_dot_size"].SetString(m_host.GetChoiceText("white_dot_size"));

    // Without queueing the work ends here: m_request is filled, no job is made, and the outcome is
    // the same as for a queued job.
    if (!queue)
        return PrintOutcome::Queued;

    std::shared_ptr<GUIPrintJob> job;
    // An exception from building the path or the job is turned into JobFailed, before anything has
    // been added to the queue.
    try {
        FileManager::File printFile;
        MakePrintFilePath(printFile, m_request.jobName);
        job = std::make_shared<GUIPrintJob>(FileManager::File(boost::filesystem::path(m_host.GetItemPath())),
                                            printFile, s, info, printer.id);
    } catch (const std::exception&) {
        return PrintOutcome::JobFailed;
    }
    PrinterJobOptions& options = job->GetOptions();
    options.JobName = m_request.jobName;
    options.OutputPath = SerializationHelper::WidePath(m_request.outputPath);
    options.FinalOutputPath = options.OutputPath;
    options.OutputKind = toFile ? 1 : 2;

    wxImage thumbnail;
    // A thumbnail is optional; if none can be made, the job is queued without one.
    if (m_host.MakeThumbnail(s.OnlyPrintUnderbase, thumbnail) && thumbnail.IsOk())
        job->PostThumbnail(thumbnail);

    if (m_host.IsFromRunRequest()) {
        job->GetJobImpl().SetUseJobFiles();
        // The design is reset only after the item path and thumbnail have been taken from the host
        // for this job.
        m_host.NewDesign();
    }
    // A test job of an ink-usage series carries its row from the start.
    if (s.m_bRunInkUsageTests)
        job->GetJobImpl().inkUsageDetail = m_host.TakeInkUsageRow();
    // Comes last because the queue may take up the job once it is added; options, thumbnail and
    // ink-usage row must be in place before that.
    if (!Queue::GetManager().AddJob(job, Queue::Manager::Queued))
        return PrintOutcome::JobFailed;
    return PrintOutcome::Queued;
}

// Draws the view on a canvas of the medium's size and scales it to fit 512 x 512. The result has
// no alpha channel: see-through parts show the textile colour. An invalid view gives a plain
// textile picture.
wxImage MakePrintThumbnail(const wxImage& view, const wxSize& medium, const wxPoint& position,
                           const wxColour& textile)
{
    // At least one pixel each way, so the divisions by width and height below cannot divide by
    // zero.
    const int width = std::max(1, medium.GetWidth()), height = std::max(1, medium.GetHeight());
    wxImage canvas(width, height, false);
    canvas.SetRGB(wxRect(0, 0, width, height), textile.Red(), textile.Green(), textile.Blue());
    const bool alpha = view.IsOk() && view.HasAlpha();
    if (alpha) {
        canvas.SetAlpha();
        // SetAlpha without data leaves the new channel uninitialised. Zero makes everything
        // outside the pasted view transparent, so it ends up in the textile colour.
        std::fill(canvas.GetAlpha(), canvas.GetAlpha() + static_cast<size_t>(width) * height, 0);
    }
    if (view.IsOk())
        canvas.Paste(view, position.x, position.y);

    // The smaller ratio keeps the proportions and fits both sides: 1024 x 768 gives 0.5 and thus
    // 512 x 384. A small medium is enlarged, as 256 x 128 becomes 512 x 256.
    const float s = static_cast<float>(std::min(512.0 / width, 512.0 / height));
    const int newW = static_cast<int>(static_cast<float>(width) * s);
    const int newH = static_cast<int>(static_cast<float>(height) * s);
    // A very narrow medium can round down to 0 pixels, as 2000 x 1 does with its scale of 0.256,
    // hence the minimum of 1.
    canvas.Rescale(std::max(1, newW), std::max(1, newH), wxIMAGE_QUALITY_HIGH);

    if (canvas.HasAlpha()) {
        const int n = canvas.GetWidth() * canvas.GetHeight();
        // These pointers are fetched after Rescale because it replaces the image's buffers.
        unsigned char* rgb = canvas.GetData();
        const unsigned char* a = canvas.GetAlpha();
        const int tr = textile.Red(), tg = textile.Green(), tb = textile.Blue();
        for (int i = 0; i < n; ++i) {
            const int av = a[i];
            if (av == 255)
                continue;
            // Mixes by alpha in integers. Textile 200, pixel 100 and alpha 51 give (200 * 204 +
            // 100 * 51) / 255 = 180; alpha 0 gives exactly the textile colour.
            rgb[3 * i] = static_cast<unsigned char>((tr * (255 - av) + rgb[3 * i] * av) / 255);
            rgb[3 * i + 1] = static_cast<unsigned char>((tg * (255 - av) + rgb[3 * i + 1] * av) / 255);
            rgb[3 * i + 2] = static_cast<unsigned char>((tb * (255 - av) + rgb[3 * i + 2] * av) / 255);
        }
        // Copying only the colour bytes into a new image drops the alpha channel, which is already
        // worked into the colours.
        wxImage plain(canvas.GetWidth(), canvas.GetHeight(), false);
        std::copy(rgb, rgb + 3 * n, plain.GetData());
        canvas = plain;
    }
    return canvas;
}

} // namespace Velbrook
