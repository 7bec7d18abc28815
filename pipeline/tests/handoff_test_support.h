#pragma once
// Doubles of the send-lock and hand-off tests: a printer back-end that
// records what a job does with it (and offers a recording printer
// connection for print files), printer services that hand it out, and a
// print job whose input is already accepted.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobsettings/printer_directory.h"
#include "pipeline/printer_handoff.h"
#include "printercomm/linkwell.h"
#include "printjob/print_services.h"
#include "wait_until.h"

namespace HandoffTest {

using namespace Velbrook;

// A printer connection that keeps the frames and pieces it is given.
class RecordingConnection : public PrinterCommBase {
public:
    bool StartJob(const char* jobName, AbortCallback, void*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::string("start ") + (jobName ? jobName : ""));
        return startOk;
    }
    bool EndJob(AbortCallback, void*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("end");
        return endOk;
    }
    void SendReset() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("reset");
    }
    bool GetStatus() override { return true; }
    int ReadData(unsigned char*, int, AbortCallback, void*, int, int) override { return 0; }

    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<int> pieces;
    std::string bytes;
    std::vector<int> waits;   // the per-wait time-out of each piece
    bool startOk = true, endOk = true;
    int failAtPiece = -1;     // this piece (from 0) is not sent whole

protected:
    int DoSendData(const unsigned char* data, int length, AbortCallback, void*, int timeoutMs, int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (int(pieces.size()) == failAtPiece)
            return length / 2;
        pieces.push_back(length);
        waits.push_back(timeoutMs);
        bytes.append(reinterpret_cast<const char*>(data), std::size_t(length));
        return length;
    }
    void ClearReadData() override {}
    int GetResponseBuffer(std::unique_ptr<unsigned char[]>&) override { return 0; }
};

// A back-end that records its calls. Status: `states` are answered in turn
// (the last one repeats).
class RecordingBackend : public Zentro::ZentroPrinter, public PrinterConnectionSource {
public:
    explicit RecordingBackend(std::string id = "p1", int32_t connection = kEthernet)
        : Zentro::ZentroPrinter(id, "Shop printer", "Zentro", 0, connection, "127.0.0.1")
    {
    }
    int32_t Attach(const std::shared_ptr<Progress::Worker>&) override
    {
        ++attaches;
        Note("attach");
        return attachResult;
    }
    int32_t Detach() override
    {
        ++detaches;
        Note("detach");
        return 0;
    }
    int32_t GetStatus(PrinterStatus& status) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::size_t i = std::min<std::size_t>(statusQueries, states.size() - 1);
        ++statusQueries;
        status.State = states[i];
        return statusResult;
    }
    int32_t Connect(const PrinterJobOptions& options) override
    {
        ++connects;
        jobName = options.JobName;
        return 0;
    }
    int32_t StartJob() override
    {
        ++starts;
        Note("start " + jobName);
        return startResult;
    }
    int32_t EndJob() override
    {
        ++ends;
        Note("end");
        return 0;
    }
    int32_t OpenLayerFile(const std::wstring& path) override
    {
        Note("open " + std::string(path.begin(), path.end()));
        return openResult;
    }
    int32_t SendLayer(int32_t index, const std::shared_ptr<Progress::Worker>& worker) override
    {
        Note("send " + std::to_string(index));
        if (sendDelay.count())
            std::this_thread::sleep_for(sendDelay);
        if (cancelOnSend && worker)
            worker->Cancel();
        return index == failIndex ? Zentro::ZENTROFAILED : 0;
    }
    int32_t CloseLayerFile() override
    {
        Note("close");
        return 0;
    }
    int32_t LayerCount() override { return int32_t(layerColors.size()); }
    int32_t GetLayerColors(int32_t index, std::vector<std::string>& colors) override
    {
        colors.clear();
        if (index < 0 || index >= LayerCount())
            return 1;
        colors = layerColors[std::size_t(index)];
        return 0;
    }
    std::shared_ptr<PrinterCommBase> GetPrinterConnection() override { return connection; }

    void Note(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(what);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<int32_t> states{PrinterStatus::kReady};
    std::vector<std::vector<std::string>> layerColors{{"white"}};
    std::atomic<int> attaches{0}, detaches{0}, connects{0}, starts{0}, ends{0};
    std::size_t statusQueries = 0;
    int32_t statusResult = 0, attachResult = 0, startResult = 0, openResult = 0;
    int32_t failIndex = -1;
    bool cancelOnSend = false;
    std::chrono::milliseconds sendDelay{0};
    std::string jobName;
    std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
};

class RecordingServices : public PrinterServices {
public:
    std::string GetConnection(const PrinterDirectory::Entry&) const override { return "127.0.0.1"; }
    std::shared_ptr<const ZentroModelInfo> GetModelInfo(const PrinterDirectory::Entry&) const override
    {
        return nullptr;
    }
    std::shared_ptr<Zentro::ZentroPrinter> GetPrinter(const PrinterDirectory::Entry& entry) const override
    {
        ++polls;
        if (polls < backendAfter)
            return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& b : backends)
            if (b->GetID() == entry.GetID())
                return b;
        return nullptr;
    }
    void RequestDiscovery(int level) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        discoveries.push_back(level);
    }
    void MarkPresent(const std::string& printerID) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        present.push_back(printerID);
    }

    mutable std::mutex mutex;
    std::vector<std::shared_ptr<RecordingBackend>> backends;
    mutable std::atomic<int> polls{0};
    int backendAfter = 0;
    mutable std::vector<int> discoveries;
    mutable std::vector<std::string> present;
};

// A print job whose input was accepted (no file needed).
class AcceptedJob : public PrintJob {
public:
    AcceptedJob(const std::string& printerID, FileType type = ImageFile)
    {
        addOutcome_ = Success;
        impl_->fileType = type;
        impl_->printerID = printerID;
        impl_->SetLayers(1u << White);
    }
    // The most derived class stops the reports of the job's steps before any
    // part of the job goes.
    ~AcceptedJob() override { StopReports(); }
};

// A clock for the wait for a printer whose rounds pass at once: each sleep
// moves the clock on by its length. The wait's time-out then comes after a
// known number of rounds, however busy the machine is.
class InstantRounds : public PrinterWaitClock {
public:
    std::chrono::steady_clock::time_point Now() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return now;
    }
    bool Sleep(std::chrono::milliseconds length, const std::function<bool()>& canceled) override
    {
        if (canceled && canceled())
            return true;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now += length;
            ++sleeps;
        }
        std::this_thread::yield();
        return canceled && canceled();
    }
    int Sleeps()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sleeps;
    }

private:
    std::mutex mutex;
    std::chrono::steady_clock::time_point now{};
    int sleeps = 0;
};

using TestWait::WaitUntil;

} // namespace HandoffTest
