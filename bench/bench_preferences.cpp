// The "Preferences" page of the print settings panel (needs DISPLAY, Xvfb)
// against plain work of the same kind, in one run:
//
//   create: the page's values at creation over a profile library of about
//           1,000 profiles (the system colour folders' and made ones: RGB
//           display profiles, CMYK device links, gray display profiles):
//           the display units, the grid, the four profile lists filtered
//           and labelled, the default profiles chosen; the reference runs
//           the same three filter tests over the library and appends the
//           same labels to three plain wxChoice controls.
//   apply:  "Apply" pressed (the panel's transfer, the checks and keys, the
//           copy into the program settings and their save); the reference
//           saves the same values with Velbrook::Settings::Save.
// The sides alternate round by round; the medians of the rounds are
// compared. Peak RSS is printed.
//
// Targets: create <= 1.5x the reference; apply <= 1.2x.
#include "bench_args.h"
#include "bench_panel.h"
#include "bench_status.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <lcms2.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include "config/profile.h"
#include "core/blob.h"
#include "gui/app/app_base.h"
#include "gui/printsettings/preferences_model.h"
#include "gui/printsettings/print_settings.h"
#include "widgets/class_choice.h"
#include "widgets/settings.h"

using namespace Velbrook;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kUsage =
    "usage: bench_preferences [profiles [rounds]]\n"
    "  profiles: size of the profile library (default 1000, at least 50)\n"
    "  rounds: page creations and applies per side (default 20, at least 4)\n"
    "  Needs DISPLAY (Xvfb).\n";

void Describe(cmsHPROFILE h, const std::string& text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text.c_str());
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

// A made profile, registered, of kind i % 3: RGB display, CMYK device link,
// gray display; each one's bytes differ.
Color::ProfilePtr MakeProfile(int i)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 5000 + (i % 1500));
    cmsHPROFILE h = nullptr;
    std::string what;
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.5 + (i % 997) / 1000.0);
    switch (i % 3) {
    case 0: {
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* curves[3] = {curve, curve, curve};
        h = cmsCreateRGBProfile(&white, &primaries, curves);
        what = "Made RGB";
        break;
    }
    case 1:
        h = cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 150.0 + (i % 249));
        what = "Made CMYK link";
        break;
    default:
        h = cmsCreateGrayProfile(&white, curve);
        what = "Made gray";
        break;
    }
    cmsFreeToneCurve(curve);
    if (!h)
        return Color::ProfilePtr();
    Describe(h, what + " " + std::to_string(i));
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(h, &bytes[0], &size);
    cmsCloseProfile(h);
    Color::ProfilePtr profile;
    Color::Profile::LoadFromData(Blob(bytes.size(), bytes.data(), "made"), profile);
    if (profile)
        profile->SetName(what + " " + std::to_string(i));
    return profile;
}

