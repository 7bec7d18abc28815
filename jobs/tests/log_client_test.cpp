// The log framework: client stacks per thread, dispatch through routes,
// stamping of records and the printf-style calls.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "jobs/log_client.h"

// This file's own names: test files are compiled together in batches.
namespace log_client_test {

using namespace Velbrook;

namespace {

using RS = RegisteredString<char>;

// A destination that keeps what it receives.
class Collector : public CVLFDestination {
public:
    // The flag stays optional, so tests that do not care about lifetime pass only a name. With a
    // flag, the destructor sets it, which shows exactly when the client released the destination.
    explicit Collector(const char* name, bool* destroyed = nullptr)
        : CVLFDestination(RS(name)), m_destroyed(destroyed) {}
    ~Collector() override {
        if (m_destroyed)
            *m_destroyed = true;
    }
    // Keeps the shared pointer itself rather than a copy, so tests can compare record identity and
    // read records after the call returns. The vectors have no lock, so one collector must not be
    // logged to from several threads at once.
    bool Log(CVLFClient* client, const std::shared_ptr<const CVLFMessage>& message) override {
        clients.push_back(client);
        records.push_back(message);
        return true;
    }
    std::vector<CVLFClient*> clients;
    std::vector<std::shared_ptr<const CVLFMessage>> records;

private:
    bool* m_destroyed;
};

// Fails on each delivery, to show what an exception in a destination does to the rest of a
// dispatch.
class Thrower : public CVLFDestination {
public:
    explicit Thrower(const char* name) : CVLFDestination(RS(name)) {}
    bool Log(CVLFClient*, const std::shared_ptr<const CVLFMessage>&) override {
        throw std::runtime_error("sink failed");
    }
};

// The destination is given by name only, so a route can be built before its destination exists, or
// without one.
CVLFRoute Route(const char* name, const std::string& filter, const char* destination) {
    return CVLFRoute(RS(name), filter, RS(destination));
}

// A client with one collecting destination "sink" and a route "everything".
struct Fixture {
    CVLFClient client;
    // The client owns the sink once it is added, so this raw pointer is valid only while the
    // client lives and nothing here deletes it.
    Collector* sink = new Collector("sink");
    Fixture() {
        client.AddDestination(sink);
        // An empty filter lets every record through.
        client.AddRoute(Route("everything", "", "sink"));
    }
};

// Sets only the level and the text. Time and domain are left out so that tests can see which of
// them the client adds.
LogInfo::Map Message(int level, const char* text) {
    LogInfo::Map fields(level);
    fields[VLFKey::Message()].SetString(text);
    return fields;
}

TEST(LogClient, ImplicitClientPerThread) {
    // A new thread starts without pushed clients or added formatters, whatever earlier tests did
    // on the main thread.
    std::thread([] {
        CVLFClient* first = CVLFClient::GetCurrentClient();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(CVLFClient::GetCurrentClient(), first);
        EXPECT_TRUE(first->GetRoutes().empty());
        EXPECT_TRUE(first->GetDestinations().empty());
        ASSERT_EQ(first->GetFormatters().size(), 3u);
        EXPECT_NE(first->GetFormatter(RS("formatter:basic")), nullptr);
        EXPECT_NE(first->GetFormatter(RS("formatter:debug")), nullptr);
        EXPECT_NE(first->GetFormatter(RS("formatter:fancy")), nullptr);
        // Logging through it goes nowhere and does not fail.
        VLFError(nullptr, "nobody listens %d", 1);
    }).join();
}

TEST(LogClient, ImplicitClientsDifferBetweenThreads) {
    // This client is fetched first and is still alive while the other thread creates its own, so
    // the two addresses cannot coincide through reuse. The second pointer is only compared, never
    // followed, because its thread has ended.
    CVLFClient* here = CVLFClient::GetCurrentClient();
    CVLFClient* there = nullptr;
    std::thread([&] { there = CVLFClient::GetCurrentClient(); }).join();
    EXPECT_NE(here, there);
}

TEST(LogClient, PushedStackClientReceivesOnce) {
    Fixture f;
    // Fetched before the push, so that the pop can be checked to bring back this very client and
    // not a new one.
    CVLFClient* implicit = CVLFClient::GetCurrentClient();
    CVLFClient::PushClient(&f.client);
    EXPECT_EQ(CVLFClient::GetCurrentClient(), &f.client);
    CVLFClient::GetCurrentClient()->Log(Message(6, "hello"));
    CVLFClient::PopClient();
    EXPECT_EQ(CVLFClient::GetCurrentClient(), implicit);
    ASSERT_EQ(f.sink->records.size(), 1u);
    const CVLFMessage& record = *f.sink->records[0];
    EXPECT_TRUE(record.Has(VLFKey::Time()));
    // The client has no domain set, so the record gets a time stamp but no domain key at all, not
    // an empty one.
    EXPECT_FALSE(record.Has(VLFKey::Domain()));
    EXPECT_STREQ(record.GetString(VLFKey::Message(), nullptr), "hello");
    EXPECT_EQ(f.sink->clients[0], &f.client);
}

// Stamping works on a copy: the delivered record has a time while the caller's map still has none,
// so a caller can log the same map again without carrying over an old stamp.
TEST(LogClient, LogCopiesTheCallersFields) {
    Fixture f;
    LogInfo::Map fields = Message(6, "x");
    f.client.Log(fields);
    EXPECT_FALSE(fields.Has(VLFKey::Time()));
    ASSERT_EQ(f.sink->records.size(), 1u);
    EXPECT_TRUE(f.sink->records[0]->Has(VLFKey::Time()));
}

// A domain in the record wins over the client's, but an empty one counts as absent: "printing"
// with "" gives "printing", with "queue" gives "queue". An empty client domain adds no key.
TEST(LogClient, DomainStamping) {
    struct Case {
        const char* clientDomain;
        const char* recordDomain;   // null: absent
        const char* expected;       // null: absent
    };
    const Case cases[] = {
        {"printing", nullptr, "printing"},
        {"printing", "", "printing"},
        {"printing", "queue", "queue"},
        {"", nullptr, nullptr},
        {"", "queue", "queue"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.client.SetDomain(RS(c.clientDomain));
        LogInfo::Map fields = Message(6, "x");
        if (c.recordDomain)
            fields[VLFKey::Domain()] = RS(c.recordDomain);
        f.client.Log(fields);
        ASSERT_EQ(f.sink->records.size(), 1u);
        const CVLFMessage& record = *f.sink->records[0];
        if (c.expected) {
            EXPECT_STREQ(record.GetString(VLFKey::Domain(), nullptr), c.expected);
        } else {
            EXPECT_FALSE(record.Has(VLFKey::Domain()));
        }
    }
}

TEST(LogClient, ExistingTimeStays) {
    Fixture f;
    LogInfo::Map fields = Message(6, "x");
    // An integer is stored here and read back as the text "12345", so the client neither replaced
    // the value nor converted it to a time format.
    fields[VLFKey::Time()] = int64_t(12345);   // whatever it holds
    f.client.Log(fields);
    ASSERT_EQ(f.sink->records.size(), 1u);
    EXPECT_STREQ(f.sink->records[0]->GetString(VLFKey::Time(), nullptr), "12345");
}

// Delivery is counted per route, not per destination: "everything" and "again" both name the sink,
// giving two entries. The routes with an empty or unknown destination are skipped without an
// error.
TEST(LogClient, RoutesDeliverPerRoute) {
    Fixture f;
    f.client.AddRoute(Route("again", "", "sink"));
    f.client.AddRoute(Route("nowhere", "", ""));
    f.client.AddRoute(Route("unknown", "", "no such destination"));
    f.client.Log(Message(6, "x"));
    ASSERT_EQ(f.sink->records.size(), 2u);
    EXPECT_EQ(f.sink->records[0], f.sink->records[1]);   // one shared record
}

TEST(LogClient, EmptyDestinationNameSkipsFilter) {
    CVLFClient client;
    // This filter does not parse and would print an error line if it were tried. Empty output
    // therefore shows that the destination name is checked before the filter.
    client.AddRoute(Route("broken", "_Level = 3", ""));
    testing::internal::CaptureStdout();
    client.Log(Message(6, "x"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(LogClient, AddRouteReplaces) {
    Fixture f;
    f.client.AddDestination(new Collector("other"));
    // The client hands back the base type. The cast is valid because the destination added under
    // this name is a Collector.
    auto* other = static_cast<Collector*>(f.client.GetDestination(RS("other")));
    EXPECT_TRUE(f.client.AddRoute(Route("r", "_Level == 1", "sink")));
    // False means that the name was already taken, yet the new route still takes effect. Had the
    // old one stayed, the level 1 record would have reached the sink twice, making three records
    // there instead of two.
    EXPECT_FALSE(f.client.AddRoute(Route("r", "_Level == 2", "other")));
    f.client.Log(Message(2, "two"));
    f.client.Log(Message(1, "one"));
    // "everything" saw both; "r" sent only level 2 to "other".
    EXPECT_EQ(f.sink->records.size(), 2u);
    ASSERT_EQ(other->records.size(), 1u);
    EXPECT_STREQ(other->records[0]->GetString(VLFKey::Message(), nullptr), "two");
}

// Unlike routes, destinations and formatters are not replaced: the first holder of a name stays.
// The client takes ownership even when it refuses, so the second collector is destroyed at once
// and the caller must not use or delete it.
TEST(LogClient, DuplicateNamesAreRefused) {
    CVLFClient client;
    bool firstDestroyed = false, secondDestroyed = false;
    EXPECT_TRUE(client.AddDestination(new Collector("d", &firstDestroyed)));
    EXPECT_FALSE(client.AddDestination(new Collector("d", &secondDestroyed)));
    EXPECT_FALSE(firstDestroyed);
    EXPECT_TRUE(secondDestroyed);
    client.AddStandardFormatters();
    EXPECT_EQ(client.GetFormatters().size(), 3u);
    EXPECT_FALSE(client.AddFormatter(new CVLFFancyFormatter(RS("formatter:fancy"))));
    EXPECT_TRUE(client.AddFormatter(new CVLFFancyFormatter(RS("mine"))));
    EXPECT_EQ(client.GetFormatters().size(), 4u);
}

TEST(LogClient, FiltersSelectRecords) {
    Fixture f;
    f.client.AddDestination(new Collector("warnings"));
    f.client.AddRoute(Route("w", "_Level <= VLF_LEVEL_WARNING", "warnings"));
    auto* warnings = static_cast<Collector*>(f.client.GetDestination(RS("warnings")));
    // Levels 0 to 7 are logged in order and the filter passes 0, 1, 2, 3 and 4. That makes five
    // records, the last of them, at index 4, with level 4.
    for (int level = 0; level <= 7; ++level)
        f.client.Log(Message(level, "x"));
    EXPECT_EQ(f.sink->records.size(), 8u);
    ASSERT_EQ(warnings->records.size(), 5u);
    EXPECT_STREQ(warnings->records[4]->GetString(VLFKey::Level(), nullptr), "4");
    EXPECT_TRUE(f.client.GetRoutes().at(RS("w")).IsCompiled());
    // An empty filter is passed without being compiled, so this route stays uncompiled even after
    // eight records went through it.
    EXPECT_FALSE(f.client.GetRoutes().at(RS("everything")).IsCompiled());
}

// A missing "_Message" compares equal to the empty string, so a filter cannot tell the two apart
// this way. Plain true, false, 1 and 0 are accepted as whole filters.
TEST(LogClient, MessageFilters) {
    struct Case {
        const char* filter;
        const char* message;   // null: no "_Message"
        bool passes;
    };
    const Case cases[] = {
        {"'err' in _Message", "an error", true},
        {"'err' in _Message", "fine", false},
        {"_Message == ''", "", true},
        {"_Message == ''", nullptr, true},
        {"_Message == ''", "x", false},
        {"true", "x", true},
        {"1", "x", true},
        {"false", "x", false},
        {"0", "x", false},
        {"_Message ends with 'or'", "an error", true},
    };
    for (const Case& c : cases) {
        // Matches is called directly, without a client, so the destination "d" need not exist.
        CVLFRoute route = Route("r", c.filter, "d");
        LogInfo::Map fields(6);
        if (c.message)
            fields[VLFKey::Message()].SetString(c.message);
        EXPECT_EQ(route.Matches(fields), c.passes) << c.filter;
    }
}

// The brackets balance, so only their depth makes this filter fail. The string is at namespace
// scope because the case table keeps a bare pointer into it.
const std::string s_deepFilter = std::string(200, '(') + "1" + std::string(200, ')');

// Covers filters that fail to parse and filters that parse but fail on the record's values. Both
// print one line to standard output and count as no match. Three blanks are not an empty filter:
// they are parsed and rejected, where "" would pass everything.
TEST(LogClient, FailingFiltersWriteErrorLineAndSelectNothing) {
    struct Case {
        const char* filter;
        const char* line;
    };
    const Case cases[] = {
        {"   ", "VLF Error: Syntax error.\n"},
        {"_Level = 3", "VLF Error: Could not match token. (= 3) remaining.\n"},
        {"_Message", "VLF Error: COperand::boolValue() cannot get a bool.\n"},
        {"_Level / 0", "VLF Error: Division by zero.\n"},
        {"_Message + 1", "VLF Error: COperand::IntegerValue() cannot read \"hi\" as an integer.\n"},
        {"_Missing <= 4", "VLF Error: COperand::IntegerValue() cannot read \"\" as an integer.\n"},
        {s_deepFilter.c_str(), "VLF Error: Syntax error.\n"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.client.AddDestination(new Collector("filtered"));
        f.client.AddRoute(Route("a_bad", c.filter, "filtered"));
        auto* filtered = static_cast<Collector*>(f.client.GetDestination(RS("filtered")));
        testing::internal::CaptureStdout();
        f.client.Log(Message(3, "hi"));
        // The second call shows that a failure is not remembered: the same line is printed again
        // for each record, so the expected output is the line twice.
        f.client.Log(Message(3, "hi"));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string(c.line) + c.line) << c.filter;
        EXPECT_TRUE(filtered->records.empty());
        // The other route still delivered.
        EXPECT_EQ(f.sink->records.size(), 2u);
    }
}

TEST(LogClient, SetFilterRecompilesOnce) {
    CVLFRoute route = Route("r", "_Level = 3", "d");
    LogInfo::Map fields = Message(3, "x");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(route.Matches(fields));
    EXPECT_FALSE(route.Matches(fields));
    EXPECT_FALSE(route.IsCompiled());
    // Setting new text is enough to recover from a bad filter. The capture is still running, so
    // the two lines expected below also prove that the good filter printed nothing.
    route.SetFilter("_Level == 3");
    EXPECT_TRUE(route.Matches(fields));
    EXPECT_TRUE(route.IsCompiled());
    EXPECT_TRUE(route.Matches(fields));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "VLF Error: Could not match token. (= 3) remaining.\n";
    EXPECT_EQ(out, line + line);
    // A copy takes the filter text but not the compiled form, so it starts uncompiled even though
    // its source is compiled.
    CVLFRoute copy = route;
    EXPECT_FALSE(copy.IsCompiled());
    EXPECT_EQ(copy.GetFilter(), "_Level == 3");
}

// The client does not catch what a destination throws. The exception leaves Log and the routes
// after the failing one are not tried, so the late collector gets a record only if its route comes
// first.
TEST(LogClient, DestinationExceptionsPropagate) {
    CVLFClient client;
    auto* late = new Collector("z_late");
    client.AddDestination(new Thrower("a_thrower"));
    client.AddDestination(late);
    // Routes are tried in the table's order, which follows the interned
    // addresses: find which route comes first.
    client.AddRoute(Route("route one", "", "a_thrower"));
    client.AddRoute(Route("route two", "", "z_late"));
    const bool throwerFirst =
        client.GetRoutes().begin()->second.m_destination == RS("a_thrower");
    EXPECT_THROW(client.Log(Message(3, "x")), std::runtime_error);
    EXPECT_EQ(late->records.size(), throwerFirst ? 0u : 1u);
}

// Of the 5000 characters 4095 arrive. The rest is cut off silently and the record is still
// delivered.
TEST(LogClient, VLFLogCutsLongMessages) {
    Fixture f;
    const std::string text(5000, 'a');
    VLFLog(&f.client, nullptr, 6, "%s", text.c_str());
    ASSERT_EQ(f.sink->records.size(), 1u);
    EXPECT_EQ(std::string(f.sink->records[0]->GetString(VLFKey::Message(), nullptr)),
              std::string(4095, 'a'));
}

// VLFLog writes the formatted message and the level into the caller's own map, unlike the stamping
// in Log, which leaves that map alone.
TEST(LogClient, VLFLogSetsCallersFields) {
    Fixture f;
    LogInfo::Map fields;
    VLFLog(&f.client, &fields, 5, "value %d of %s", 7, "seven");
    EXPECT_STREQ(fields.GetString(VLFKey::Message(), nullptr), "value 7 of seven");
    EXPECT_STREQ(fields.GetString(VLFKey::Level(), nullptr), "5");
    ASSERT_EQ(f.sink->records.size(), 1u);
    EXPECT_FALSE(f.sink->records[0]->Has(VLFKey::PID()));   // no defaults added
}

TEST(LogClient, VLFErrorUsesCurrentClientAndDefaults) {
    Fixture f;
    CVLFClient::PushClient(&f.client);
    VLFError(nullptr, "failed: %s", "disk");
    CVLFClient::PopClient();
    ASSERT_EQ(f.sink->records.size(), 1u);
    const CVLFMessage& record = *f.sink->records[0];
    EXPECT_STREQ(record.GetString(VLFKey::Level(), nullptr), "3");
    EXPECT_STREQ(record.GetString(VLFKey::Message(), nullptr), "failed: disk");
    EXPECT_EQ(std::string(record.GetString(VLFKey::PID(), nullptr)), std::to_string(getpid()));
    // The host may be missing on some machines, so the test compares with the default fields
    // instead of demanding the key.
    EXPECT_EQ(record.Has(VLFKey::Host()), VLFDefaultFields().Has(VLFKey::Host()));
}

// No pop is needed here: a client pushed by raw pointer takes itself off the stack when it is
// destroyed, so the stack keeps no dangling entry.
TEST(LogClient, DestroyedStackClientLeavesTheStack) {
    CVLFClient* implicit = CVLFClient::GetCurrentClient();
    {
        CVLFClient client;
        CVLFClient::PushClient(&client);
        EXPECT_EQ(CVLFClient::GetCurrentClient(), &client);
    }
    EXPECT_EQ(CVLFClient::GetCurrentClient(), implicit);
}

// The stack is implicit, middle, top when the middle client dies. Only its own entry may go: the
// top stays current, and a single pop must then reach the implicit client.
TEST(LogClient, DestroyedClientInTheMiddle) {
    CVLFClient* implicit = CVLFClient::GetCurrentClient();
    auto top = std::make_shared<CVLFClient>();
    {
        CVLFClient middle;
        CVLFClient::PushClient(&middle);
        CVLFClient::PushClient(top);
    }
    EXPECT_EQ(CVLFClient::GetCurrentClient(), top.get());
    CVLFClient::PopClient();
    EXPECT_EQ(CVLFClient::GetCurrentClient(), implicit);
}

TEST(LogClient, OwningEntryKeepsClientAlive) {
    bool destroyed = false;
    {
        auto client = std::make_shared<CVLFClient>();
        client->AddDestination(new Collector("d", &destroyed));
        // Pushing the shared pointer makes the stack a co-owner. When the block ends the stack
        // holds the last reference, so the pop is what destroys the client and its collector.
        CVLFClient::PushClient(client);
    }
    EXPECT_FALSE(destroyed);
    CVLFClient::PopClient();
    EXPECT_TRUE(destroyed);
}

// The implicit client is the floor of the stack. Surplus pops leave it in place, so an unbalanced
// pop neither empties the stack nor creates a new client.
TEST(LogClient, PopWithoutPushKeepsImplicitClient) {
    std::thread([] {
        CVLFClient* implicit = CVLFClient::GetCurrentClient();
        CVLFClient::PopClient();
        CVLFClient::PopClient();
        EXPECT_EQ(CVLFClient::GetCurrentClient(), implicit);
    }).join();
}

TEST(LogClient, ThreadEndReleasesOwnedClients) {
    bool destroyed = false;
    std::thread([&] {
        auto client = std::make_shared<CVLFClient>();
        client->AddDestination(new Collector("d", &destroyed));
        // Deliberately left on the stack: the thread's end must drop the entry. The join makes the
        // plain bool safe to read afterwards.
        CVLFClient::PushClient(client);
    }).join();
    EXPECT_TRUE(destroyed);
}

TEST(LogClient, RecordsReachOnlyTheirThreadsClient) {
    constexpr int kThreads = 4;
    constexpr int kRecords = 50;
    // Held by pointer so that each fixture keeps its address while the vector grows, because the
    // threads push pointers to the clients inside.
    std::vector<std::unique_ptr<Fixture>> fixtures;
    for (int i = 0; i < kThreads; ++i)
        fixtures.push_back(std::make_unique<Fixture>());
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while the threads run. The
        // fixtures are shared by reference, but each thread touches only its own.
        threads.emplace_back([&, i] {
            CVLFClient::PushClient(&fixtures[i]->client);
            // The null client makes VLFLog use the calling thread's current client, which is the
            // one just pushed.
            for (int n = 0; n < kRecords; ++n)
                VLFLog(nullptr, nullptr, 6, "thread %d record %d", i, n);
            CVLFClient::PopClient();
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        const auto& records = fixtures[i]->sink->records;
        ASSERT_EQ(records.size(), size_t(kRecords));
        // Each sink is fed by one thread, so its records must appear in the order they were
        // logged, with none missing or foreign.
        for (int n = 0; n < kRecords; ++n) {
            EXPECT_EQ(std::string(records[n]->GetString(VLFKey::Message(), nullptr)),
                      "thread " + std::to_string(i) + " record " + std::to_string(n));
        }
    }
}

TEST(LogClient, SharedClientAcrossThreads) {
    // A job's client is shared with sub-jobs on other threads; its route has
    // a compiled filter that several threads evaluate at once.
    Fixture f;
    std::atomic<int> delivered{0};
    // Counts atomically instead of collecting, because several threads enter Log at once and the
    // collector's vectors could not take that.
    class Counter : public CVLFDestination {
    public:
        explicit Counter(std::atomic<int>& n) : CVLFDestination(RS("counter")), m_n(n) {}
        bool Log(CVLFClient*, const std::shared_ptr<const CVLFMessage>&) override {
            ++m_n;
            return true;
        }
        std::atomic<int>& m_n;
    };
    CVLFClient client;
    client.AddDestination(new Counter(delivered));
    // The filter has not been evaluated when the threads start, so the first matches, and with
    // them the compiling, may come from several threads together.
    client.AddRoute(Route("errors", "_Level <= VLF_LEVEL_ERROR", "counter"));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 100; ++n)
                VLFLog(&client, nullptr, (n + i) % 8, "record %d", n);
        });
    }
    for (auto& t : threads)
        t.join();
    // Recomputes the levels the threads used. With VLF_LEVEL_ERROR at 3, the four threads
    // contribute 52, 51, 50 and 49 records, 202 in all; the counts differ because 100 is not a
    // multiple of 8.
    int expected = 0;
    for (int i = 0; i < 4; ++i)
        for (int n = 0; n < 100; ++n)
            expected += (n + i) % 8 <= VLF_LEVEL_ERROR;
    EXPECT_EQ(delivered.load(), expected);
}

TEST(LogClient, FormatWithCurrentClient) {
    LogInfo::Map fields = Message(6, "plain");
    std::string out;
    CVLFFancyFormatter fancy(RS("mine"));
    // The cast selects the base class's Format that takes no client. For a record with only a
    // level and a message, the fancy formatter returns the bare message.
    EXPECT_TRUE(static_cast<CVLFFormatter&>(fancy).Format(fields, out));
    EXPECT_EQ(out, "plain");
}

TEST(LogClient, AddFuncFormatterToCurrentClient) {
    // Run on its own thread so that the extra formatter lands in that thread's implicit client and
    // does not show up in other tests.
    std::thread([] {
        // The length comes in as the buffer's capacity and is left unchanged, so the result is the
        // text up to the terminator. The user pointer is handed through untouched and must stay
        // valid as long as the formatter, hence the static text below.
        auto callback = [](CVLFClient*, const LogInfo::Map&, char* buffer, unsigned* length,
                           void* user) -> bool {
            std::snprintf(buffer, *length, "%s", static_cast<const char*>(user));
            return true;
        };
        static const char text[] = "constant line";
        EXPECT_TRUE(CVLFClient::AddFuncFormatter(nullptr, RS("constant"), callback,
                                                 const_cast<char*>(text)));
        CVLFFormatter* formatter = CVLFClient::GetCurrentClient()->GetFormatter(RS("constant"));
        ASSERT_NE(formatter, nullptr);
        std::string out;
        EXPECT_TRUE(formatter->Format(LogInfo::Map(), out));
        EXPECT_EQ(out, "constant line");
    }).join();
}

} // namespace

} // namespace log_client_test
