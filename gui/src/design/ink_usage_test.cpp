// The ink-usage test series: its driver job, the queue messages it counts
// and the table it writes.
#include "gui/design/ink_usage_test.h"

#include <condition_variable>
#include <functional>
#include <mutex>

#include <boost/filesystem.hpp>

#include "gui/printsettings/print_settings.h"
#include "jobs/job.h"
#include "jobs/log_client.h"
#include "jobs/queue_manager.h"
#include "printers/printer_info.h"
#include "printjob/print_job.h"
#include "widgets/main_thread.h"

namespace Velbrook {

namespace fs = boost::filesystem;
using namespace InkUsageSeries;

namespace {

const char kColorInput[] = "cmyk_boxes.pdf";
const char kWhiteInput[] = "black_box.pdf";
const char kTable[] = "inkusage.csv";
const char kFolder[] = "InkUsage";
// How often a wait looks at the driver job's own cancel request.
constexpr std::chrono::milliseconds kCancelPoll(100);

// With a job the line is logged through that job, otherwise through the current log client, which
// is what Setup and WriteResults rely on. The field name has to match the %[...] place in the
// format, as "file" does for %[file]; without a field only the format is sent.
void LogSeries(int level, const std::string& format, const char* field = nullptr, const std::string& value = "",
               Queue::Job* job = nullptr)
{
    LogInfo::Map fields(level);
    fields[RegisteredString<char>("_Format")].SetString(format);
    if (field)
        fields[RegisteredString<char>(field)].SetString(value);
    if (job)
        job->Log(fields);
    else
        CVLFClient::GetCurrentClient()->Log(fields);
}

} // namespace

// State that the InkUsageTest object, the driver job and the calls posted to the main thread have
// in common. Posted calls hold it by weak pointer and do nothing once it is gone.
struct InkUsageTest::Shared {
    InkUsageHost* host = nullptr;   // main thread only; null once the owner is gone
    // Claimed by Setup with a compare-and-exchange, so two series cannot overlap. It is released
    // by a refused Setup or by the end of Run.
    std::atomic<bool> running{false};
    std::atomic<bool> started{false};
    // Atomic so that it can be read without the lock, yet Cancel sets it under the mutex: a waiter
    // that has just tested it cannot then miss the notify.
    std::atomic<bool> cancel{false};

    std::mutex mutex;               // guards the members below and the waits
    std::condition_variable cv;     // loaded, added, an action run, cancel
    bool loaded = false;
    // Not reset between series. Run notes the value before it prints and waits for a higher one,
    // so only the increase counts.
    uint64_t added = 0;             // test jobs added so far
    std::string expectedPrintFile;
    fs::path outputFolder;

    ResultTable rows;
    TestJobCounter counter;
    // Stays registered after Run has returned, because the print jobs may finish later and their
    // messages still have to reach HandleMessage. The next Setup or the destructor takes it off
    // the queue.
    std::shared_ptr<Impl> impl;     // the latest driver (also the queue's receiver)

    void WriteResults();
};

// Writes the whole table anew from a copy of the rows, so each finished test job replaces the
// earlier table with a fuller one. The lock covers only the read of the folder, not the file
// access. With no rows, no file is made.
void InkUsageTest::Shared::WriteResults()
{
    fs::path folder;
    {
        std::lock_guard<std::mutex> lock(mutex);
        folder = outputFolder;
    }
    const ResultList copy = rows.Copy();
    if (copy.empty())
        return;
    const fs::path path = folder / kTable;
    if (FormatResults(path, copy))
        LogSeries(5, "Ink usage tests: %[file] written", "file", path.string());
    else
        LogSeries(3, "Ink usage tests: the table %[file] could not be written", "file", path.string());
}

// Plays two parts. As a job, its Run operates the window step by step; as a monitor, its
// HandleMessage counts the print jobs that result. The two meet in Shared, where HandleMessage
// raises `added` and Run waits for it.
class InkUsageTest::Impl : public Queue::Job, public Queue::Manager::Monitor {
public:
    Impl(std::shared_ptr<Shared> state, const fs::path& programFolder, const Options& options)
        : m_state(std::move(state)), m_options(options)
    {
        m_colorInputs.push_back(programFolder / kColorInput);
        m_whiteInput = programFolder / kWhiteInput;
        SetName("Ink usage tests");
    }

