// The print settings panel (needs DISPLAY, Xvfb): printer switches and
// transfers of the real panel against the same updates on plain wx
// controls, in one run.
//
//   switch: the panel takes the other print-to-file printer ("KT40 file",
//           "Zu 7400 file" by turns) and handles the events that follows
//           (platen, qualities, dot ranges); the reference clears and
//           fills five plain choices with the same entries, selects them
//           and sets the copies text and the two direction boxes.
//   pair:   TransferDataToWindow, its queued events and
//           TransferDataFromWindow of a design's settings; the reference
//           sets the same kinds of plain controls (twelve sliders, six
//           check boxes, seven choices, a text) and reads them back.
// The two sides alternate in blocks of 50; the panel's stores of the chosen
// printer's ID (a settings file written per change) are left out, so that
// the panel's own work is measured. Peak RSS and the RSS growth over the
// measured rounds (after a warm-up) are printed.
//
// Targets: panel / reference <= 3 for both; growth < 2 MB.
#include "bench_args.h"
#include "bench_panel.h"
#include "bench_status.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "gui/app/app_base.h"
#include "gui/printsettings/print_settings.h"
#include "printers/printer_info.h"

using namespace Velbrook;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kUsage =
    "usage: bench_print_settings [count]\n"
    "  count: printer switches and transfer pairs per side (default 1000, at least 100)\n"
    "  Needs DISPLAY (Xvfb).\n";

int Wrap(int turn, int size)
{
    return ((turn % size) + size) % size;
}

// The plain controls of the reference.
struct Plain {
    wxFrame* frame = nullptr;
    std::vector<wxChoice*> choices;   // platen, quality, dot range, underbase quality, underbase dot range, ...
    std::vector<wxSlider*> sliders;
    std::vector<wxCheckBox*> checks;
    wxTextCtrl* text = nullptr;

    Plain()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "plain");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        for (int i = 0; i < 7; ++i) {
            choices.push_back(new wxChoice(frame, wxID_ANY));
            sizer->Add(choices.back());
        }
        for (int i = 0; i < 12; ++i) {
            sliders.push_back(new wxSlider(frame, wxID_ANY, 0, -100, 100));
            sizer->Add(sliders.back());
        }
        for (int i = 0; i < 6; ++i) {
            checks.push_back(new wxCheckBox(frame, wxID_ANY, "check"));
            sizer->Add(checks.back());
        }
        text = new wxTextCtrl(frame, wxID_ANY);
        sizer->Add(text);
        frame->SetSizerAndFit(sizer);
        frame->Show();
    }
    // The entries of one printer's lists, as the panel fills them.
    void Switch(const std::vector<std::vector<wxString>>& lists, int turn)
    {
        for (std::size_t i = 0; i < lists.size() && i < choices.size(); ++i) {
            wxChoice* c = choices[i];
            c->Clear();
            for (const wxString& label : lists[i])
                c->Append(label, new wxStringClientData(label));
            c->SetSelection(Wrap(turn, static_cast<int>(lists[i].size())));
        }
        if (text->IsEmpty())
            text->ChangeValue("1");
        checks[0]->SetValue(turn & 1);
        checks[1]->SetValue(turn & 1);
        Drain();
    }
    long Pair(int turn)
    {
        long sum = 0;
        for (std::size_t i = 0; i < sliders.size(); ++i)
            sliders[i]->SetValue(Wrap(turn + static_cast<int>(i), 50));
        for (std::size_t i = 0; i < checks.size(); ++i)
            checks[i]->SetValue(((turn + i) & 1) != 0);
        for (wxChoice* c : choices)
            if (c->GetCount())
                c->SetSelection(Wrap(turn, static_cast<int>(c->GetCount())));
        text->ChangeValue(wxString::Format("%d", Wrap(turn, 999)));
        Drain();
        for (wxSlider* s : sliders)
            sum += s->GetValue();
        for (wxCheckBox* c : checks)
            sum += c->GetValue();
        for (wxChoice* c : choices)
            sum += c->GetSelection();
        long copies = 0;
        text->GetValue().ToLong(&copies);
        return sum + copies;
    }
};

