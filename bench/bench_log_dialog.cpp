// "Show log" of the queue window on small job files that hold huge texts,
// the dialog shown under the display in DISPLAY (Xvfb), against the same on
// a plain job's log of 20 records.
//
// The job files, made first in this process:
//   plain       20 records of a print job's kind (the reference);
//   references  one record of a 100 KB text and 9,999 list items referring
//               to it (the archive stores the record once);
//   one line    one record of a 30 MB text on one line;
//   lines       one record of 30 MB of text with a line feed every 80 bytes;
//   template    one record whose template names a 60 KB field 4,000 times,
//               and 9,999 references to it;
//   long log    12,000 records of a print job's kind.
// A side is this program started again ("child FILE"): it starts the
// toolkit, then times what the queue window's "Show log" does (the job's
// records read from its saved file, the dialog's text made of them, the log
// dialog made, its text control filled and the dialog shown) until the
// dialog is open: shown, and the main thread answers a timer. It then
// waits until the text is laid out, and tells how long that took and the
// longest time the main thread did not answer meanwhile. Its peak resident
// size is its own; the sides alternate in pairs (bench_pairs.h).

#include "bench_args.h"
#include "bench_pairs.h"
#include "bench_scratch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "core/archives.h"
#include "core/shared_serialization.h"
#include "gui/queue/job_dialogs.h"
#include "jobs/job_file.h"
#include "jobs/job_log_text.h"
#include "jobs/log_record.h"
#include "jobs/saved_jobs.h"
#include "widgets/wx_text.h"

using LogList = std::list<std::shared_ptr<Velbrook::CVLFMessage>>;
VELBROOK_SERIALIZATION_SHARED_OBJECT(Velbrook::CVLFMessage)
VELBROOK_SERIALIZATION_SHARED_OBJECT(LogList)

