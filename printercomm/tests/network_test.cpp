// Network discovery and the TCP connection, against a fake printer on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

#include "fake_printer.h"
#include "internal.h"
#include "printercomm/linkwell.h"
#include "settings_guard.h"

// This file's own names: test files are compiled together in batches.
namespace network_test {

using namespace Velbrook;
using namespace Velbrook::LinkwellInternal;
using Info = PrinterCommBase::Info;
using Clock = std::chrono::steady_clock;

namespace {

// Settings pointed at the fake's port; no hardware addresses unless a test
// writes a neighbour table. The waits for a reply are safety nets of half a
// minute: a search of one address ends at its reply and a read at its
// data, however busy the machine. Tests that wait out a silence or a
// read's time-out shorten them with Waits.
class NetworkTest : public ::testing::Test {
protected:
  // Call this before Waits: it writes both waits back to 30000 ms, so the reverse order would undo
  // the shorter ones.
  void UseFake(const FakeNet::FakePrinter& fake, const std::string& arpTable = "/nonexistent/arp") {
    LinkwellSettings settings = m_guard.Edit();
    settings.port = fake.Port();
    settings.discoveryWaitMs = 30000;
    settings.tcpDefaultTimeoutMs = 30000;
    settings.arpTablePath = arpTable;
    m_guard.Apply(settings);
  }
  // The silence that ends a search and the wait of one read.
  void Waits(int discoveryMs, int readMs) {
    // Starting from the current settings, and not from the guard's, keeps the port and table path
    // that UseFake has just applied.
    LinkwellSettings settings = GetLinkwellSettings();
    settings.discoveryWaitMs = discoveryMs;
    settings.tcpDefaultTimeoutMs = readMs;
    SetLinkwellSettings(settings);
  }

  // The process number in the path keeps test processes running side by side from overwriting each
  // other's table. The line must bring its own newline, and the caller removes the file.
  std::string WriteArpTable(const std::string& line) {
    std::string path = ::testing::TempDir() + "linkwell_arp_" + std::to_string(::getpid());
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("IP address       HW type     Flags       HW address            Mask     Device\n",
               file);
    std::fputs(line.c_str(), file);
    std::fclose(file);
    return path;
  }

  static Info Loopback() {
    Info info;
    info.address = "127.0.0.1";
    return info;
  }

  SettingsGuard m_guard;
};

// Owns the array that Discover hands out and gives it back through the library's own function. The
// destructor also runs when a failed ASSERT leaves the test early, and the pointer may still be
// null then.
struct InfoArray {
  Info* infos = nullptr;
  ~InfoArray() { CIPPrinter::DeleteInfoArray(infos); }
};

// Owns the printer from GetFromInfo. Declare it after the fake, so that it is destroyed first:
// several handlers sit in ReadAll until the client closes. It must not be copied, since both
// copies would delete the same printer.
struct Connection {
  explicit Connection(CIPPrinter* p) : printer(p) {}
  ~Connection() { CIPPrinter::Delete(printer); }
  CIPPrinter* printer;
};

// Reads one query frame and writes nothing, despite its name. A failed read, an opcode other than
// 128 and a different query all give the empty string, which callers take as the sign to stop, so
// the expected query must not be empty itself.
std::string ReplyTo(FakeNet::Connection& connection, const std::string& expectedQuery) {
  unsigned char opcode = 0;
  std::string payload;
  if (!connection.ReadFrame(opcode, payload) || opcode != 128)
    return "";
  return payload == expectedQuery ? payload : "";
}

} // namespace

// The broadcast address is the adapter's address with all host bits set: 0xc0a80105 under mask
// 0xffffff00 ends in 255 instead of 5. The second adapter has the same broadcast as the first, so
// it adds no target and the first one's local address stands. The loopback adapter is left out of
// a normal search.
TEST(LinkwellSearchTargets, OneTargetPerBroadcastFromTheFirstAdapter) {
  const std::vector<AdapterAddress> adapters = {
      {"lo", 0x7f000001, 0xff000000, true},
      {"eth0", 0xc0a80105, 0xffffff00, false},
      {"eth1", 0xc0a80109, 0xffffff00, false},
      {"eth2", 0x0a000002, 0xffff0000, false},
  };
  auto targets = BuildSearchTargets(adapters, false);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].address, "192.168.1.255");
  EXPECT_EQ(targets[0].localAddress, "192.168.1.5");
  EXPECT_EQ(targets[1].address, "10.0.255.255");
  EXPECT_EQ(targets[1].localAddress, "10.0.0.2");

  // With the loopback flag the choice is reversed: the three real adapters are dropped, and the
  // mask 0xff000000 leaves three host bytes to fill with 255.
  auto loopback = BuildSearchTargets(adapters, true);
  ASSERT_EQ(loopback.size(), 1u);
  EXPECT_EQ(loopback[0].address, "127.255.255.255");
  EXPECT_EQ(loopback[0].localAddress, "127.0.0.1");
}

TEST(LinkwellSearchTargets, NoAdapterGivesTheGlobalBroadcast) {
  auto targets = BuildSearchTargets({}, false);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].address, "255.255.255.255");
  EXPECT_EQ(targets[0].localAddress, "");
  // Loopback-only never falls back to the real network.
  EXPECT_EQ(BuildSearchTargets({}, true)[0].address, "127.255.255.255");
  // The system's list can be read here.
  bool ok = false;
  // The flag starts as false, so the check passes only if ListAdapters sets it. The list itself
  // depends on the machine and is not compared.
  ListAdapters(ok);
  EXPECT_TRUE(ok);
}