    bool IsPersistent() override { return false; }
    bool CountsAgainstLimit() override { return false; }

    Result Run() override;
    bool HandleMessage(Queue::Manager& manager, const Queue::Manager::MessagePtr& message) override;

private:
    enum class Waited { Done, Canceled, TimedOut };

    // Waits under the state's lock until `done` holds, a cancel or the limit.
    Waited Wait(std::chrono::milliseconds limit, const std::function<bool()>& done);
    // The condition never holds, so the wait ends by its limit or by a cancel. Running out of time
    // is the normal end here and is therefore reported as Done.
    Waited Sleep(std::chrono::milliseconds span) { return Wait(span, [] { return false; }) == Waited::Canceled
                                                              ? Waited::Canceled : Waited::Done; }
    // Runs one host call on the main thread and waits until it has run.
    Waited OnMain(const std::function<bool(InkUsageHost&)>& call, bool& answer);
    // OnMain; an unanswered or refused call ends the series with a log line.
    bool Do(const std::function<bool(InkUsageHost&)>& call, const std::string& what, const std::string& subject);
    Result Fail(const std::string& format, const char* field, const std::string& value);

    std::shared_ptr<Shared> m_state;
    Options m_options;
    std::vector<fs::path> m_colorInputs;
    fs::path m_whiteInput;
    // Set by Do each time it returns false, for Run to return. It keeps a cancel apart from a real
    // failure.
    Result m_failure = Error;
};

// `done` is called with the mutex held, so it may read the guarded members but must not lock
// again. It is tested before the cancel, so a condition that already holds gives Done even in a
// canceled series.
InkUsageTest::Impl::Waited InkUsageTest::Impl::Wait(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    while (!done()) {
        if (m_state->cancel || ShouldCancel())
            return Waited::Canceled;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Waited::TimedOut;
        // The job's own cancel request does not notify the condition variable, so no sleep lasts
        // longer than kCancelPoll. A limit of 250 ms is slept as 100, 100 and 50 ms unless
        // something wakes it earlier.
        m_state->cv.wait_until(lock, std::min(deadline, now + kCancelPoll));
    }
    return Waited::Done;
}

InkUsageTest::Impl::Waited InkUsageTest::Impl::OnMain(const std::function<bool(InkUsageHost&)>& call, bool& answer)
{
    struct Outcome {
        bool ran = false;
        bool answer = false;
    };
    // Held by shared pointer because the wait can time out or be canceled before the main thread
    // gets to the call. The late call then still has a valid place for its answer.
    auto outcome = std::make_shared<Outcome>();
    std::weak_ptr<Shared> weak = m_state;
    MainThread::CallAfter([weak, outcome, call] {
        const auto state = weak.lock();
        if (!state)
            return;
        bool result = false;
        // The host is called without the lock: FileLoaded takes the same mutex, and would block
        // for good if the host reached it from inside this call. A missing host or a canceled
        // series leaves the answer false.
        if (state->host && !state->cancel)
            result = call(*state->host);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            outcome->ran = true;
            outcome->answer = result;
        }
        state->cv.notify_all();
    });
    // Captures by reference are fine in this condition, since Wait uses it only before OnMain
    // returns. The posted call above outlives that and captures by value.
    const Waited waited = Wait(m_options.actionLimit, [&] { return outcome->ran; });
    answer = waited == Waited::Done && outcome->answer;
    return waited;
}

InkUsageTest::Impl::Result InkUsageTest::Impl::Fail(const std::string& format, const char* field,
                                                     const std::string& value)
{
    LogSeries(3, format, field, value, this);
    return Error;
}

bool InkUsageTest::Impl::Do(const std::function<bool(InkUsageHost&)>& call, const std::string& what,
                              const std::string& subject)
{
    bool answer = false;
    const Waited waited = OnMain(call, answer);
    // The posted call skips the host after a cancel but still marks itself as run, which looks
    // like a refusal. Testing the flag again turns that into Canceled and keeps a false error out
    // of the log.
    if (waited == Waited::Canceled || m_state->cancel) {
        m_failure = Canceled;
        return false;
    }
    if (!answer) {
        m_failure = Error;
        LogSeries(3, "Ink usage tests: " + what + " for %[design] failed", "design", subject, this);
        return false;
    }
    return true;
}