// The median of the rounds (a loaded machine's stalls land in a few).
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    const int wanted = static_cast<int>(args.Int(0, 1000, 50, 100000));
    const int rounds = static_cast<int>(args.Int(1, 20, 4, 100000));
    PanelBench bench("bench_preferences", "bench-preferences-%%%%%%");
    if (!bench.Started())
        return 1;
    int result = 0;
    {
        TintoraAppBase& base = bench.Base();
        Color::ProfileLibrary& library = base.GetLibraries().profiles;
        library.LoadSystemProfiles();
        for (int i = 0; static_cast<int>(library.GetObjects().size()) < wanted && i < 10 * wanted; ++i)
            if (Color::ProfilePtr made = MakeProfile(i))
                library.Add(made);
        const std::size_t profiles = library.GetObjects().size();
        const long libraryRss = StatusKiB("VmRSS:");

        PrintSettings* panel = bench.ShowPanel();
        Drain();
        panel->TransferDataToWindow();
        Drain();

        // The reference's lists and the labels the page shows.
        auto* plainFrame = new wxFrame(nullptr, wxID_ANY, "plain");
        auto* plainSizer = new wxBoxSizer(wxVERTICAL);
        wxChoice* plain[3];
        for (wxChoice*& c : plain) {
            c = new wxChoice(plainFrame, wxID_ANY);
            plainSizer->Add(c);
        }
        plainFrame->SetSizerAndFit(plainSizer);
        plainFrame->Show();
        const int ids[3] = {ID_PS_GRAY_PROFILE, ID_PS_RGB_PROFILE, ID_PS_CMYK_PROFILE};
        bool (*const tests[3])(const Color::ProfilePtr&) = {&Color::IsUsableGrayProfile, &Color::IsUsableRGBProfile,
                                                            &Color::IsUsableCMYKProfile};
        std::map<const Color::Profile*, wxString> labels[3];
        std::size_t listed[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            IndexedClassChoice<Color::Profile>* choice = panel->GetDefaultProfileChoice(ids[k]);
            listed[k] = choice->GetCount();
            for (unsigned i = 0; i < choice->GetCount(); ++i) {
                Color::ProfilePtr p;
                choice->GetValue(static_cast<int>(i), p);
                labels[k][p.get()] = choice->GetString(i);
            }
        }

        PreferencesModel& model = panel->GetPreferences();
        PreferencesView& view = panel->GetPreferencesView();
        Settings& program = base.GetProgramSettings();
        wxWindow* apply = panel->FindWindow(ID_PS_PREFERENCES_APPLY);
        std::vector<double> pageTimes, plainTimes, applyTimes, saveTimes;
        long sink = 0;
        for (int r = -1; r < rounds; ++r) {   // round -1 warms up
            // A new page's list of units starts empty.
            panel->GetDisplayUnitsChoice()->Clear();
            const auto t0 = Clock::now();
            PreferencesModel fresh;
            fresh.SetSettings(program);
            sink += fresh.ShowAtCreation(view) ? 1 : 0;
            const auto t1 = Clock::now();
            // (The fields let go of the fresh model's grid when it goes.)
            for (int k = 0; k < 3; ++k) {
                plain[k]->Clear();
                for (const auto& entry : library.GetObjects()) {
                    const auto profile = std::dynamic_pointer_cast<Color::Profile>(entry.second);
                    if (tests[k](profile))
                        plain[k]->Append(labels[k][profile.get()], new wxStringClientData(labels[k][profile.get()]));
                }
                if (plain[k]->GetCount())
                    plain[k]->SetSelection(0);
                sink += static_cast<long>(plain[k]->GetCount());
            }
            const auto t2 = Clock::now();
            // "Apply" and the reference's save take turns at going first
            // (a file written just before writes faster).
            const auto pressApply = [&] {
                const auto a = Clock::now();
                model.GridSize().SetX(0.5 + (r & 1) * 0.25, Quantity::QUnit(Quantity::Inch));
                wxCommandEvent click(wxEVT_BUTTON, ID_PS_PREFERENCES_APPLY);
                click.SetEventObject(apply);
                apply->GetEventHandler()->ProcessEvent(click);
                Drain();
                return Seconds(a, Clock::now());
            };
            const auto saveSame = [&] {
                // The same values with another grid size, so that the file is
                // written again as "Apply" wrote it (an unchanged store
                // writes nothing).
                const auto a = Clock::now();
                Settings copy = program;
                Dimension other = model.GridSize();
                other.SetX(0.6 + (r & 1) * 0.25, Quantity::QUnit(Quantity::Inch));
                copy["grid_size"].SetDimension(other);
                sink += copy.Save() ? 1 : 0;
                return Seconds(a, Clock::now());
            };
            double applied = 0, saved = 0;
            if (r & 1) {
                saved = saveSame();
                applied = pressApply();
            } else {
                applied = pressApply();
                saved = saveSame();
            }
            if (r >= 0) {
                pageTimes.push_back(Seconds(t0, t1));
                plainTimes.push_back(Seconds(t1, t2));
                applyTimes.push_back(applied);
                saveTimes.push_back(saved);
            }
        }
        Dimension stored;
        if (!program.GetItem("grid_size").GetDimension(stored)) {
            std::fprintf(stderr, "bench_preferences: \"Apply\" stored no grid size\n");
            result = 1;
        }
        std::printf("preferences page, %zu profiles (listed gray %zu, RGB %zu, CMYK %zu), %d rounds, checksum %ld\n",
                    profiles, listed[0], listed[1], listed[2], rounds, sink);
        const double pageTime = Median(pageTimes), plainTime = Median(plainTimes);
        const double applyTime = Median(applyTimes), saveTime = Median(saveTimes);
        std::printf("  create: page %.2f ms, filters + plain choices %.2f ms, ratio %.2f (target <= 1.5)\n",
                    pageTime * 1e3, plainTime * 1e3, pageTime / plainTime);
        std::printf("  apply:  page %.2f ms, Settings::Save %.2f ms, ratio %.2f (target <= 1.2)\n",
                    applyTime * 1e3, saveTime * 1e3, applyTime / saveTime);
        std::printf("  peak RSS %.1f MB (%.1f MB once the library was made)\n", StatusKiB("VmHWM:") / 1024.0,
                    libraryRss / 1024.0);
        plainFrame->Destroy();
    }
    return result;
}
