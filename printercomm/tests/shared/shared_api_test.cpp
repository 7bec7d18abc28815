// The public interface as the program sees it: through libLinkwell.so.
#include <gtest/gtest.h>

#include <future>

#include "fake_printer.h"
#include "printercomm/linkwell.h"

using namespace Velbrook;
using Info = PrinterCommBase::Info;

namespace {

// Points the library at the fake printer's port for the life of the object. The settings found at
// construction are put back at the end, so later tests in the same process see them unchanged.
class Settings {
public:
  explicit Settings(std::uint16_t port) : m_saved(GetLinkwellSettings()) {
    LinkwellSettings settings = m_saved;
    settings.port = port;
    // Safety nets: the search of one address ends at its reply and a read
    // at its data, however busy the machine.
    settings.discoveryWaitMs = 30000;
    settings.tcpDefaultTimeoutMs = 30000;
    // A path that does not exist keeps the entries of the machine's own ARP table out of the
    // result.
    settings.arpTablePath = "/nonexistent/arp";
    SetLinkwellSettings(settings);
  }
  ~Settings() { SetLinkwellSettings(m_saved); }

private:
  LinkwellSettings m_saved;
};

} // namespace

// This compares the settings in force, so it holds only while other tests in the process put back
// what they change.
TEST(LinkwellSharedLibrary, DefaultsAreTheProtocolsOwn) {
  LinkwellSettings settings = GetLinkwellSettings();
  EXPECT_EQ(settings.port, 46947);
  EXPECT_EQ(settings.resetToken.size(), 14u);
  EXPECT_EQ(settings.discoveryWaitMs, 3000);
  EXPECT_EQ(settings.tcpDefaultTimeoutMs, 1000);
  EXPECT_EQ(settings.sysfsRoot, "/sys");
  EXPECT_EQ(settings.devRoot, "/dev");
  EXPECT_FALSE(settings.loopbackSearchOnly);
}

TEST(LinkwellSharedLibrary, InfoStringsAcrossTheBoundary) {
  Info info;
  info.name = "printer";
  // The std::string is built on this side and joined to text held by the library's own string
  // type. The copy must carry the joined text.
  info.name += std::string(" one");
  Info copy = info;
  EXPECT_STREQ(copy.name.c_str(), "printer one");
  EXPECT_TRUE(copy.id.empty());
}

TEST(LinkwellSharedLibrary, DiscoverConnectSendAndQuery) {
  FakeNet::FakePrinter fake;
  fake.SetSearchReplies({{"SHARED:5\tModel", ""}});
  std::promise<std::string> job;
  // The handler plays the printer on one connection: it expects the status query (128), answers
  // with 129, and then collects the bytes that follow as the job. Any other first frame ends it
  // without a job, and the wait below fails.
  fake.SetHandler([&job](FakeNet::Connection& connection) {
    unsigned char opcode = 0;
    std::string payload;
    if (!connection.ReadFrame(opcode, payload, 60000) || opcode != 128)
      return;
    connection.Write(FakeNet::Frame(129, "<hwrev>Z1</hwrev>"));
    job.set_value(connection.ReadAll(60000));
  });
  Settings settings(fake.Port());

  Info* raw = nullptr;
  ASSERT_EQ(CIPPrinter::Discover(raw, "127.0.0.1"), 1);
  // The array is released by the library's own function, since the library also allocated it.
  std::shared_ptr<Info> infos(raw, CIPPrinter::DeleteInfoArray);
  EXPECT_STREQ(infos.get()[0].id.c_str(), "IP_SN:5");

  std::shared_ptr<PrinterCommBase> printer(CIPPrinter::GetFromInfo(infos.get()[0]),
                                           CIPPrinter::Delete);
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(printer->LoadStatus(nullptr, nullptr));
  EXPECT_STREQ(printer->GetInfo().status.c_str(), "<hwrev>Z1</hwrev>");
  ASSERT_TRUE(printer->StartJob("J", nullptr, nullptr));
  // The data includes 254 and 255, the values of the end byte and of the start frame's opcode, and
  // a zero. They must pass as plain data.
  const unsigned char data[] = {0, 1, 2, 254, 255};
  EXPECT_EQ(printer->SendData(data, 5, nullptr, nullptr, -1, 5), 5);
  ASSERT_TRUE(printer->EndJob(nullptr, nullptr));
  // The printer is let go before the wait because the handler hands over the job only when ReadAll
  // returns. Its limit of 60 s is longer than the 30 s waited here.
  printer.reset();
  auto future = job.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The explicit length 5 is needed because the data starts with a zero byte, which would
  // otherwise end the string at once.
  EXPECT_EQ(future.get(), FakeNet::Frame(255, "J") + std::string("\x00\x01\x02\xfe\xff", 5) + "\xfe");
}

// Catching by type works only if the library and the program agree on the exception's type
// information. The empty address makes the constructor fail at name resolution, so no printer is
// needed.
TEST(LinkwellSharedLibrary, SocketExceptionIsCatchableByType) {
  try {
    Info empty;
    StellanIPPrinter printer(empty);
    FAIL() << "connected without an address";
  } catch (const SocketException& error) {
    EXPECT_STREQ(error.what(), "Failed to resolve name (gethostbyname())");
  }
}