// Works through the color pass, then the white one; within a pass through each image, each printer
// planned for it and each step of that plan. One step sets the options, saves the design and
// prints, then waits until the job is added, not until it is finished. The first failure or cancel
// ends the whole series.
Queue::Job::Result InkUsageTest::Impl::Run()
{
    // Every way out ends the series and tells the window.
    struct End {
        std::shared_ptr<Shared> state;
        ~End()
        {
            // A step that failed before its job was added leaves a row waiting. It is dropped here
            // so that no later job can pick it up.
            state->rows.DropWaiting();
            // Cleared before the host is told, so IsRunning is already false when
            // InkUsageTestEnded is called.
            state->running = false;
            std::weak_ptr<Shared> weak = state;
            // An exception leaving a destructor would end the program, so a failed post is
            // swallowed.
            try {
                MainThread::CallAfter([weak] {
                    if (auto s = weak.lock())
                        if (s->host)
                            s->host->InkUsageTestEnded();
                });
            } catch (const std::exception&) {
                // No poster: nobody to tell.
            }
        }
    } end{m_state};

    // A printer source given in the options takes the place of the installed list.
    const Printer::Info::Map printers = m_options.printers ? m_options.printers() : Printer::Info::GetList(0);
    fs::path folder;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        folder = m_state->outputFolder;
    }
    for (Pass pass : {Pass::Color, Pass::White}) {
        const bool white = pass == Pass::White;
        const std::vector<PrinterPlan> plans = PlanPass(printers, pass);
        const std::vector<fs::path> inputs = white ? std::vector<fs::path>{m_whiteInput} : m_colorInputs;
        for (const fs::path& input : inputs) {
            const fs::path copy = folder / input.filename();
            boost::system::error_code ec;
            // The copy, not the original, is opened in the window. Overwriting lets a series run
            // again in a folder that still holds the images of an earlier one.
            fs::copy_file(input, copy, fs::copy_option::overwrite_if_exists, ec);
            if (ec)
                return Fail("Ink usage tests: the image %[file] could not be copied into the output folder", "file",
                            input.string());
            {
                // Must come before OpenImage: FileLoaded may arrive while that call is still
                // running, and clearing the flag afterwards would lose it and let the wait time
                // out.
                std::lock_guard<std::mutex> lock(m_state->mutex);
                m_state->loaded = false;
            }
            const std::string image = copy.string();
            if (!Do([image](InkUsageHost& h) { return h.OpenImage(image); }, "opening the image", image))
                return m_failure;
            const Waited loaded = Wait(m_options.loadLimit, [this] { return m_state->loaded; });
            if (loaded == Waited::Canceled)
                return Canceled;
            if (loaded == Waited::TimedOut)
                return Fail("Ink usage tests: the image %[file] was not shown in time", "file", image);

            for (const PrinterPlan& plan : plans) {
                const std::string id = plan.id;
                if (!Do([id](InkUsageHost& h) { return h.ChoosePrinter(id); }, "choosing the printer", id))
                    return m_failure;
                if (Sleep(m_options.listSettle) == Waited::Canceled)
                    return Canceled;
                for (int button : {int(ID_PS_CENTER_H), int(ID_PS_CENTER_V),
                                   int(ID_PS_PROFILE_NONE)})
                    if (!Do([button](InkUsageHost& h) { return h.PressButton(button); }, "pressing a button", id))
                        return m_failure;
                if (plan.platen) {
                    const ZentroModelInfo::Platen platen = *plan.platen;
                    if (!Do([platen](InkUsageHost& h) { return h.SelectPlaten(platen); }, "selecting the platen",
                              id))
                        return m_failure;
                }

                for (const InkUsageSeries::Step& step : plan.steps) {
                    const fs::path design = folder / step.designName;
                    const std::string name = design.string();
                    // Appended before printing, so that the row is already waiting when
                    // TakeRowForJob or HandleMessage looks for one.
                    m_state->rows.Append(MakeRow(plan, step));
                    const auto quality = step.quality;
                    const auto dotSize = step.dotSize;
                    // Set in both passes, because a white pass would otherwise leave the box
                    // ticked for a later series that starts with color.
                    if (!Do([white](InkUsageHost& h) {
                            return h.SetCheckBox(ID_PS_UNDERBASE, white);
                        }, "setting the underbase", name))
                        return m_failure;
                    if (white &&
                        (!Do([](InkUsageHost& h) { return h.SetCheckBox(ID_PS_UNDERBASE_ONLY, true); },
                               "setting \"Print underbase only\"", name) ||
                         !Do([](InkUsageHost& h) { return h.SetCheckBox(ID_PS_CONTENT_BASED, false); },
                               "clearing \"Content based\"", name)))
                        return m_failure;
                    if (!Do([white, quality](InkUsageHost& h) { return h.SelectQuality(white, quality); },
                              "selecting the quality", name) ||
                        !Do([white, dotSize](InkUsageHost& h) { return h.SelectDotSize(white, dotSize); },
                              "selecting the dot size", name))
                        return m_failure;
                    {
                        // Stored before the print button is pressed, so GetTestPath already
                        // answers for this step when printing begins. It is the design's path with
                        // the extension changed: a design "a.xyz" gives "a.quorvan".
                        std::lock_guard<std::mutex> lock(m_state->mutex);
                        m_state->expectedPrintFile = fs::path(design).replace_extension(".quorvan").string();
                    }
                    if (!Do([name](InkUsageHost& h) { return h.SetDesignPath(name); }, "setting the design path",
                              name) ||
                        !Do([](InkUsageHost& h) { return h.PostCommand(kSaveCommand); }, "saving the design", name))
                        return m_failure;
                    // Do only tells that the save command was accepted, so a fixed pause follows
                    // before printing.
                    if (Sleep(m_options.saveSettle) == Waited::Canceled)
                        return Canceled;
                    // Read before the button is pressed. The job may be added while PressButton is
                    // still running, and a later reading would already include it, leaving the
                    // wait below without an increase to see.
                    uint64_t before = 0;
                    {
                        std::lock_guard<std::mutex> lock(m_state->mutex);
                        before = m_state->added;
                    }
                    if (!Do([](InkUsageHost& h) { return h.PressButton(kPrintButton); }, "printing", name))
                        return m_failure;
                    const Waited added = Wait(m_options.jobLimit, [&] { return m_state->added > before; });
                    if (added == Waited::Canceled)
                        return Canceled;
                    if (added == Waited::TimedOut)
                        return Fail("Ink usage tests: no print job was added for %[design]", "design", name);
                }
            }
        }
    }
    LogSeries(5, "Ink usage tests: every test job queued", nullptr, "", this);
    return Success;
}

