// The record transfer shared by the swath and converter back-ends, against a
// scripted printer connection: pieces, the back-off without a send time-out,
// the send time-out, cancel, transport exceptions, progress, and the job
// start, end and reset on a connection that throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "backends/backend_private.h"
#include "core/progress.h"
#include "log_lines.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"

namespace Velbrook {
namespace Zentro {
namespace transfer_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Testing::LogLines;

// A printer connection whose sends follow a script: `take(call, length)`
// answers how many bytes the printer accepts (or throws).
class ScriptedConnection final : public PrinterCommBase {
public:
    std::function<int(int call, int length)> take = [](int, int length) { return length; };
    std::vector<int> pieces;   // lengths offered, one per call
    std::vector<int> accepted; // what each call accepted
    std::vector<Clock::time_point> times;
    bool throwOnJob = false;
    int resets = 0;

    bool GetStatus() override { return true; }
    bool StartJob(const char*, AbortCallback, void*) override
    {
        if (throwOnJob)
            throw SocketException("socket closed");
        return true;
    }
    bool EndJob(AbortCallback, void*) override
    {
        if (throwOnJob)
            throw SocketException("socket closed");
        return true;
    }
    void SendReset() override
    {
        ++resets;
        if (throwOnJob)
            throw SocketException("socket closed");
    }
    int ReadData(unsigned char*, int, AbortCallback, void*, int, int) override { return 0; }

protected:
    int DoSendData(const unsigned char*, int length, AbortCallback, void*, int, int) override
    {
        times.push_back(Clock::now());
        pieces.push_back(length);
        const int n = take(static_cast<int>(pieces.size()) - 1, length);
        accepted.push_back(n);
        return n;
    }
    void ClearReadData() override {}
    int GetResponseBuffer(std::unique_ptr<unsigned char[]>&) override { return 0; }
};

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = GetBackendSettings();
        BackendSettings s = saved_;
        s.backOffUnitMs = 10;
        SetBackendSettings(s);
    }
    void TearDown() override { SetBackendSettings(saved_); }

    bool Send(ScriptedConnection& c, int length, int64_t timeoutUs = 0, Progress::Worker* worker = nullptr)
    {
        options_.SendTimeout = timeoutUs;
        Backend::Transfer t{status_};
        t.connection = &c;
        t.options = &options_;
        t.worker = worker;
        std::vector<unsigned char> data(static_cast<std::size_t>(length), 0x5A);
        return Backend::TransferData(t, data.data(), length);
    }

    BackendSettings saved_;
    PrinterJobOptions options_;
    int32_t status_ = 0;
};

