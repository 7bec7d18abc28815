#include "pipeline/send_lock.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "handoff_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace send_lock_test {

namespace {

using namespace Velbrook;
using namespace HandoffTest;

class SendLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        printers = std::make_shared<StaticPrinterDirectory>();
        services = std::make_shared<RecordingServices>();
        PrinterDirectory::Install(printers);
        PrinterServices::Install(services);
    }
    void TearDown() override
    {
        PrinterDirectory::Install(nullptr);
        PrinterServices::Install(nullptr);
    }
    // A listed printer with a back-end, under an ID no other test uses.
    std::shared_ptr<RecordingBackend> Printer(const std::string& id)
    {
        printers->Add(id, "Printer " + id, "Zentro");
        auto backend = std::make_shared<RecordingBackend>(id);
        services->backends.push_back(backend);
        return backend;
    }

    std::shared_ptr<StaticPrinterDirectory> printers;
    std::shared_ptr<RecordingServices> services;
};

TEST_F(SendLock, TheTurnGoesToTheSmallestWaitingJob)
{
    auto backend = Printer("lock-smallest");
    auto seven = GetPrinterLocker("lock-smallest", 7);
    auto five = GetPrinterLocker("lock-smallest", 5);
    PrinterHolder& holder = seven->GetHolder();
    EXPECT_EQ(holder.GetCurrent(), -1);
    // Job 7 asks first while nobody holds the turn: job 5 gets it.
    EXPECT_FALSE(seven->Acquire(0));
    EXPECT_EQ(holder.GetCurrent(), 5);
    EXPECT_EQ(holder.GetWaiting(), std::vector<int64_t>{7});
    EXPECT_EQ(five->Acquire(0), backend);
    EXPECT_FALSE(seven->Acquire(0));
}

TEST_F(SendLock, ReleasesPassTheTurnOnInIdOrder)
{
    auto backend = Printer("lock-release");
    auto five = GetPrinterLocker("lock-release", 5);
    auto nine = GetPrinterLocker("lock-release", 9);
    auto six = GetPrinterLocker("lock-release", 6);
    auto eight = GetPrinterLocker("lock-release", 8);
    PrinterHolder& holder = five->GetHolder();
    ASSERT_EQ(five->Acquire(0), backend);
    // A ticket that never had the turn simply leaves.
    eight.reset();
    EXPECT_EQ(holder.GetCurrent(), 5);
    EXPECT_EQ(holder.GetWaiting(), (std::vector<int64_t>{6, 9}));
    EXPECT_EQ(backend->detaches, 0);
    five.reset();
    EXPECT_EQ(holder.GetCurrent(), 6);
    EXPECT_EQ(holder.GetWaiting(), std::vector<int64_t>{9});
    EXPECT_EQ(backend->detaches, 1);   // the held back-end is detached
    EXPECT_EQ(six->Acquire(0), backend);
    // A copy keeps the ticket alive.
    auto copy = six;
    six.reset();
    EXPECT_EQ(holder.GetCurrent(), 6);
    copy.reset();
    EXPECT_EQ(holder.GetCurrent(), 9);
    nine.reset();
    EXPECT_EQ(holder.GetCurrent(), -1);   // the last ticket
    EXPECT_TRUE(holder.GetWaiting().empty());
}

TEST_F(SendLock, AJobHasOneTicketPerPrinter)
{
    auto backend = Printer("lock-one-ticket");
    auto first = GetPrinterLocker("lock-one-ticket", 50);
    auto other = GetPrinterLocker("lock-one-ticket", 51);
    ASSERT_EQ(first->Acquire(0), backend);
    auto again = GetPrinterLocker("lock-one-ticket", 50);
    EXPECT_EQ(again, first);
    first.reset();
    EXPECT_EQ(again->GetHolder().GetCurrent(), 50);   // the turn stays while one copy lives
    again.reset();
    EXPECT_EQ(other->GetHolder().GetCurrent(), 51);
    // A job that asks again after its ticket went waits like a new one.
    auto later = GetPrinterLocker("lock-one-ticket", 50);
    EXPECT_EQ(later->GetHolder().GetWaiting(), std::vector<int64_t>{50});
}