// Sees the messages of the whole queue, so it first sorts out the test jobs. Other jobs, the
// driver itself among them, are no PrintJob or lack the ink-usage setting and go to the counter
// with `test` false. Each path returns true.
bool InkUsageTest::Impl::HandleMessage(Queue::Manager&, const Queue::Manager::MessagePtr& message)
{
    if (!message || !message->job)
        return true;
    const auto job = message->job;
    if (message->type == Queue::Manager::Message::JobAdded) {
        auto print = std::dynamic_pointer_cast<PrintJob>(job);
        const bool test = print && print->GetSettings().m_bRunInkUsageTests;
        if (!m_state->counter.Added(job->GetID(), test))
            return true;
        // The print command attaches the row before it queues the job; a
        // job queued otherwise takes the waiting row here.
        auto row = m_state->rows.TakeWaiting();
        // A detail that the print command has already attached is kept, since replacing it would
        // cut the job off from its own row.
        if (row && !print->GetJobImpl().inkUsageDetail)
            print->GetJobImpl().inkUsageDetail = row->detail;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            ++m_state->added;
        }
        m_state->cv.notify_all();
    } else if (message->type == Queue::Manager::Message::JobFinished) {
        // The table is written again only when the counter accepts the finished job, so unrelated
        // jobs cause no file access.
        if (m_state->counter.Finished(job->GetID()))
            m_state->WriteResults();
    }
    return true;
}

InkUsageTest::InkUsageTest(InkUsageHost& host) : m_state(std::make_shared<Shared>())
{
    m_state->host = &host;
}