// The result is the length in bytes of the reply without trailing NULs and line ends, or -1 for a
// reply to be skipped. "NAME", a tab and "MODEL" give 10 with or without such a tail. The umlaut
// counts as two bytes, which makes 12. A name of 255 bytes still passes, with 255 + 1 + 1 = 257,
// while 256 is refused.
TEST(LinkwellSearchReplyCheck, Table) {
  struct Case {
    std::string bytes;
    int result;
  };
  // Rows with a NUL give their length explicitly, because a plain literal would end at the first
  // NUL and the case would test something else.
  const Case cases[] = {
      {"NAME\tMODEL", 10},
      {std::string("NAME\tMODEL\0\0", 12), 10},
      {"NAME\tMODEL\r\n", 10},
      {"Drucker \xc3\xbc\tM", 12},
      {"", -1},
      {std::string("\0", 1), -1},
      {"NA\x01ME\tM", -1},
      {std::string("NA\0ME", 5), -1},
      {"NAME\x7f", -1},
      {std::string(255, 'n') + "\tM", 257},
      {std::string(256, 'n') + "\tM", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckSearchReply(c.bytes.data(), static_cast<int>(c.bytes.size())), c.result)
        << c.bytes;
}

// The first row has flags 0x0 and an all-zero hardware address, so a lookup that ignored the flags
// would give unresolved neighbours the same identity. An address not listed and a table that
// cannot be opened both give false.
TEST(LinkwellArp, LookupAndFormat) {
  std::string path = ::testing::TempDir() + "linkwell_arp_lookup";
  FILE* file = std::fopen(path.c_str(), "w");
  std::fputs("IP address       HW type     Flags       HW address            Mask     Device\n"
             "10.1.1.1         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
             "10.1.1.2         0x1         0x2         00:1b:2c:3d:4e:5f     *        eth0\n",
             file);
  std::fclose(file);
  unsigned char hardware[6];
  EXPECT_FALSE(LookupHardwareAddress(path, "10.1.1.1", hardware));  // incomplete entry
  ASSERT_TRUE(LookupHardwareAddress(path, "10.1.1.2", hardware));
  EXPECT_EQ(HardwareId(hardware), "MAC:00-1B-2C-3D-4E-5F");
  EXPECT_FALSE(LookupHardwareAddress(path, "10.1.1.3", hardware));
  EXPECT_FALSE(LookupHardwareAddress("/nonexistent/arp", "10.1.1.2", hardware));
}

// The rows fix the order in which an identity is chosen. A serial wins, be it from the name after
// the colon, from a third field or from the model field, even when a hardware address is known.
// Next comes the hardware address from the neighbour table, and last the IP address. A serial
// without a model field gives the prefix "SN:" instead of "IP_SN:", and a bare name is no printer
// at all.
TEST_F(NetworkTest, DiscoverByAddressGivesTheIdentityForms) {
  struct Case {
    std::string reply;
    bool withHardwareAddress;
    int count;
    const char* id;
    const char* name;
    const char* model;
  };
  const Case cases[] = {
      {"P1:SER1\tModel", false, 1, "IP_SN:SER1", "P1", "Model"},
      {"P1:SER1\tModel", true, 1, "IP_SN:SER1", "P1", "Model"},
      {"P1\tModel\tS9", true, 1, "IP_SN:S9", "P1", "Model"},
      {"P1:SER1", false, 1, "SN:SER1", "P1", nullptr},
      {"P1\tQYRA-44", false, 1, "IP_SN:44", "P1", "Zu 7400"},
      {"P1\tModel", true, 1, "MAC:00-1B-2C-3D-4E-5F", "P1", "Model"},
      {"P1\tModel", false, 1, "IP:127.0.0.1", "P1", "Model"},
      {"P1", false, 0, nullptr, nullptr, nullptr},
  };
  const std::string arp =
      WriteArpTable("127.0.0.1        0x1         0x2         00:1b:2c:3d:4e:5f     *        lo\n");
  // Each row gets a new fake, so the search count below belongs to that row alone.
  for (const Case& c : cases) {
    FakeNet::FakePrinter fake;
    fake.SetSearchReplies({{c.reply, ""}});
    UseFake(fake, c.withHardwareAddress ? arp : "/nonexistent/arp");
    InfoArray found;
    ASSERT_EQ(CIPPrinter::Discover(found.infos, "127.0.0.1"), c.count) << c.reply;
    auto searches = fake.SearchesReceived();
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0], "stellan search");
    // A search that finds nothing must leave the array pointer null, and the row has no further
    // values to compare.
    if (!c.count) {
      EXPECT_EQ(found.infos, nullptr);
      continue;
    }
    const Info& info = found.infos[0];
    EXPECT_STREQ(info.id.c_str(), c.id) << c.reply;
    EXPECT_STREQ(info.name.c_str(), c.name) << c.reply;
    // A null model in the table means that the row makes no statement about the model;
    // EXPECT_STREQ would otherwise demand a null text.
    if (c.model) {
      EXPECT_STREQ(info.model.c_str(), c.model) << c.reply;
    }
    EXPECT_STREQ(info.address.c_str(), "127.0.0.1");
    EXPECT_EQ(info.usbInstance.c_str(), nullptr);
  }
  std::remove(arp.c_str());
}