TEST_F(SendLock, HoldersAreKeyedByTheExactID)
{
    Printer("lock-Case");
    auto upper = GetPrinterLocker("lock-Case", 1);
    auto lower = GetPrinterLocker("lock-case", 2);
    EXPECT_NE(&upper->GetHolder(), &lower->GetHolder());
    EXPECT_TRUE(upper->Acquire(0));
    // Both hold the turn of their own printer; the lower-case one is not
    // listed, so it gets no back-end.
    EXPECT_FALSE(lower->Acquire(0));
    EXPECT_EQ(lower->GetHolder().GetCurrent(), 2);
    EXPECT_EQ(FindPrinterHolder("lock-case").get(), &lower->GetHolder());
    EXPECT_FALSE(FindPrinterHolder("lock-nobody-asked"));
}

TEST_F(SendLock, AnUnlistedPrinterGivesNothingAtOnce)
{
    auto ticket = GetPrinterLocker("lock-unlisted", 3);
    EXPECT_FALSE(ticket->Acquire(0));
    // Not listed at all: no polling even with a time-out (a poll would ask
    // the services for the back-end and wait a fifth of an hour).
    auto waiting = std::async(std::launch::async, [&] { return ticket->Acquire(3600000000); });
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(services->polls, 0);
    EXPECT_EQ(ticket->GetHolder().GetCurrent(), 3);   // the turn is kept
}

TEST_F(SendLock, FindPrinterPollsUntilTheBackEndIsThere)
{
    auto backend = Printer("lock-poll");
    PrinterHolder holder("lock-poll");
    services->backendAfter = 3;
    EXPECT_FALSE(holder.FindPrinter(0));   // a zero time-out looks once
    EXPECT_EQ(services->polls, 1);
    EXPECT_EQ(holder.FindPrinter(500000), backend);
    EXPECT_EQ(services->polls, 3);
    services->backendAfter = 1000;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(holder.FindPrinter(200000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(SendLock, AWaitingJobGetsTheTurnWhenTheHolderReleases)
{
    auto backend = Printer("lock-wait");
    auto first = GetPrinterLocker("lock-wait", 10);
    auto second = GetPrinterLocker("lock-wait", 11);
    ASSERT_EQ(first->Acquire(0), backend);
    auto waiting = std::async(std::launch::async, [&] { return second->Acquire(1000000); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    first.reset();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), backend);
    EXPECT_EQ(second->GetHolder().GetCurrent(), 11);
}

TEST_F(SendLock, ACancelEndsTheWaitAndItsReleaseFreesTheTurn)
{
    auto backend = Printer("lock-cancel");
    auto first = GetPrinterLocker("lock-cancel", 20);
    auto second = GetPrinterLocker("lock-cancel", 21);
    auto third = GetPrinterLocker("lock-cancel", 22);
    ASSERT_EQ(first->Acquire(0), backend);
    std::atomic<bool> cancel{false};
    auto waiting = std::async(std::launch::async, [&] { return second->Acquire(1, [&] { return cancel.load(); }); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    cancel = true;
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    second.reset();   // the cancelled job gives its ticket up
    first.reset();
    EXPECT_EQ(third->GetHolder().GetCurrent(), 22);   // its turn went to the next job
    EXPECT_EQ(third->Acquire(0), backend);
}

TEST_F(SendLock, ACancelStopsPollingForTheBackEnd)
{
    Printer("lock-cancel-poll");
    services->backendAfter = 1000000;
    auto ticket = GetPrinterLocker("lock-cancel-poll", 30);
    std::atomic<bool> cancel{false};
    // An hour's time-out: the next poll would come after twelve minutes.
    auto waiting =
        std::async(std::launch::async, [&] { return ticket->Acquire(3600000000, [&] { return cancel.load(); }); });
    ASSERT_TRUE(WaitUntil([&] { return services->polls.load() >= 1; }));
    cancel = true;
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(services->polls, 1);
}

TEST_F(SendLock, ManyJobsGetTheTurnOneAtATimeInIdOrder)
{
    auto backend = Printer("lock-many");
    std::vector<PrinterHolder::LockerPtr> tickets;
    for (int64_t id : {44, 41, 43, 40, 42})
        tickets.push_back(GetPrinterLocker("lock-many", id));
    std::mutex orderLock;
    std::vector<int64_t> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (auto& t : tickets)
        threads.emplace_back([&, ticket = t]() mutable {
            if (!ticket->Acquire(10000000))
                return;
            if (++inside > 1)
                overlap = true;
            {
                std::lock_guard<std::mutex> lock(orderLock);
                order.push_back(ticket->GetJobID());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            --inside;
            ticket.reset();
        });
    tickets.clear();
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(order, (std::vector<int64_t>{40, 41, 42, 43, 44}));
}

} // namespace

} // namespace send_lock_test