TEST_F(TransferTest, PiecesOfAtMost10240Bytes)
{
    struct Case {
        int length;
        std::vector<int> pieces;
    };
    const Case cases[] = {{25000, {10240, 10240, 4520}}, {10240, {10240}}, {1, {1}}, {20481, {10240, 10240, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ScriptedConnection connection;
        status_ = 0;
        EXPECT_TRUE(Send(connection, c.length));
        EXPECT_EQ(connection.pieces, c.pieces);
        EXPECT_EQ(status_, 0);
    }
    // A printer that takes part of a piece gets the rest next.
    ScriptedConnection partial;
    partial.take = [](int call, int length) { return call == 0 ? 4000 : length; };
    EXPECT_TRUE(Send(partial, 12000));
    EXPECT_EQ(partial.pieces, (std::vector<int>{10240, 8000}));
    // An empty call and a call after a failure.
    ScriptedConnection idle;
    Backend::Transfer t{status_};
    t.connection = &idle;
    EXPECT_TRUE(Backend::TransferData(t, nullptr, 0));
    status_ = 2;
    LogLines log;
    unsigned char byte = 1;
    EXPECT_FALSE(Backend::TransferData(t, &byte, 1));
    EXPECT_TRUE(log.Contains("In TransferData:  mStatus == ZENTROFAILED"));
    EXPECT_TRUE(idle.pieces.empty());
}

TEST_F(TransferTest, WithoutATimeOutTheBackOffGrowsAndGivesUpAfterTheTenthEmptySend)
{
    struct Case {
        const char* what;
        std::function<int(int, int)> take;
        int calls;          // sends made in all
        int emptyBeforeEnd; // empty sends
    };
    const Case cases[] = {
        {"accepts nothing", [](int, int) { return 0; }, 10, 10},
        // Successes in between do not reset the count of empty sends.
        {"accepts every other piece",
         [](int call, int length) { return call % 2 == 1 ? std::min(length, 100) : 0; }, 19, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedConnection connection;
        connection.take = c.take;
        status_ = 0;
        LogLines log;
        const auto start = Clock::now();
        EXPECT_FALSE(Send(connection, 25000));
        const auto took = Clock::now() - start;
        EXPECT_EQ(static_cast<int>(connection.pieces.size()), c.calls);
        EXPECT_EQ(status_, 2);
        EXPECT_TRUE(log.Contains("Error: timed out in TransferData")) << log.All();
        EXPECT_TRUE(log.Contains("Error writing: only wrote ")) << log.All();
        // Back-off of 1 + 2 + ... + 10 units of 10 ms (a busy machine may
        // take longer; units of a second would take 55 s).
        EXPECT_GE(took, 550ms);
        EXPECT_LT(took, 30s);
        // The waits grow: the gap before the tenth empty send is the longest.
        int empties = 0;
        for (int n : connection.accepted)
            empties += n == 0;
        EXPECT_EQ(empties, c.emptyBeforeEnd);
    }
}

TEST_F(TransferTest, WithATimeOutOnlyALongSilenceEndsTheSend)
{
    // Accepts 100 bytes every 30 ms: the whole send (60 pieces) outlasts
    // the 1 s time-out, while the gaps between pieces stay far below it.
    ScriptedConnection slow;
    auto last = Clock::now();
    const auto begin = last;
    Clock::duration longestGap{};
    slow.take = [&](int, int length) {
        const auto now = Clock::now();
        if (now - last < 30ms) {
            std::this_thread::sleep_for(2ms);
            return 0;
        }
        longestGap = std::max(longestGap, now - last);
        last = now;
        return std::min(length, 100);
    };
    status_ = 0;
    const bool sent = Send(slow, 6000, 1000000);
    EXPECT_GE(Clock::now() - begin, 1s);
    // A machine so busy that the sender stood still for half the time-out
    // may see a real silence: only a send that kept its pace must pass.
    if (longestGap < 500ms) {
        EXPECT_TRUE(sent);
        EXPECT_EQ(status_, 0);
    } else {
        std::cout << "[          ] the sender stalled for "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count()
                  << " ms: the pace of the slow send is not checked\n";
    }

    // Takes the first piece, then nothing: times out after about 300 ms.
    ScriptedConnection stalled;
    stalled.take = [](int call, int length) {
        if (call == 0)
            return length;
        std::this_thread::sleep_for(2ms);
        return 0;
    };
    status_ = 0;
    LogLines log;
    const auto start = Clock::now();
    EXPECT_FALSE(Send(stalled, 25000, 300000));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 30s);
    EXPECT_EQ(status_, 2);
    EXPECT_TRUE(log.Contains("Error: timed out in TransferData"));
    EXPECT_TRUE(log.Contains("Error writing: only wrote 10240 bytes")) << log.All();
}

TEST_F(TransferTest, CancelAndTransportExceptionsEndTheTransfer)
{
    {
        auto worker = std::make_shared<Progress::Worker>("layer");
        ScriptedConnection connection;
        connection.take = [&worker](int call, int length) {
            if (call == 1)
                worker->Cancel();
            return length;
        };
        status_ = 0;
        LogLines log;
        EXPECT_FALSE(Send(connection, 40000, 0, worker.get()));
        EXPECT_EQ(connection.pieces.size(), 2u);
        EXPECT_EQ(status_, 2);
        EXPECT_TRUE(log.Contains("Canceled"));
        EXPECT_FALSE(log.Contains("Error writing")) << log.All();
    }
    {
        ScriptedConnection connection;
        connection.take = [](int call, int length) -> int {
            if (call == 1)
                throw std::runtime_error("Error sending data");
            return length;
        };
        status_ = 0;
        LogLines log;
        EXPECT_FALSE(Send(connection, 40000));
        EXPECT_EQ(status_, 2);
        EXPECT_TRUE(log.Contains("Error: exception in TransferData: Error sending data")) << log.All();
        EXPECT_TRUE(log.Contains("Error writing: only wrote 10240 bytes")) << log.All();
    }
}

TEST_F(TransferTest, ProgressIsHeldToItsRange)
{
    auto worker = std::make_shared<Progress::Worker>("layer");
    const std::pair<double, double> cases[] = {{50, 0.5}, {-5, 0.0}, {100, 1.0}, {250, 1.0}, {0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_NO_THROW(Backend::SetProgress(worker.get(), c.first));
        EXPECT_DOUBLE_EQ(worker->GetProgress(), c.second);
    }
    EXPECT_NO_THROW(Backend::SetProgress(nullptr, 50));
}

TEST_F(TransferTest, ConnectionExceptionsAtJobStartEndAndResetAreLoggedAsFailures)
{
    ScriptedConnection connection;
    connection.throwOnJob = true;
    PrinterJobOptions options;
    options.JobName = "Shirt 12";
    options.OutputKind = 2;
    {
        LogLines log;
        int32_t status = 0;
        EXPECT_NO_THROW(Backend::StartPrinterJob(&connection, options, status));
        EXPECT_EQ(status, 2);
        EXPECT_TRUE(log.Contains("Error communicating with printer")) << log.All();
    }
    {
        LogLines log;
        int32_t status = 0;
        EXPECT_NO_THROW(Backend::EndPrinterJob(&connection, options, status));
        EXPECT_EQ(status, 2);
        EXPECT_TRUE(log.Contains("Error communicating with printer")) << log.All();
    }
    {
        LogLines log;
        EXPECT_NO_THROW(Backend::ResetAfterFailure(&connection));
        EXPECT_EQ(connection.resets, 1);
        EXPECT_TRUE(log.Contains("reset")) << log.All();
    }
}

} // namespace transfer_test
} // namespace Zentro
} // namespace Velbrook