std::vector<wxString> Entries(wxChoice* choice)
{
    std::vector<wxString> list;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        list.push_back(choice->GetString(i));
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 1);
    const int count = static_cast<int>(args.Int(0, 1000, 100, 1000000));
    PanelBench bench("bench_print_settings", "bench-print-settings-%%%%%%");
    if (!bench.Started())
        return 1;
    int result = 0;
    {
        PrintSettings* panel = bench.ShowPanel();
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (!panel->GetPrinter() && Clock::now() < until) {
            Drain();
            wxTheApp->ProcessIdle();
            ::usleep(10000);
        }
        const Printer::Info::Map list = Printer::Info::GetList(0);
        if (!panel->GetPrinter() || !list.count("KT40 file") || !list.count("Zu 7400 file")) {
            std::fprintf(stderr, "bench_print_settings: the print-to-file printers are not listed\n");
            result = 1;
        } else {
            const Printer::InfoPtr printers[2] = {list.at("KT40 file"), list.at("Zu 7400 file")};
            PrintSettingsModel& model = panel->GetModel();
            PrintSettingsView& view = panel->GetView();
            // The reference's entries: what the panel shows for each printer.
            std::vector<std::vector<wxString>> entries[2];
            for (int p = 0; p < 2; ++p) {
                model.OnPrinterSelected(view, printers[p]);
                Drain();
                entries[p] = {Entries(panel->GetPlatenChoice()), Entries(panel->GetQualityChoice()),
                              Entries(panel->GetDotRangeChoice()), Entries(panel->GetUnderbaseQualityChoice()),
                              Entries(panel->GetUnderbaseDotRangeChoice())};
            }
            Plain plain;
            ZentroJobSettings design = panel->GetJobSettings();
            design.GenerateUnderbase = true;
            design.ICCIntent = 3;
            design.ColorBrightness = 1.2;
            design.UnderbaseChoke = Quantity(0.01, Quantity::QUnit(Quantity::Inch));

            long sink = 0;
            double panelSwitch = 0, plainSwitch = 0, panelPair = 0, plainPair = 0;
            long rssStart = 0;
            const int block = 50;
            const int warm = 100;
            for (int done = -warm; done < count; done += block) {
                if (done == 0)
                    rssStart = StatusKiB("VmRSS:");
                const bool measured = done >= 0;
                auto t0 = Clock::now();
                for (int i = 0; i < block; ++i) {
                    model.OnPrinterSelected(view, printers[(done + i) & 1]);
                    Drain();
                }
                auto t1 = Clock::now();
                for (int i = 0; i < block; ++i)
                    plain.Switch(entries[(done + i) & 1], done + i);
                auto t2 = Clock::now();
                for (int i = 0; i < block; ++i) {
                    panel->GetJobSettings() = design;
                    panel->GetJobSettings().NumberOfCopies = static_cast<uint32_t>(1 + Wrap(done + i, 9));
                    panel->TransferDataToWindow();
                    Drain();
                    sink += panel->TransferDataFromWindow() ? 1 : 0;
                }
                auto t3 = Clock::now();
                for (int i = 0; i < block; ++i)
                    sink += plain.Pair(done + i);
                auto t4 = Clock::now();
                if (measured) {
                    panelSwitch += std::chrono::duration<double>(t1 - t0).count();
                    plainSwitch += std::chrono::duration<double>(t2 - t1).count();
                    panelPair += std::chrono::duration<double>(t3 - t2).count();
                    plainPair += std::chrono::duration<double>(t4 - t3).count();
                }
            }
            const long rssEnd = StatusKiB("VmRSS:");
            const int measuredCount = (count + block - 1) / block * block;
            std::printf("print settings panel, %d of each (after %d warm-up), checksum %ld\n", measuredCount, warm,
                        sink);
            std::printf("  printer switch: panel %.1f us, plain controls %.1f us, ratio %.2f (target <= 3)\n",
                        panelSwitch / measuredCount * 1e6, plainSwitch / measuredCount * 1e6,
                        panelSwitch / plainSwitch);
            std::printf("  To/From pair:   panel %.1f us, plain controls %.1f us, ratio %.2f (target <= 3)\n",
                        panelPair / measuredCount * 1e6, plainPair / measuredCount * 1e6, panelPair / plainPair);
            std::printf("  peak RSS %.1f MB; RSS growth over the measured rounds %.2f MB (target < 2)\n",
                        StatusKiB("VmHWM:") / 1024.0, (rssEnd - rssStart) / 1024.0);
            plain.frame->Destroy();
        }
    }
    return result;
}