TEST_F(NetworkTest, MalformedAndOversizedDatagramsAreSkipped) {
  FakeNet::FakePrinter fake;
  // Four replies that must be passed over come before the good one: 600 bytes, a control character
  // in the name, a name of 300 bytes against the limit of 255, and an empty datagram. The empty
  // one matters because a receive result of 0 must not be taken as the end of the search.
  fake.SetSearchReplies({{std::string(600, 'x'), ""},
                         {"BAD\x01NAME\tModel", ""},
                         {std::string(300, 'n') + "\tModel", ""},
                         {"", ""},
                         {"GOOD:42\tModel", ""}});
  UseFake(fake);
  InfoArray found;
  ASSERT_EQ(CIPPrinter::Discover(found.infos, "127.0.0.1"), 1);
  EXPECT_STREQ(found.infos[0].name.c_str(), "GOOD");
  EXPECT_STREQ(found.infos[0].id.c_str(), "IP_SN:42");
}

TEST_F(NetworkTest, RepliesFromOtherHostsAreIgnored) {
  FakeNet::FakePrinter fake;
  // The foreign reply is sent first, so a search that did not compare the source would return
  // OTHER and end there.
  fake.SetSearchReplies({{"OTHER:1\tModel", "127.0.0.2"}, {"MINE:2\tModel", ""}});
  UseFake(fake);
  InfoArray found;
  ASSERT_EQ(CIPPrinter::Discover(found.infos, "127.0.0.1"), 1);
  EXPECT_STREQ(found.infos[0].name.c_str(), "MINE");

  // No reply is taken: the search ends after its silence.
  Waits(1500, 30000);
  // With the foreign reply alone, nothing is accepted and the search has to run out its 1500 ms of
  // silence; the result pointer must still be null.
  fake.SetSearchReplies({{"OTHER:1\tModel", "127.0.0.2"}});
  Info* none = nullptr;
  EXPECT_EQ(CIPPrinter::Discover(none, "127.0.0.1"), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(NetworkTest, AHostNameFindsThePrinterAtItsAddress) {
  // The reply's source is numeric: it is compared with the address the
  // name resolves to, and the printer carries that dotted address.
  FakeNet::FakePrinter fake;
  fake.SetSearchReplies({{"P:1\tModel", ""}});
  UseFake(fake);
  InfoArray found;
  ASSERT_EQ(CIPPrinter::Discover(found.infos, "localhost"), 1);
  EXPECT_STREQ(found.infos[0].name.c_str(), "P");
  EXPECT_STREQ(found.infos[0].address.c_str(), "127.0.0.1");
  EXPECT_EQ(fake.SearchesReceived().size(), 1u);
}

TEST_F(NetworkTest, AnAddressThatDoesNotResolveSendsNothing) {
  FakeNet::FakePrinter fake;
  fake.SetSearchReplies({{"P:1\tModel", ""}});
  UseFake(fake);
  // An empty or blank address must not be treated like a null one, which asks for a broadcast
  // search. The other two fail to resolve.
  for (const char* address : {"", "   ", "999.1.1.1", "no-such-host.invalid"}) {
    // A recognizable non-null value shows whether Discover writes to its result on this path. It
    // points at nothing, so it must not be dereferenced or put into an InfoArray, whose destructor
    // would try to free it.
    Info* sentinel = reinterpret_cast<Info*>(0x1);
    EXPECT_EQ(CIPPrinter::Discover(sentinel, address), 0) << address;
    EXPECT_EQ(sentinel, reinterpret_cast<Info*>(0x1));  // left as it was
  }
  // A later search of the fake is the first it receives.
  InfoArray found;
  // The fake counts searches over its whole life, so a total of one after this search proves that
  // the four failed calls sent it nothing.
  ASSERT_EQ(CIPPrinter::Discover(found.infos, "127.0.0.1"), 1);
  EXPECT_EQ(fake.SearchesReceived().size(), 1u);
}

TEST_F(NetworkTest, SilentPrinterEndsTheSearchAfterTheWait) {
  FakeNet::FakePrinter fake;
  UseFake(fake);
  Waits(1500, 30000);
  Info* none = nullptr;
  auto start = Clock::now();
  EXPECT_EQ(CIPPrinter::Discover(none, "127.0.0.1"), 0);
  // The bound lies between the 1500 ms set here and the 30 s that UseFake sets, so a search that
  // ignored the shorter wait would fail even though its count is right.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

TEST_F(NetworkTest, LoopbackBroadcastSearchFindsThePrinter) {
  // The fake listens on all local addresses, because a socket bound to a single one would not
  // receive a datagram sent to the broadcast address.
  FakeNet::FakePrinter fake("0.0.0.0");
  fake.SetSearchReplies({{"BCAST:7\tModel", ""}});
  UseFake(fake);
  // A broadcast search listens until its silence: ten seconds for the reply.
  Waits(10000, 30000);
  LinkwellSettings settings = GetLinkwellSettings();
  // Keeps the search off the real network, so that printers near the test machine are neither
  // asked nor found.
  settings.loopbackSearchOnly = true;
  SetLinkwellSettings(settings);
  InfoArray found;
  int count = CIPPrinter::Discover(found.infos, nullptr);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(found.infos[0].name.c_str(), "BCAST");
  EXPECT_STREQ(found.infos[0].address.c_str(), "127.0.0.1");
  EXPECT_STREQ(found.infos[0].id.c_str(), "IP_SN:7");
}

TEST_F(NetworkTest, JobSendsStartFrameDataAndEndByte) {
  FakeNet::FakePrinter fake;
  std::promise<std::string> received;
  // ReadAll collects until the client closes or the time is up, so the promise is set after the
  // whole job has arrived and not after its first piece.
  fake.SetHandler([&](FakeNet::Connection& connection) {
    received.set_value(connection.ReadAll(60000));
  });
  UseFake(fake);
  // The size is 3145745 bytes, which the loop below sends as 31 pieces of 100000 and a last one of
  // 45745. The bytes run over the full range, so values equal to the job's opcodes occur inside
  // the data and must pass unchanged. The fixed seed gives the same data in each run.
  std::string data(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(7);
  for (char& c : data)
    c = static_cast<char>(random());
  {
    // The inner block closes the connection before the test waits for the result. Without it the
    // fake's ReadAll would not see the end, and the 30 s wait below would run out before its 60 s.
    Connection connection(CIPPrinter::GetFromInfo(Loopback()));
    ASSERT_NE(connection.printer, nullptr);
    EXPECT_TRUE(connection.printer->GetStatus());
    ASSERT_TRUE(connection.printer->StartJob("Job 1", nullptr, nullptr));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    size_t offset = 0;
    while (offset < data.size()) {
      int chunk = static_cast<int>(std::min<size_t>(100000, data.size() - offset));
      ASSERT_EQ(connection.printer->SendData(bytes + offset, chunk, nullptr, nullptr, -1, 5), chunk);
      offset += static_cast<size_t>(chunk);
    }
    ASSERT_TRUE(connection.printer->EndJob(nullptr, nullptr));
  }
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::string wire = future.get();
  // The title goes in a frame with opcode 255, the data follows raw without any framing, and a
  // single byte 0xfe closes the job.
  EXPECT_EQ(wire, FakeNet::Frame(255, "Job 1") + data + "\xfe");
}

TEST_F(NetworkTest, StatusAndInformationQueriesParseTheReplies) {
  FakeNet::FakePrinter fake;
  // One connection carries several queries, so the handler loops. It leaves when no frame comes,
  // as after the client closes, or when a frame is not a query.
  fake.SetHandler([](FakeNet::Connection& connection) {
    for (;;) {
      unsigned char opcode = 0;
      std::string payload;
      if (!connection.ReadFrame(opcode, payload, 60000) || opcode != 128)
        return;
      if (payload == "get status")
        connection.Write(FakeNet::Frame(129, "<status><hwrev>R7</hwrev></status>"));
      else if (payload == "stellan search")
        connection.Write(FakeNet::Frame(129, "NET:99\tQYRB-1"));
      else
        connection.Write(FakeNet::Frame(129, std::string(3000, 'L')));
    }
  });
  UseFake(fake);
  Info info = Loopback();
  info.name = "given";
  Connection connection(CIPPrinter::GetFromInfo(info));
  ASSERT_NE(connection.printer, nullptr);
  EXPECT_STREQ(connection.printer->GetInfo().name.c_str(), "given");

  ASSERT_TRUE(connection.printer->LoadStatus(nullptr, nullptr));
  // GetInfo is copied here, because GetIDFromStatus writes the identity into the record it is
  // given. The serial comes from the hwrev element: R7 becomes "SN:R7".
  Info status = connection.printer->GetInfo();
  EXPECT_STREQ(status.status.c_str(), "<status><hwrev>R7</hwrev></status>");
  EXPECT_EQ(PrinterCommBase::GetIDFromStatus(status), 1);
  EXPECT_STREQ(status.id.c_str(), "SN:R7");

  char reply[128];
  int length = connection.printer->GetInformation("stellan search", 0, reply, sizeof reply,
                                                  nullptr, nullptr);
  // The reply is counted without its frame header: "NET:99" is 6, the tab 1 and "QYRB-1" 6,
  // together 13.
  ASSERT_EQ(length, 13);
  Info parsed;
  EXPECT_EQ(PrinterCommBase::GetInfoFromSearch(reply, parsed), 3);
  EXPECT_STREQ(parsed.id.c_str(), "SN:99");  // the name field's serial wins
  EXPECT_STREQ(parsed.model.c_str(), "Zu 7400");

  // When the buffer is too small, the result is still the full length of 3000, while only the
  // first 100 bytes are stored. All 100 are text with no terminator, so a caller has to compare
  // the result with its buffer size and must not read the buffer as a C string.
  char small[100];
  EXPECT_EQ(connection.printer->GetInformation("long", 0, small, sizeof small, nullptr, nullptr),
            3000);
  EXPECT_EQ(std::string(small, 100), std::string(100, 'L'));
}

// The expected number is the count of payload bytes the raw query delivers. A reply cut off after
// 10 of 100 bytes gives 10, and one that stalls after 1 of 50 gives 1. Lengths of 0x80000000 and
// above do not fit a signed int, so those replies give 0 although three bytes follow the header.
// An opcode other than 129 gives 0 too.
TEST_F(NetworkTest, FaultyPrintersGiveACleanErrorWithinTheTimeOut) {
  struct Case {
    const char* what;
    // Runs after the fake has read the query, so each fault hits a client that is already waiting
    // for its answer.
    std::function<void(FakeNet::Connection&)> reply;
    int expected;
  };
  const Case cases[] = {
      {"never answers", [](FakeNet::Connection&) {}, 0},
      {"closes mid-reply",
       [](FakeNet::Connection& c) {
         c.Write(FakeNet::Header(129, 100) + "0123456789");
         c.Close();
       },
       10},
      {"announces 4 GiB",
       [](FakeNet::Connection& c) { c.Write(FakeNet::Header(129, 0xffffffffu) + "abc"); }, 0},
      {"announces 2 GiB",
       [](FakeNet::Connection& c) { c.Write(FakeNet::Header(129, 0x80000000u) + "abc"); }, 0},
      {"stalls mid-reply", [](FakeNet::Connection& c) { c.Write(FakeNet::Header(129, 50) + "x"); },
       1},
      {"wrong opcode", [](FakeNet::Connection& c) { c.Write(FakeNet::Frame(7, "text")); }, 0},
      {"closes at once", [](FakeNet::Connection& c) { c.Close(); }, 0},
  };
  for (const Case& c : cases) {
    FakeNet::FakePrinter fake;
    auto reply = c.reply;
    fake.SetHandler([reply](FakeNet::Connection& connection) {
      if (ReplyTo(connection, "get status").empty())
        return;
      reply(connection);
      // A case that has closed its side has nothing left to read from. The others must keep the
      // connection open, or the client would see a close instead of the silence under test.
      if (connection.fd() >= 0)
        connection.ReadAll(120000);  // hold the connection until the client leaves
    });
    UseFake(fake);
    Waits(30000, 300);  // the reads that get nothing wait 300 ms
    for (int round = 0; round < 2; ++round) {
      // Round 0: the raw query; round 1: LoadStatus on a fresh connection.
      Connection connection(CIPPrinter::GetFromInfo(Loopback()));
      ASSERT_NE(connection.printer, nullptr) << c.what;
      auto start = Clock::now();
      if (round == 0) {
        char buffer[64];
        EXPECT_EQ(connection.printer->GetInformation("get status", 0, buffer, sizeof buffer,
                                                     nullptr, nullptr),
                  c.expected)
            << c.what;
      } else {
        // LoadStatus is stricter than the raw query: in the cases where that gives 10 or 1 bytes,
        // it reports failure and keeps no partial text as the status.
        EXPECT_FALSE(connection.printer->LoadStatus(nullptr, nullptr)) << c.what;
        EXPECT_TRUE(connection.printer->GetInfo().status.empty()) << c.what;
      }
      // Five reads of 300 ms at most, with room for a loaded machine (the
      // fake holds the connection for two minutes).
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(60)) << c.what;
    }
  }
}

// TCP may split a frame anywhere, so the client has to collect the header across several reads. A
// single read here would usually get one byte and see a broken reply.
TEST_F(NetworkTest, HeaderArrivingInPiecesIsRead) {
  FakeNet::FakePrinter fake;
  fake.SetHandler([](FakeNet::Connection& connection) {
    if (ReplyTo(connection, "get status").empty())
      return;
    std::string frame = FakeNet::Frame(129, "pieces");
    for (char c : frame) {
      connection.Write(std::string(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Keeps the connection open after the last byte, so the client must find the end of the text
    // from the announced length and not from a close.
    connection.ReadAll(60000);
  });
  UseFake(fake);
  Connection connection(CIPPrinter::GetFromInfo(Loopback()));
  ASSERT_NE(connection.printer, nullptr);
  ASSERT_TRUE(connection.printer->LoadStatus(nullptr, nullptr));
  EXPECT_STREQ(connection.printer->GetInfo().status.c_str(), "pieces");
}

TEST_F(NetworkTest, ConnectionFailuresGiveNull) {
  FakeNet::FakePrinter fake;
  UseFake(fake);
  EXPECT_EQ(CIPPrinter::GetFromInfo(Info()), nullptr);  // no address
  Info bad;
  bad.address = "";
  EXPECT_EQ(CIPPrinter::GetFromInfo(bad), nullptr);
  // A port where nothing listens: connection refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system pick a free port, which getsockname then reads back. The socket is
  // bound but does not listen, so connections are refused; it stays open until after the checks,
  // so that no other program can take the port.
  sockaddr_in address = FakeNet::Address("127.0.0.1", 0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  LinkwellSettings settings = GetLinkwellSettings();
  settings.port = ntohs(address.sin_port);
  SetLinkwellSettings(settings);
  EXPECT_EQ(CIPPrinter::GetFromInfo(Loopback()), nullptr);
  // The constructor reports the same failure as an exception, which GetFromInfo turns into null.
  EXPECT_THROW(StellanIPPrinter printer(Loopback()), SocketException);
  ::close(fd);
  // Deleting null must be harmless, because the owner structs above do it whenever a call gave
  // them nothing.
  CIPPrinter::Delete(nullptr);
  CIPPrinter::DeleteInfoArray(nullptr);
}

TEST_F(NetworkTest, ReadDataWaitsAndRetries) {
  FakeNet::FakePrinter fake;
  std::promise<void> go;
  // A shared future can be copied into the handler, which an ordinary one cannot.
  auto goFuture = go.get_future().share();
  // The fake stays silent until the test releases it, so the first three reads are sure to find no
  // data.
  fake.SetHandler([goFuture](FakeNet::Connection& connection) {
    goFuture.wait_for(std::chrono::seconds(120));
    connection.Write("data");
    connection.ReadAll(60000);
  });
  UseFake(fake);
  StellanIPPrinter printer(Loopback());
  unsigned char buffer[16];
  // Time-out 0 polls without waiting; retries 0 reads nothing (a wait
  // would be a read of the default 30 s).
  auto start = Clock::now();
  EXPECT_EQ(printer.ReadData(buffer, sizeof buffer, nullptr, nullptr, 0, 3), 0);
  EXPECT_EQ(printer.ReadData(buffer, sizeof buffer, nullptr, nullptr, -1, 0), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  // An explicit time-out waits whole seconds: 1500 ms is 2 s a try.
  start = Clock::now();
  // A single try, so the wait measured is one rounded time-out. The lower bound of 1900 ms lies
  // above 1500, so it fails if the time-out is not rounded up, and leaves 100 ms for timer
  // tolerance.
  EXPECT_EQ(printer.ReadData(buffer, sizeof buffer, nullptr, nullptr, 1500, 1), 0);
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::seconds(30));
  go.set_value();
  // One retry with a whole-second wait reads what the wait reports.
  EXPECT_EQ(printer.ReadData(buffer, sizeof buffer, nullptr, nullptr, 5000, 1), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "data");
}

TEST_F(NetworkTest, SendToAPrinterThatLeftThrowsSocketException) {
  FakeNet::FakePrinter fake;
  fake.SetHandler([](FakeNet::Connection& connection) { connection.Close(); });
  UseFake(fake);
  Connection connection(CIPPrinter::GetFromInfo(Loopback()));
  ASSERT_NE(connection.printer, nullptr);
  std::string block(256 * 1024, 'd');
  bool thrown = false;
  // One send is not enough: the system accepts data into its buffer before it learns that the
  // other side has closed, so the first calls can succeed. Repeating with short pauses gives the
  // reset time to arrive; the 500 rounds keep a failing test from running on.
  for (int i = 0; i < 500 && !thrown; ++i) {
    try {
      connection.printer->SendData(reinterpret_cast<const unsigned char*>(block.data()),
                                   static_cast<int>(block.size()), nullptr, nullptr, -1, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } catch (const SocketException& error) {
      thrown = true;
      // rfind with position 0 looks at the start alone, so this checks that the message begins
      // with the given text; the system's reason after it may vary.
      EXPECT_EQ(std::string(error.what()).rfind("Send failed (send())", 0), 0u) << error.what();
    }
  }
  EXPECT_TRUE(thrown);
}

namespace {

// An abort callback with its state: SendData receives the function and the object separately and
// hands the object back as the untyped pointer. The object must therefore live until the send
// returns.
struct AbortAfter {
  Clock::time_point when;
  static bool Check(void* self) { return Clock::now() >= static_cast<AbortAfter*>(self)->when; }
};

// A printer that stops reading: a send ends when the caller aborts, or after
// the caller's time-out, instead of blocking without bound.
TEST_F(NetworkTest, ABlockedSendEndsOnAbortOrAfterTheCallersTimeOut) {
  FakeNet::FakePrinter fake;
  std::promise<void> release;
  auto released = release.get_future().share();
  fake.SetHandler([released](FakeNet::Connection&) { released.wait_for(std::chrono::seconds(60)); });
  UseFake(fake);
  Connection connection(CIPPrinter::GetFromInfo(Loopback()));
  ASSERT_NE(connection.printer, nullptr);
  // 64 << 20 is 67108864 bytes, far more than the socket buffers of both ends usually take, so a
  // send to a printer that does not read must block part way.
  const std::string block(64 << 20, 'd');
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  const int length = static_cast<int>(block.size());

  auto start = Clock::now();
  AbortAfter abort{start + std::chrono::milliseconds(1500)};
  // The time-out of -1 sets no limit of the caller's own, so here the callback is what ends the
  // send. The partial count tells how much was accepted.
  int sent = connection.printer->SendData(data, length, &AbortAfter::Check, &abort, -1, 5);
  EXPECT_LT(sent, length);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1400));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));

  start = Clock::now();
  // The same stall without a callback: now the 1500 ms must end it. The fake has still read
  // nothing, so the buffers are full from the first send.
  sent = connection.printer->SendData(data, length, nullptr, nullptr, 1500, 5);
  EXPECT_LT(sent, length);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1400));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  // Lets the handler return now instead of after its 60 s.
  release.set_value();
}

// A reply that trickles in is bounded by the reply's deadline.
TEST_F(NetworkTest, AReplyThatTricklesInEndsAtItsDeadline) {
  FakeNet::FakePrinter fake;
  std::atomic<bool> stop{false};
  fake.SetHandler([&stop](FakeNet::Connection& c) {
    if (ReplyTo(c, "get status").empty())
      return;
    // The header announces 100 bytes and one follows every 100 ms, so the full reply would take
    // about 10 s. Each single read gets data long before its 30 s time-out, so a limit per read
    // would not stop this; the deadline for the whole reply has to.
    c.Write(FakeNet::Header(129, 100));
    for (int i = 0; i < 600 && !stop; ++i) {
      c.Write("t");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  UseFake(fake);
  LinkwellSettings settings = GetLinkwellSettings();
  settings.replyDeadlineMs = 1000;
  SetLinkwellSettings(settings);
  Connection connection(CIPPrinter::GetFromInfo(Loopback()));
  ASSERT_NE(connection.printer, nullptr);
  char buffer[128];
  const auto start = Clock::now();
  const int got = connection.printer->GetInformation("get status", 0, buffer, sizeof buffer, nullptr, nullptr);
  // This is the check that proves the deadline: without it all 100 bytes would arrive after some
  // 10 s, still inside the time bound below.
  EXPECT_LT(got, 100);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));  // the fake would trickle for a minute
  stop = true;
}

TEST_F(NetworkTest, APrinterThatDropsTheConnectionIsGivenUpAtTheLimit) {
  // The default limit is a few seconds, not the system's two minutes.
  EXPECT_GT(LinkwellSettings().tcpConnectTimeoutMs, 0);
  EXPECT_LE(LinkwellSettings().tcpConnectTimeoutMs, 5000);
  FakeNet::FakePrinter fake;
  UseFake(fake);
  // It takes the fake's port number on another loopback address, because the port is one setting
  // shared by every printer.
  FakeNet::SynDropper printer("127.0.0.3", fake.Port());
  LinkwellSettings settings = GetLinkwellSettings();
  settings.tcpConnectTimeoutMs = 400;
  SetLinkwellSettings(settings);
  Info info;
  info.address = "127.0.0.3";
  const auto start = Clock::now();
  EXPECT_EQ(CIPPrinter::GetFromInfo(info), nullptr);
  try {
    StellanIPPrinter connection(info);
    FAIL() << "connected";
  } catch (const SocketException& error) {
    // The error code must name the time-out, so that a caller can tell a printer that does not
    // answer from one that refuses.
    EXPECT_EQ(error.GetCode(), ETIMEDOUT) << error.what();
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
  // The printer beside it answers.
  Connection connection(CIPPrinter::GetFromInfo(Loopback()));
  // The same 400 ms limit must not get in the way of a printer that accepts.
  EXPECT_NE(connection.printer, nullptr);
}

// Replies "<prefix>:<n>\tModel" with ever new serials from `from`, without
// pause, to every search it hears, until destroyed.
class ReplyFlood {
public:
  // Two sockets are needed: the listener takes searches on any address, broadcasts included, while
  // the sender is bound to the given address so that each reply shows it as its source. The thread
  // starts last, because Run uses both sockets at once.
  explicit ReplyFlood(const std::string& from) {
    m_listener = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = FakeNet::Address("0.0.0.0", 0);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
      throw std::runtime_error("cannot bind the flood's search socket");
    socklen_t length = sizeof any;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&any), &length);
    m_port = ntohs(any.sin_port);
    m_sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in own = FakeNet::Address(from, 0);
    if (::bind(m_sender, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0)
      throw std::runtime_error("cannot bind the flood's sender");
    m_thread = std::thread([this] { Run(); });
  }
  // The thread is joined before the sockets are closed, so Run cannot touch a closed descriptor.
  // It sees the flag within about 50 ms, the longest its poll waits.
  ~ReplyFlood() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
    ::close(m_sender);
  }
  std::uint16_t Port() const { return m_port; }
  long long Sent() const { return m_sent; }

private:
  void Run() {
    sockaddr_in searcher{};
    bool heard = false;
    while (!m_stop) {
      pollfd entry{m_listener, POLLIN, 0};
      // Before the first search the poll waits 50 ms, which spares the processor and still lets
      // the stop flag be seen. After it the poll returns at once, so that the flood has no pauses.
      if (::poll(&entry, 1, heard ? 0 : 50) > 0) {
        char buffer[64];
        socklen_t length = sizeof searcher;
        // Once a search has been heard, a failed receive must not silence the flood, so the old
        // value is kept. A new search overwrites the address that replies go to.
        heard = ::recvfrom(m_listener, buffer, sizeof buffer, 0,
                           reinterpret_cast<sockaddr*>(&searcher), &length) > 0 || heard;
      }
      if (!heard)
        continue;
      // The counter moves on only when a reply went out, so each reply sent has a serial of its
      // own and cannot be dropped as a duplicate of another.
      const std::string reply = "F:" + std::to_string(m_sent) + "\tModel";
      if (::sendto(m_sender, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&searcher),
                   sizeof searcher) > 0)
        ++m_sent;
    }
  }

  int m_listener = -1;
  int m_sender = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  // Atomic because the test reads it for its failure message while the thread is still counting.
  std::atomic<long long> m_sent{0};
  std::thread m_thread;
};

TEST_F(NetworkTest, ASearchKeepsABoundedNumberOfRepliesFromAFlood) {
  ReplyFlood flood("127.0.0.3");
  // The settings are built by hand, since UseFake needs a FakePrinter and this test has none.
  LinkwellSettings settings = m_guard.Edit();
  settings.port = flood.Port();
  settings.loopbackSearchOnly = true;
  settings.arpTablePath = "/nonexistent/arp";
  settings.discoveryWaitMs = 1500;
  settings.discoveryListenLimitMs = 1000;   // the flood never pauses: the window ends the search
  m_guard.Apply(settings);
  InfoArray found;
  const auto start = Clock::now();
  const int count = CIPPrinter::Discover(found.infos, nullptr);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
  // All replies come from one address, so the limit per address decides the count, however many
  // were sent.
  ASSERT_EQ(count, settings.discoveryMaxRepliesPerAddress) << flood.Sent() << " replies sent";
  for (int i = 0; i < count; ++i)
    EXPECT_STREQ(found.infos[i].address.c_str(), "127.0.0.3");
}

TEST_F(NetworkTest, ASearchEndsWhenItHoldsAllTheRepliesItKeeps) {
  FakeNet::FakePrinter fake("0.0.0.0");
  std::vector<FakeNet::FakePrinter::Reply> replies;
  // 40 hosts with three replies each make 120, four times what the search may keep. Host times ten
  // plus round keeps the serials distinct: host 2 has 20 to 22, host 3 has 30 to 32.
  for (int host = 2; host < 42; ++host)
    for (int round = 0; round < 3; ++round)
      replies.push_back({"P" + std::to_string(host) + ":" + std::to_string(host * 10 + round) + "\tModel",
                         "127.0.3." + std::to_string(host)});
  fake.SetSearchReplies(replies);
  UseFake(fake);
  LinkwellSettings settings = GetLinkwellSettings();
  settings.loopbackSearchOnly = true;
  settings.discoveryMaxReplies = 30;
  settings.discoveryMaxRepliesPerAddress = 2;
  SetLinkwellSettings(settings);
  InfoArray found;
  ASSERT_EQ(CIPPrinter::Discover(found.infos, nullptr), 30);
  std::map<std::string, int> perAddress;
  for (int i = 0; i < 30; ++i)
    ++perAddress[found.infos[i].address.c_str()];
  // Three replies from each host in turn: two kept of each, fifteen hosts.
  EXPECT_EQ(perAddress.size(), 15u);
  for (const auto& item : perAddress)
    EXPECT_EQ(item.second, 2) << item.first;
}

TEST(LinkwellSettingsCheck, ReplyLimitsBelowOneAndNegativeConnectLimitsAreRefused) {
  SettingsGuard guard;
  for (int field = 0; field < 3; ++field) {
    // Each round starts from the valid current settings, so exactly one field is wrong and the
    // exception can be put down to it.
    LinkwellSettings settings = GetLinkwellSettings();
    if (field == 0)
      settings.discoveryMaxReplies = 0;
    else if (field == 1)
      settings.discoveryMaxRepliesPerAddress = 0;
    else
      settings.tcpConnectTimeoutMs = -1;
    EXPECT_THROW(SetLinkwellSettings(settings), std::invalid_argument) << field;
  }
}

// The descriptor of this process's TCP socket connected to `port` on the
// loopback (the client end of a connection to a fake printer); -1 when none.
int ClientSocketTo(std::uint16_t port) {
  // Walks the process's open descriptors, because the library does not hand out its socket. The
  // peer's port picks the client end: the fake's own end of the connection has the client's port
  // as its peer. With several connections to the port the last one listed wins, so tests should
  // hold just one.
  int found = -1;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds)
    return -1;
  while (dirent* entry = ::readdir(fds)) {
    // atoi gives 0 for "." and "..", which would pass for standard input, so names starting with a
    // dot are skipped, as is the descriptor that reads this directory.
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd == ::dirfd(fds))
      continue;
    int type = 0;
    socklen_t length = sizeof type;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // The order filters step by step: SO_TYPE fails for files and pipes, the type drops datagram
    // sockets, and getpeername fails for a socket that is not connected.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM &&
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
      found = fd;
  }
  ::closedir(fds);
  return found;
}