namespace {

namespace fs = boost::filesystem;
using namespace Velbrook;

const char kUsage[] =
    "usage: bench_log_dialog [pairs]\n"
    "  pairs: alternating pairs per job file (default 3). Needs DISPLAY (Xvfb).\n"
    "  \"Show log\" on small job files with huge texts against a plain job's log.\n";

std::shared_ptr<CVLFMessage> Record(const std::string& format)
{
    auto record = std::make_shared<CVLFMessage>(LogInfo::Map(VLF_LEVEL_INFORMATION));
    (*record)[VLFKey::Format()].SetString(format);
    (*record)[VLFKey::Time()].SetTimeNow();
    return record;
}

// A job file whose "log.xml" is the list, as the program writes it.
bool WriteJob(const fs::path& path, const LogList& records)
{
    auto list = std::make_shared<LogList>(records);
    std::ostringstream xml;
    {
        boost::archive::xml_oarchive oa(xml);
        oa << boost::serialization::make_nvp("log", list);
    }
    Queue::JobFile::Writer writer(path);
    return writer.AddBytes("log.xml", xml.str()) && writer.Commit();
}

// A print job's records: layers, ink, the printer.
LogList PrintJobRecords(int count)
{
    LogList records;
    for (int i = 0; i < count; ++i) {
        auto record = Record(i % 2 ? "Layer %[layer] of %[name] sent to %[printer] (%[bytes] bytes)"
                                   : "Ink used by %[name]: %[ml|.3f] mL");
        (*record)["layer"] = static_cast<std::int64_t>(i);
        (*record)["name"].SetString("T-shirt front " + std::to_string(i / 2));
        (*record)["printer"].SetString("10.0.0.41 press");
        (*record)["bytes"] = static_cast<std::int64_t>(1000000 + i);
        (*record)["ml"] = 1.25 + i;
        records.push_back(record);
    }
    return records;
}

// One record `copies` times (the archive keeps it once).
LogList Referred(const std::shared_ptr<CVLFMessage>& record, int copies)
{
    return LogList(std::size_t(copies), record);
}

bool Make(const fs::path& root)
{
    std::string text(100000, 'x');
    auto references = Record("%[t]");
    (*references)["t"].SetString(text);
    text.assign(30000000, 'y');
    auto oneLine = Record("%[t]");
    (*oneLine)["t"].SetString(text);
    for (std::size_t i = 79; i < text.size(); i += 80)
        text[i] = '\n';
    auto lines = Record("%[t]");
    (*lines)["t"].SetString(text);
    text.clear();
    std::string names;
    for (int i = 0; i < 4000; ++i)
        names += "%[t]";
    auto named = Record(names);
    (*named)["t"].SetString(std::string(60000, 'z'));
    return WriteJob(root / "plain.job", PrintJobRecords(20)) &&
           WriteJob(root / "references.job", Referred(references, 10000)) &&
           WriteJob(root / "one_line.job", Referred(oneLine, 1)) && WriteJob(root / "lines.job", Referred(lines, 1)) &&
           WriteJob(root / "template.job", Referred(named, 10000)) &&
           WriteJob(root / "long_log.job", PrintJobRecords(12000));
}

// A side: "Show log" on the file, as the queue window does it. Tells the
// seconds until the dialog is open (shown, and the main thread answers a
// 10 ms timer), the records read, the text's lines and bytes, the seconds
// until its text is laid out (the main thread idle three times: the text
// view lays its text out in the background, at a higher priority than the
// toolkit's idle time) and the longest the main thread did not answer
// meanwhile.
int ShowLog(const fs::path& file)
{
    wxApp::SetInstance(new wxApp);
    int argc = 1;
    char name[] = "bench_log_dialog";
    char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv))
        return 1;
    int status = 1;
    {
        const auto start = BenchPairs::Now();
        const Queue::Job::LogListPtr log = Queue::SavedJobs::ReadLog(file);
        if (!log)
            return 1;
        const std::string text = Queue::JobLogText(*log, [](const std::string& s) { return s; });
        LogDialog dialog(nullptr, 10067, "Log", wxDefaultPosition, wxSize(400, 300),
                         wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
        dialog.GetTextCtrl()->SetValue(ShownText(text));
        dialog.Show();
        dialog.Update();
        double open = -1, longest = 0;
        auto last = BenchPairs::Now();
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (open < 0)
                open = BenchPairs::Since(start);
            else
                longest = std::max(longest, BenchPairs::Since(last));
            last = BenchPairs::Now();
        });
        timer.Start(10);
        wxGUIEventLoop loop;
        int idles = 0;
        dialog.Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
            if (open >= 0 && ++idles == 3)
                loop.Exit();
            else
                event.RequestMore();
        });
        loop.Run();
        timer.Stop();
        const double laidOut = BenchPairs::Since(start);
        const double lines = double(std::count(text.begin(), text.end(), '\n'));
        status = BenchPairs::Tell({open, double(log->size()), lines, double(text.size()), laidOut, longest}) ? 0 : 1;
        dialog.Hide();
    }
    wxEntryCleanup();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "child")
        return ShowLog(argv[2]);
    const BenchArgs args(argc, argv, kUsage, 1);
    const int pairs = int(args.Int(0, 3, 1, 1000));
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_log_dialog: needs DISPLAY (run it under Xvfb)\n");
        return 2;
    }
    const BenchScratch scratch("bench-log-dialog-%%%%%%");
    const fs::path& root = scratch.Path();
    if (!Make(root)) {
        std::fprintf(stderr, "making the job files failed\n");
        return 1;
    }
    const auto side = [&](const char* file) { return BenchPairs::Self({"child", (root / file).string()}); };
    struct File {
        const char* file;
        const char* name;
    };
    for (const File& f : {File{"references.job", "references: a 100 KB text and 9,999 references to it"},
                          File{"one_line.job", "one line: a 30 MB text on one line"},
                          File{"lines.job", "lines: 30 MB of text in lines of 80 bytes"},
                          File{"template.job", "template: a 60 KB field named 4,000 times, 9,999 references"},
                          File{"long_log.job", "long log: 12,000 records of a print job's kind"}}) {
        std::vector<double> laidOut, longest;
        BenchPairs::Result last;
        const std::string title = std::string("Show log, ") + f.name + " (" +
                                  std::to_string(fs::file_size(root / f.file)) + " bytes of job file), until open";
        if (!BenchPairs::Run(title.c_str(), "plain job's log", pairs, [&] { return last = side(f.file); },
                             [&] { return side("plain.job"); },
                             [&](const BenchPairs::Result& ours, const BenchPairs::Result& plain) {
                                 if (ours.told.size() != 6 || plain.told.size() != 6)
                                     return false;
                                 laidOut.push_back(ours.told[4]);
                                 longest.push_back(ours.told[5]);
                                 return true;
                             }))
            return 1;
        std::printf("  (goal: open within 2 s, peak at most 300 MB) %.0f records read, %.0f lines, %.0f KiB of "
                    "text;\n  laid out after %s s, the main thread answering meanwhile within %s s\n",
                    last.told[1], last.told[2], last.told[3] / 1024.0,
                    BenchPairs::Spread(laidOut, "%.3g / %.3g / %.3g").c_str(),
                    BenchPairs::Spread(longest, "%.3f / %.3f / %.3f").c_str());
        std::fflush(stdout);
    }
    return 0;
}
