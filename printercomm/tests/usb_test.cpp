// USB discovery and connection against a fake sysfs tree whose device nodes
// are pseudo-terminals played by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <sys/inotify.h>
#include <vector>

#include "fake_usb.h"
#include "internal.h"
#include "printercomm/linkwell.h"
#include "settings_guard.h"

// This file's own names: test files are compiled together in batches.
namespace usb_test {

using namespace Velbrook;
using Info = PrinterCommBase::Info;
using Clock = std::chrono::steady_clock;

namespace {

// Builds the expected frame by hand, independent of the library: the opcode, the payload length in
// four bytes with the lowest first, then the payload. For "usb job" with opcode 255 the head is FF
// 07 00 00 00; a payload of 300 bytes would give 2C 01 00 00 as its length.
std::string Frame(unsigned char opcode, const std::string& payload) {
  std::string frame(5, '\0');
  frame[0] = static_cast<char>(opcode);
  for (int i = 0; i < 4; ++i)
    frame[1 + i] = static_cast<char>((payload.size() >> (8 * i)) & 0xff);
  return frame + payload;
}

// Each test gets its own device tree, and the library is directed to it before the test body runs.
// The guard saves the settings when the fixture is built, ahead of the changes in SetUp, so they
// are undone even when an assertion ends the test early.
class UsbTest : public ::testing::Test {
protected:
  void SetUp() override {
    LinkwellSettings settings = m_guard.Edit();
    settings.sysfsRoot = m_tree.sys;
    settings.devRoot = m_tree.dev;
    // Discovery takes nodes with exactly these two ids. The tests give the same values as text,
    // 3a5c and 7400, to AddPrinter.
    settings.usbVendorId = 0x3a5c;
    settings.usbProductId = 0x7400;
    // A wait for the printer is a safety net of half a minute: a read ends
    // at its data and a write when the device takes it, however busy the
    // machine. Tests that wait out a silence shorten it (DefaultWait).
    settings.usbDefaultTimeoutMs = 30000;
    settings.usbClearTimeoutMs = 20;
    m_guard.Apply(settings);
  }
  void DefaultWait(int ms) {
    // Starts from the settings in force, so the roots and ids from SetUp stay as they are. The
    // guard undoes this change too.
    LinkwellSettings settings = GetLinkwellSettings();
    settings.usbDefaultTimeoutMs = ms;
    SetLinkwellSettings(settings);
  }

  // Answers the search with `search` and the status query with `status`.
  static FakeUsb::Printer::Answer Answers(std::string search, std::string status) {
    // Both texts are captured by value because the function is called long after the arguments are
    // gone. Returning false means the fake printer stays silent on that query.
    return [search, status](const std::string& query, std::string& reply) {
      if (query == "stellan search")
        reply = search;
      else if (query == "get status")
        reply = status;
      else
        return false;
      return true;
    };
  }

  // Ends the connection through the library's own Delete when the scope is left, also after a
  // failed assertion. A null printer is allowed, since Delete accepts null.
  struct Connection {
    explicit Connection(CUSBPrinter* p) : printer(p) {}
    ~Connection() { CUSBPrinter::Delete(printer); }
    CUSBPrinter* printer;
  };

  // The path of the device node is all that opening needs, so a test can connect without a search.
  static Info Node(const std::string& path) {
    Info info;
    info.address = path;
    return info;
  }

