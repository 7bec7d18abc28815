// The waiting run requests: each one added is carried out once, in the
// order they came, and never from inside the carrying out of another.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui/app/run_requests.h"

// This file's own names: test files are compiled together in batches.
namespace run_requests_test {

using namespace Velbrook;

namespace {

DesignInfo Request(int i)
{
    return DesignInfo{"/spool/picture" + std::to_string(i) + ".png", "/spool/settings" + std::to_string(i) + ".xml"};
}

} // namespace

TEST(RunRequests, EachAddedRequestIsCarriedOutOnceInTheOrderTheyCame)
{
    RunRequests requests;
    EXPECT_FALSE(requests.Waiting());
    // Added from the threads that hand them over, all before any is
    // carried out.
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&requests, i] { requests.Add(Request(i)); });
    for (std::thread& sender : senders)
        sender.join();
    requests.Add(Request(4));
    std::vector<std::string> done;
    while (requests.CarryOutNext([&](const DesignInfo& info) { done.push_back(info.image); }))
        ;
    ASSERT_EQ(done.size(), 5u);
    EXPECT_EQ(done.back(), Request(4).image) << "the last one added is carried out last";
    std::sort(done.begin(), done.end());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(done[std::size_t(i)], Request(i).image);
    EXPECT_FALSE(requests.Waiting());
    EXPECT_FALSE(requests.CarryOutNext([](const DesignInfo&) { ADD_FAILURE() << "nothing waits"; }));
}

TEST(RunRequests, OneIsNeverCarriedOutInsideAnother)
{
    RunRequests requests;
    requests.Add(Request(0));
    requests.Add(Request(1));
    std::vector<std::string> done;
    // The first one's carrying out starts a new design, which serves the
    // waiting requests (and a second start hands one over meanwhile): the
    // others wait.
    const auto carryOut = [&](const DesignInfo& info) {
        done.push_back(info.image);
        EXPECT_TRUE(requests.Busy());
        if (info.image == Request(0).image) {
            requests.Add(Request(2));
            EXPECT_FALSE(requests.CarryOutNext([&](const DesignInfo& inner) {
                ADD_FAILURE() << inner.image << " carried out inside " << info.image;
            }));
        }
    };
    ASSERT_TRUE(requests.CarryOutNext(carryOut));
    EXPECT_EQ(done, std::vector<std::string>{Request(0).image});
    EXPECT_FALSE(requests.Busy());
    EXPECT_TRUE(requests.Waiting());
    ASSERT_TRUE(requests.CarryOutNext(carryOut));
    ASSERT_TRUE(requests.CarryOutNext(carryOut));
    EXPECT_EQ(done, (std::vector<std::string>{Request(0).image, Request(1).image, Request(2).image}));

    // A carrying out that ends in an exception leaves the next one free.
    requests.Add(Request(3));
    requests.Add(Request(4));
    EXPECT_THROW(requests.CarryOutNext([](const DesignInfo&) { throw std::runtime_error("failed"); }),
                 std::runtime_error);
    EXPECT_FALSE(requests.Busy());
    std::string next;
    EXPECT_TRUE(requests.CarryOutNext([&](const DesignInfo& info) { next = info.image; }));
    EXPECT_EQ(next, Request(4).image);
}

} // namespace run_requests_test