int IntOption(int fd, int level, int name) {
  // Failure gives -1 and not 0, because 0 is a real value that callers check for.
  int value = -1;
  socklen_t length = sizeof value;
  if (getsockopt(fd, level, name, &value, &length) != 0)
    return -1;
  return value;
}

// A connection has no TCP user time-out by default (a printer may stop
// reading for minutes while it prints), and keeps its keep-alive, which
// finds a printer that is gone.
TEST_F(NetworkTest, AConnectionHasNoUserTimeOutAndKeepsItsKeepAlive) {
  EXPECT_EQ(LinkwellSettings().tcpUserTimeoutMs, 0);
  FakeNet::FakePrinter fake;
  std::promise<void> done;
  auto finished = done.get_future().share();
  fake.SetHandler([finished](FakeNet::Connection&) { finished.wait_for(std::chrono::seconds(30)); });
  UseFake(fake);
  Connection connection(CIPPrinter::GetFromInfo(Loopback()));
  ASSERT_NE(connection.printer, nullptr);
  const int fd = ClientSocketTo(fake.Port());
  // Without this stop, the option checks below would run on descriptor -1.
  ASSERT_GE(fd, 0);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
  EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  // Both values are in seconds: the first probe goes out after 3 s without traffic, and further
  // ones follow 3 s apart.
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 3);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 3);
  done.set_value();
}