  SettingsGuard m_guard;
  FakeUsb::Tree m_tree;
};

} // namespace

TEST(LinkwellUsbNodes, IdTextFormat) {
  EXPECT_EQ(LinkwellInternal::UsbIdText(0x3a5c, 0x7400), "vid_3a5c&pid_7400");
  // Short ids are filled up with zeros to four lower-case digits, so 0x1 becomes 0001.
  EXPECT_EQ(LinkwellInternal::UsbIdText(0x1, 0xabc), "vid_0001&pid_0abc");
}

TEST_F(UsbTest, EnumerationReadsIdsAndInstances) {
  // lp10 is added first and still has to come second. A comparison by text would put it before
  // lp2, so this checks that the order follows the number. It also has no serial number, and its
  // instance falls back to the port name 1-4.
  m_tree.AddPrinter(10, "1-4", "3a5c", "7400", "");
  m_tree.AddPrinter(2, "1-2.1", "04b8", "0005", "XYZ");
  bool ok = false;
  auto nodes = LinkwellInternal::ListUsbPrinterNodes(m_tree.sys, m_tree.dev, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].name, "lp2");
  EXPECT_EQ(nodes[0].idText, "vid_04b8&pid_0005");
  EXPECT_EQ(nodes[0].instance, "XYZ");
  EXPECT_EQ(nodes[0].devicePath, m_tree.dev + "/usb/lp2");
  EXPECT_EQ(nodes[1].name, "lp10");
  EXPECT_EQ(nodes[1].idText, "vid_3a5c&pid_7400");
  EXPECT_EQ(nodes[1].instance, "1-4");

  // A missing class folder is reported through ok, which keeps it apart from a folder that holds
  // no printers.
  LinkwellInternal::ListUsbPrinterNodes(m_tree.root + "/missing", m_tree.dev, ok);
  EXPECT_FALSE(ok);
}

// Five nodes cover the outcomes: lp0 gets its id from the status, lp1 from the search reply, lp2
// from name and instance, lp3 has another product id and is left out, and lp4 never answers and is
// left out too. That makes the expected count of 3.
TEST_F(UsbTest, DiscoveryIdentifiesTheMakersPrinters) {
  const std::string lp0 = m_tree.AddPrinter(0, "1-1", "3a5c", "7400", "SER-A");
  const std::string lp1 = m_tree.AddPrinter(1, "1-2", "3a5c", "7400", "");
  const std::string lp2 = m_tree.AddPrinter(2, "1-3", "3a5c", "7400", "SER-C");
  const std::string lp3 = m_tree.AddPrinter(3, "1-4", "3a5c", "7401", "SER-D");
  const std::string lp4 = m_tree.AddPrinter(4, "1-5", "3a5c", "7400", "SER-E");
  FakeUsb::Printer first(lp0, Answers("USBP\tModelX", "<s><hwrev>B2</hwrev></s>"));
  FakeUsb::Printer second(lp1, Answers("Other:77\tQYRA-5", "unused"));
  FakeUsb::Printer third(lp2, Answers("Plain\tModelY", "<s>no revision</s>"));
  FakeUsb::Printer silent(lp4, [](const std::string&, std::string&) { return false; });
  // Another maker's device: its node is a FIFO that must never be opened.
  ASSERT_EQ(::mkfifo(lp3.c_str(), 0600), 0);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The watch records any opening of the FIFO. It does not block, so reading it later with no
  // event pending returns -1 at once. Where no watch can be set up, that check is skipped.
  bool watching = watch >= 0 && inotify_add_watch(watch, lp3.c_str(), IN_OPEN) >= 0;

  // The silent printer's query waits out its five reads (10 s); the others
  // answer within them.
  DefaultWait(2000);
  Info* infos = nullptr;
  auto start = Clock::now();
  // The -1 selects the default time-out from the settings, here 2000 ms, and the 5 is the number
  // of tries. Together they give the 10 s spent on the silent printer.
  int count = CUSBPrinter::Discover(infos, true, true, 4096, 0, -1, 5);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
  ASSERT_EQ(count, 3);

  EXPECT_STREQ(infos[0].name.c_str(), "USBP");
  EXPECT_STREQ(infos[0].model.c_str(), "ModelX");
  EXPECT_STREQ(infos[0].usbInstance.c_str(), "SER-A");
  EXPECT_STREQ(infos[0].address.c_str(), lp0.c_str());
  EXPECT_STREQ(infos[0].status.c_str(), "<s><hwrev>B2</hwrev></s>");
  // The search reply held no serial, so the revision B2 from the status supplies the id. It takes
  // precedence over the instance SER-A.
  EXPECT_STREQ(infos[0].id.c_str(), "USB_SN:B2");

  EXPECT_STREQ(infos[1].name.c_str(), "Other");
  EXPECT_STREQ(infos[1].model.c_str(), "Zu 7400");
  EXPECT_STREQ(infos[1].usbInstance.c_str(), "1-2");
  // The 77 behind the name wins over the 5 behind QYRA-. With the id already known the status is
  // not asked for, which is why it stays unset below.
  EXPECT_STREQ(infos[1].id.c_str(), "USB_SN:77");
  EXPECT_EQ(infos[1].status.c_str(), nullptr);

  EXPECT_STREQ(infos[2].name.c_str(), "Plain");
  // Neither the reply nor the status gave a serial, so name and instance are joined with an @.
  EXPECT_STREQ(infos[2].id.c_str(), "USB:Plain@SER-C");
  EXPECT_STREQ(infos[2].status.c_str(), "<s>no revision</s>");

  CUSBPrinter::DeleteInfoArray(infos);

  if (watching) {
    char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "the other maker's device was opened";
  }
  if (watch >= 0)
    ::close(watch);
}