// Cancels first, then clears the host, so a call still in the main thread's queue finds nothing to
// act on. The driver may be waiting for a call this blocked thread cannot run; the cancel is what
// lets it leave that wait.
InkUsageTest::~InkUsageTest()
{
    Cancel();
    m_state->host = nullptr;
    // The driver wakes on the cancel at once; bounded all the same.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        // The end of Run clears `running` without a notify, so the flag is looked at again every
        // kCancelPoll.
        while (m_state->running && std::chrono::steady_clock::now() < deadline)
            m_state->cv.wait_for(lock, kCancelPoll);
    }
    if (m_state->impl)
        Queue::GetManager().RemoveReceiver(static_cast<Messaging::Receiver*>(m_state->impl.get()));
}

// Checks the images and the folder before it touches the results of the last series, so a refusal
// there leaves them readable. Returns true once the driver is queued; the outcome of the series
// itself comes later through InkUsageTestEnded.
bool InkUsageTest::Setup(const Options& options)
{
    bool expected = false;
    if (!m_state->running.compare_exchange_strong(expected, true)) {
        LogSeries(4, "Ink usage tests: a series is running already");
        return false;
    }
    // Gives back the claim on `running`. Without it, one refused start would block every later
    // one.
    auto refuse = [this](const std::string& format, const std::string& file) {
        LogSeries(3, format, "file", file);
        m_state->running = false;
        return false;
    };
    for (const char* name : {kColorInput, kWhiteInput}) {
        const fs::path input = options.programFolder / name;
        boost::system::error_code ec;
        if (!fs::is_regular_file(input, ec))
            return refuse("Ink usage tests: the test image %[file] is missing", input.string());
    }
    const fs::path folder = options.userDataFolder / kFolder;
    boost::system::error_code ec;
    // Made with 0777 under the process's umask, as any folder of ours.
    fs::create_directories(folder, ec);
    // Tests the result rather than the error code, so a folder that exists already is accepted.
    if (!fs::is_directory(folder, ec))
        return refuse("Ink usage tests: the output folder %[file] could not be made", folder.string());

    // The receiver of the last series goes before the rows and the counter are cleared, since it
    // works on this same state.
    if (m_state->impl)
        Queue::GetManager().RemoveReceiver(static_cast<Messaging::Receiver*>(m_state->impl.get()));
    m_state->rows.Clear();
    m_state->counter.Clear();
    m_state->cancel = false;
    m_state->started = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->outputFolder = folder;
        m_state->expectedPrintFile.clear();
        m_state->loaded = false;
    }
    auto impl = std::make_shared<Impl>(m_state, options.programFolder, options);
    impl->Messaging::Receiver::SetSelf(impl);
    m_state->impl = impl;
    // Registered before any test job can be printed, so that no JobAdded is missed. The mask has
    // one bit for each message type wanted.
    Queue::GetManager().AddReceiver(impl, 1u << Queue::Manager::Message::JobAdded |
                                              1u << Queue::Manager::Message::JobFinished);
    // If the driver is not queued, Run never gets to release `running`, so the registration is
    // undone here and refuse gives the claim back.
    if (!Queue::GetManager().AddJob(impl, Queue::Manager::Dedicated)) {
        Queue::GetManager().RemoveReceiver(static_cast<Messaging::Receiver*>(impl.get()));
        m_state->impl.reset();
        return refuse("Ink usage tests: the driver could not be queued (%[file])", folder.string());
    }
    m_state->started = true;
    return true;
}

void InkUsageTest::FileLoaded()
{
    if (!m_state->running)
        return;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->loaded = true;
    }
    m_state->cv.notify_all();
}

void InkUsageTest::Cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->cancel = true;
    }
    m_state->cv.notify_all();
}

bool InkUsageTest::IsRunning() const
{
    return m_state->running;
}

// Empty from Setup until the first step. After the series it keeps the path of the last step until
// the next Setup.
std::string InkUsageTest::GetTestPath() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->expectedPrintFile;
}

// Takes the waiting row, so HandleMessage does not give the same row to the job again. Returns
// null when no series is running or no row waits, as for an ordinary print.
std::shared_ptr<InkUsageDetail> InkUsageTest::TakeRowForJob()
{
    if (!m_state->running)
        return nullptr;
    const auto row = m_state->rows.TakeWaiting();
    return row ? row->detail : nullptr;
}

fs::path InkUsageTest::GetOutputFolder() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->outputFolder;
}

ResultList InkUsageTest::GetResults() const
{
    return m_state->rows.Copy();
}

} // namespace Velbrook