// A printer that stops reading while it prints and then reads on: the send
// waits for it however long the stall lasts (the back-ends send with the
// default time-out -1). The same stall under a configured user time-out
// shorter than it ends the connection, as the 60 s one once did.
TEST_F(NetworkTest, ASendOutlastsAPrinterThatStopsReadingAndReadsOn) {
  struct Case {
    int userTimeoutMs;
    bool finishes;
  };
  const std::string block(64 << 20, 'd');
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  const int length = static_cast<int>(block.size());
  // The stall lasts 3 s in both rounds. With 0 there is no user time-out and the send must finish;
  // with 1000 ms the system gives the connection up during the stall.
  for (const Case c : {Case{0, true}, Case{1000, false}}) {
    // Declared outside the inner block, so that it outlives the fake and its handler and can be
    // checked after both ends are gone.
    std::atomic<std::size_t> received{0};
    {
      FakeNet::FakePrinter fake;
      fake.SetHandler([&received](FakeNet::Connection& connection) {
        std::this_thread::sleep_for(std::chrono::seconds(3));   // the stall
        received = connection.ReadAll(20000).size();
      });
      UseFake(fake);
      LinkwellSettings settings = GetLinkwellSettings();
      settings.tcpUserTimeoutMs = c.userTimeoutMs;
      SetLinkwellSettings(settings);
      Connection connection(CIPPrinter::GetFromInfo(Loopback()));
      ASSERT_NE(connection.printer, nullptr);
      // Stays -1 when SendData throws, so the comparison with the length below also covers the
      // round that ends in an exception.
      int sent = -1;
      try {
        sent = connection.printer->SendData(data, length, nullptr, nullptr, -1, 5);
      } catch (const SocketException& error) {
        EXPECT_FALSE(c.finishes) << error.what();
      }
      EXPECT_EQ(sent == length, c.finishes) << c.userTimeoutMs << ": " << sent;
    }
    if (c.finishes) {
      // A full count from SendData only says that the system took the data; this shows that the
      // printer received all 67108864 bytes of it.
      EXPECT_EQ(received.load(), block.size());
    }
  }
}

TEST(LinkwellSettingsCheck, NegativeDeadlinesAreRefused) {
  SettingsGuard guard;
  // The conditional below selects the field itself and not its value, so the assignment changes
  // the settings. Zero is not tried, since for the user time-out it is the valid default.
  for (int field = 0; field < 2; ++field) {
    LinkwellSettings settings = GetLinkwellSettings();
    (field == 0 ? settings.replyDeadlineMs : settings.tcpUserTimeoutMs) = -1;
    EXPECT_THROW(SetLinkwellSettings(settings), std::invalid_argument);
  }
}

} // namespace

} // namespace network_test