TEST_F(UsbTest, NoClassFolderFindsNothing) {
  LinkwellSettings settings = GetLinkwellSettings();
  settings.sysfsRoot = m_tree.root + "/nothing";
  SetLinkwellSettings(settings);
  Info* infos = nullptr;
  EXPECT_EQ(CUSBPrinter::Discover(infos, true, true, 4096, 0, -1, 5), 0);
  // The pointer stays null when nothing is found, so there is no array to release.
  EXPECT_EQ(infos, nullptr);
}

TEST_F(UsbTest, JobSendsStartFrameDataAndEndByte) {
  const std::string node = m_tree.AddPrinter(0, "1-1", "3a5c", "7400", "S");
  FakeUsb::Printer printer(node);
  // One MiB and 3 bytes split into 16 chunks of 65536 and a last one of 3, so a short final write
  // is covered as well. The fixed seed makes a failure repeatable, and the random bytes include
  // the values used for framing.
  std::string data(1024 * 1024 + 3, '\0');
  std::mt19937 random(11);
  for (char& c : data)
    c = static_cast<char>(random());
  const std::string expected = Frame(255, "usb job") + data + "\xfe";
  {
    Connection connection(CUSBPrinter::GetFromInfo(Node(node), true, 4096, 0, -1, 5));
    ASSERT_NE(connection.printer, nullptr);
    ASSERT_TRUE(connection.printer->StartJob("usb job", nullptr, nullptr));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (size_t offset = 0; offset < data.size();) {
      int chunk = static_cast<int>(std::min<size_t>(65536, data.size() - offset));
      ASSERT_EQ(connection.printer->SendData(bytes + offset, chunk, nullptr, nullptr, -1, 5),
                chunk);
      offset += static_cast<size_t>(chunk);
    }
    ASSERT_TRUE(connection.printer->EndJob(nullptr, nullptr));
  }
  std::string wire = printer.WaitFor(expected.size());
  ASSERT_EQ(wire.size(), expected.size());
  // The strings are compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of
  // binary data.
  EXPECT_TRUE(wire == expected);
}

TEST_F(UsbTest, StatusQueryOverUsb) {
  const std::string node = m_tree.AddPrinter(0, "1-1", "3a5c", "7400", "S");
  // The status of 5000 bytes is longer than the 4096 given when opening, so it has to be put
  // together from more than one piece.
  FakeUsb::Printer printer(node, Answers("x", std::string(5000, 'q')));
  Connection connection(CUSBPrinter::GetFromInfo(Node(node), true, 4096, 0, -1, 5));
  ASSERT_NE(connection.printer, nullptr);
  ASSERT_TRUE(connection.printer->LoadStatus(nullptr, nullptr));
  EXPECT_EQ(std::string(connection.printer->GetInfo().status.c_str()), std::string(5000, 'q'));
  EXPECT_TRUE(connection.printer->GetTracking().answered);
  // A pseudo-terminal is no printer port: the port status cannot be read.
  EXPECT_FALSE(connection.printer->GetStatus());
  EXPECT_FALSE(connection.printer->CancelAll());
}

TEST_F(UsbTest, SilentPrinterGivesZeroWithinTheTimeOut) {
  const std::string node = m_tree.AddPrinter(0, "1-1", "3a5c", "7400", "S");
  FakeUsb::Printer printer(node, [](const std::string&, std::string&) { return false; });
  DefaultWait(300);
  // Flags 0 and 1 choose different ways of reading, and both must give up on silence. The first is
  // tried through GetInformation, which returns 0, the second through LoadStatus, which returns
  // false.
  for (int flags : {0, 1}) {
    Connection connection(CUSBPrinter::GetFromInfo(Node(node), true, 4096, flags, -1, 5));
    ASSERT_NE(connection.printer, nullptr);
    auto start = Clock::now();
    char buffer[64];
    if (flags == 0) {
      EXPECT_EQ(connection.printer->GetInformation("get status", 0, buffer, sizeof buffer,
                                                   nullptr, nullptr),
                0);
    } else {
      EXPECT_FALSE(connection.printer->LoadStatus(nullptr, nullptr));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    // The flag tells silence from an answer that happened to be empty.
    EXPECT_FALSE(connection.printer->GetTracking().answered);
  }
}

TEST_F(UsbTest, RepeatedQueriesWithFlag0x100) {
  const std::string node = m_tree.AddPrinter(0, "1-1", "3a5c", "7400", "S");
  int asked = 0;
  FakeUsb::Printer printer(node, [&asked](const std::string&, std::string& reply) {
    // Queries 1 and 2 get no answer. From the third on the count is 3 or more, and the reply is
    // sent.
    if (++asked < 3)
      return false;  // answers the third query only
    reply = "late";
    return true;
  });
  {
    // With 0 tries not even one query goes out. This also leaves the counter at 0, on which the
    // second half of the test depends.
    Connection none(CUSBPrinter::GetFromInfo(Node(node), true, 4096, 0x100, 50, 0));
    ASSERT_NE(none.printer, nullptr);
    char buffer[16];
    EXPECT_EQ(none.printer->GetInformation("q", 0, buffer, sizeof buffer, nullptr, nullptr), 0);
    EXPECT_EQ(printer.Queries(), 0);
  }
  // Two queries wait out 2 s each; any of the last three may get the reply.
  Connection connection(CUSBPrinter::GetFromInfo(Node(node), true, 4096, 0x100, 2000, 5));
  ASSERT_NE(connection.printer, nullptr);
  char buffer[16];
  // The result 4 is the length of "late" without the closing zero, which the string comparison
  // below relies on.
  EXPECT_EQ(connection.printer->GetInformation("q", 0, buffer, sizeof buffer, nullptr, nullptr), 4);
  EXPECT_STREQ(buffer, "late");
  EXPECT_TRUE(connection.printer->GetTracking().answered);
}

TEST_F(UsbTest, UnknownReadStrategyReadsNothing) {
  const std::string node = m_tree.AddPrinter(0, "1-1", "3a5c", "7400", "S");
  FakeUsb::Printer printer(node);
  // The 2 names no known way of reading, so the call returns 0 straight away and must not touch
  // the caller's buffer. The pattern written beforehand would show any byte that was changed.
  Connection connection(CUSBPrinter::GetFromInfo(Node(node), true, 16, 2, -1, 5));
  ASSERT_NE(connection.printer, nullptr);
  unsigned char buffer[8];
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(connection.printer->ReadData(buffer, sizeof buffer, nullptr, nullptr, -1, 5), 0);
  for (unsigned char b : buffer)
    EXPECT_EQ(b, 0xAA);
}

TEST_F(UsbTest, AbortStopsAWaitingRead) {
  const std::string node = m_tree.AddPrinter(0, "1-1", "3a5c", "7400", "S");
  FakeUsb::Printer printer(node);
  // The time-out of a minute is set on the connection, and the read takes it over by passing -1.
  // If the callback were ignored, the time check below would fail.
  Connection connection(CUSBPrinter::GetFromInfo(Node(node), true, 64, 0, 60000, 5));
  ASSERT_NE(connection.printer, nullptr);
  unsigned char buffer[64];
  auto start = Clock::now();
  auto abort = [](void*) { return true; };
  EXPECT_EQ(connection.printer->ReadData(buffer, sizeof buffer, abort, nullptr, -1, 5), 0);
  // The result 0 alone could also mean a time-out, so the tracking has to say that the read was
  // aborted.
  EXPECT_TRUE(connection.printer->GetTracking().aborted);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));   // not a wait of a minute
}

TEST_F(UsbTest, DeviceGoneMakesWritesReturnZero) {
  const std::string node = m_tree.AddPrinter(0, "1-1", "3a5c", "7400", "S");
  FakeUsb::Printer printer(node);
  Connection connection(CUSBPrinter::GetFromInfo(Node(node), true, 4096, 0, -1, 5));
  ASSERT_NE(connection.printer, nullptr);
  // The device goes away after the opening has succeeded, so the errors come from the writes and
  // the read themselves. Each has to report failure through its result, with no exception and no
  // long wait.
  printer.Unplug();
  const unsigned char data[4] = {1, 2, 3, 4};
  auto start = Clock::now();
  EXPECT_EQ(connection.printer->SendData(data, 4, nullptr, nullptr, -1, 5), 0);
  EXPECT_FALSE(connection.printer->EndJob(nullptr, nullptr));
  unsigned char buffer[16];
  EXPECT_EQ(connection.printer->ReadData(buffer, sizeof buffer, nullptr, nullptr, -1, 5), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

TEST_F(UsbTest, OpeningNeedsAnExistingNode) {
  const std::string missing = m_tree.dev + "/usb/lp9";
  EXPECT_EQ(CUSBPrinter::GetFromInfo(Node(missing), true, 4096, 0, -1, 5), nullptr);
  struct stat info {};
  // An open that may create files would leave an ordinary file at this path, and print data would
  // then vanish into it.
  EXPECT_NE(::stat(missing.c_str(), &info), 0) << "opening created a file";
  EXPECT_EQ(CUSBPrinter::GetFromInfo(Info(), true, 4096, 0, -1, 5), nullptr);
  // Both release functions must accept null, because callers also use them after a failed opening
  // or an empty search.
  CUSBPrinter::Delete(nullptr);
  CUSBPrinter::DeleteInfoArray(nullptr);
}

TEST_F(UsbTest, WriteThatStaysPendingGivesUpAfterTheRetries) {
  const std::string node = m_tree.AddPrinter(0, "1-1", "3a5c", "7400", "S");
  FakeUsb::Printer printer(node);
  // Reading is stopped before the connection is made, so what is sent stays in the device's queue.
  printer.SetReading(false);
  Connection connection(CUSBPrinter::GetFromInfo(Node(node), true, 4096, 0, 50, 5));
  ASSERT_NE(connection.printer, nullptr);
  // Fill the device's queue until a send no longer goes out whole.
  std::vector<unsigned char> block(64 * 1024, 0x55);
  // Starting with the full size lets the loop begin. It stops at the first send that is cut short
  // or returns 0, and the limit of 1000 blocks ends it on a system whose queue never fills.
  int sent = static_cast<int>(block.size());
  for (int i = 0; i < 1000 && sent == static_cast<int>(block.size()); ++i)
    sent = connection.printer->SendData(block.data(), static_cast<int>(block.size()), nullptr,
                                        nullptr, -1, 5);
  // Unless the queue is full, the sends that follow would succeed and their times would mean
  // nothing, so the test stops here.
  ASSERT_LT(sent, static_cast<int>(block.size()));
  // Nothing more goes out: five waits of the connection's time-out, then 0.
  auto start = Clock::now();
  EXPECT_EQ(connection.printer->SendData(block.data(), 16, nullptr, nullptr, -1, 5), 0);
  auto waited = Clock::now() - start;
  // Five waits of 50 ms make 250 ms. The lower bound of 200 leaves room for timer rounding and
  // still rules out a write that gave up before its fifth try.
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(30));
  // An abort callback stops such a write after its first wait (of 5 s;
  // the five waits would take 25 s).
  auto abort = [](void*) { return true; };
  start = Clock::now();
  // The 5000 given with the call replaces the 50 ms of the connection for this write alone.
  EXPECT_EQ(connection.printer->SendData(block.data(), 16, abort, nullptr, 5000, 5), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

} // namespace usb_test
