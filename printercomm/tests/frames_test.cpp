// Command frames and the operations of the connection base, over an
// in-memory transport.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "printercomm/linkwell.h"
#include "settings_guard.h"

// This file's own names: test files are compiled together in batches.
namespace frames_test {

using Velbrook::PrinterCommBase;

namespace {

// Builds the expected bytes without using CreateCommand, so that a mistake there cannot hide
// itself. The length goes out lowest byte first: a 258-byte payload gives 02 01 00 00 after the
// opcode.
std::string Frame(unsigned char opcode, const std::string& payload) {
  std::string frame(5, '\0');
  std::uint32_t length = static_cast<std::uint32_t>(payload.size());
  frame[0] = static_cast<char>(opcode);
  for (int i = 0; i < 4; ++i)
    frame[1 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
  return frame + payload;
}

// Records what is sent; each read returns the next scripted chunk (an empty
// chunk stands for a read that got nothing).
class MemoryPrinter : public PrinterCommBase {
public:
  MemoryPrinter() = default;

  bool GetStatus() override { return true; }

  // Hands out at most one chunk per read. What does not fit into `size` stays at the front for the
  // next read, so a long chunk arrives in pieces, while two chunks are never joined.
  int ReadData(unsigned char* buffer, int size, AbortCallback, void*, int, int) override {
    ++reads;
    if (chunks.empty())
      return 0;
    std::string& chunk = chunks.front();
    int count = std::min<int>(size, static_cast<int>(chunk.size()));
    std::memcpy(buffer, chunk.data(), static_cast<size_t>(count));
    chunk.erase(0, static_cast<size_t>(count));
    if (chunk.empty())
      chunks.pop_front();
    return count;
  }

  std::unique_ptr<unsigned char[]> Command(unsigned char opcode, const std::string& payload,
                                           int* length) {
    return CreateCommand(opcode, payload, length);
  }

  // Replies to the next query, one chunk per read.
  void Script(std::initializer_list<std::string> parts) {
    // Chunks are added behind those still unread, so a test can script a second reply after the
    // first was used.
    for (const std::string& part : parts)
      chunks.push_back(part);
  }

  std::string sent;
  std::deque<std::string> chunks;
  int reads = 0;
  int clears = 0;
  int sendLimit = -1;  // bytes accepted per send, -1: all

protected:
  int DoSendData(const unsigned char* data, int length, AbortCallback, void*, int, int) override {
    // Records just the bytes it accepts and returns their count, which is how a test produces a
    // short send.
    int take = sendLimit < 0 ? length : std::min(length, sendLimit);
    sent.append(reinterpret_cast<const char*>(data), static_cast<size_t>(take));
    return take;
  }
  void ClearReadData() override { ++clears; }
  int GetResponseBuffer(std::unique_ptr<unsigned char[]>& buffer) override {
    buffer.reset(new unsigned char[128]);
    return 128;
  }
};

} // namespace

TEST(LinkwellFrames, CreateCommandWritesOpcodeLittleEndianLengthAndPayload) {
  MemoryPrinter printer;
  // The length is 261, or 0x0105. Its two low bytes differ, so a swapped byte order would show in
  // the checks below.
  std::string payload(0x0102 + 3, 'x');
  int length = 0;
  auto frame = printer.Command(0x81, payload, &length);
  ASSERT_EQ(length, static_cast<int>(payload.size()) + 5);
  EXPECT_EQ(frame[0], 0x81);
  EXPECT_EQ(frame[1], 0x05);
  EXPECT_EQ(frame[2], 0x01);
  EXPECT_EQ(frame[3], 0x00);
  EXPECT_EQ(frame[4], 0x00);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.get()) + 5, payload.size()), payload);
  // The length pointer is optional.
  auto bare = printer.Command(64, "", nullptr);
  EXPECT_EQ(bare[0], 64);
}

TEST(LinkwellFrames, StartJobSendsFrame255WithTheName) {
  MemoryPrinter printer;
  EXPECT_TRUE(printer.StartJob("job one", nullptr, nullptr));
  EXPECT_EQ(printer.sent, Frame(255, "job one"));
}

TEST(LinkwellFrames, StartJobWithEmptyNameSendsFiveBytes) {
  MemoryPrinter printer;
  EXPECT_TRUE(printer.StartJob("", nullptr, nullptr));
  // The explicit size is needed because the text holds zero bytes, and without it the string would
  // end after the first byte.
  EXPECT_EQ(printer.sent, std::string("\xff\0\0\0\0", 5));
}

TEST(LinkwellFrames, StartJobWithNullNameSendsNothing) {
  MemoryPrinter printer;
  // Null is refused, while the empty name in the test before is a valid job name.
  EXPECT_FALSE(printer.StartJob(nullptr, nullptr, nullptr));
  EXPECT_TRUE(printer.sent.empty());
}

TEST(LinkwellFrames, StartJobFailsWhenTheFrameDoesNotGoOutWhole) {
  MemoryPrinter printer;
  // The whole frame has 5 + 4 = 9 bytes, and the transport takes only 3 of them.
  printer.sendLimit = 3;
  EXPECT_FALSE(printer.StartJob("name", nullptr, nullptr));
}

TEST(LinkwellFrames, EndJobPutsExactlyOneByteOnTheWire) {
  MemoryPrinter printer;
  EXPECT_TRUE(printer.EndJob(nullptr, nullptr));
  // The opcode goes out alone. A frame built by Frame would carry four length bytes even with an
  // empty payload.
  EXPECT_EQ(printer.sent, std::string("\xfe", 1));
}

TEST(LinkwellFrames, SendResetCarriesTheConfiguredToken) {
  SettingsGuard guard;
  {
    MemoryPrinter printer;
    printer.SendReset();
    // The expected token comes from freshly constructed settings, so the test follows the default
    // instead of repeating it.
    const std::string token = Velbrook::LinkwellSettings().resetToken;
    ASSERT_EQ(token.size(), 14u);
    EXPECT_EQ(printer.sent, Frame(64, token));
  }
  auto settings = guard.Edit();
  settings.resetToken = "ABCDEFGHIJKLMN";
  guard.Apply(settings);
  MemoryPrinter printer;
  printer.SendReset();
  EXPECT_EQ(printer.sent, Frame(64, "ABCDEFGHIJKLMN"));
}

TEST(LinkwellFrames, SettingsRefuseABadResetToken) {
  SettingsGuard guard;
  // The first two tokens have 5 and 15 characters. The third has the required 14 but holds a line
  // break, so it shows that the length is not the only check.
  for (const char* token : {"short", "FIFTEEN_CHARS__", "BAD\nTOKEN12345"}) {
    auto settings = guard.Edit();
    settings.resetToken = token;
    EXPECT_THROW(Velbrook::SetLinkwellSettings(settings), std::invalid_argument) << token;
  }
}

TEST(LinkwellFrames, GetInformationSendsQueryAndCopiesReply) {
  MemoryPrinter printer;
  printer.Script({Frame(129, "ready")});
  char buffer[64];
  // Filled with a letter so that the text comparison succeeds only if a terminator was written
  // after the reply.
  std::memset(buffer, 'z', sizeof buffer);
  // The length passed is 99 although the query has 10 characters. The frame expected below holds
  // just those 10, so the length argument must not reach the wire.
  EXPECT_EQ(printer.GetInformation("get status", 99, buffer, sizeof buffer, nullptr, nullptr), 5);
  EXPECT_STREQ(buffer, "ready");
  EXPECT_EQ(printer.sent, Frame(128, "get status"));
  EXPECT_EQ(printer.clears, 1);
}

TEST(LinkwellFrames, ReplyLongerThanTheBufferIsCutButReportsItsLength) {
  MemoryPrinter printer;
  printer.Script({Frame(129, "0123456789")});
  char buffer[4] = {'a', 'b', 'c', 'd'};
  // The result is the full 10 although only 4 bytes fit, and no terminator is written. Callers
  // must therefore cap the result before using it as an index, as Discover does.
  EXPECT_EQ(printer.GetInformation("q", 1, buffer, 4, nullptr, nullptr), 10);
  EXPECT_EQ(std::string(buffer, 4), "0123");
}

TEST(LinkwellFrames, MalformedRepliesGiveZero) {
  // In the 4 GiB case the literal is split before "abc", because those letters would otherwise be
  // read as part of the hexadecimal escape. The last case announces 0x10000001 bytes and sends
  // none of them.
  struct Case {
    const char* what;
    std::string reply;
  };
  const Case cases[] = {
      {"announced length 0", Frame(129, "")},
      {"other opcode", Frame(130, "text")},
      {"shorter than a header", std::string("\x81\x02", 2)},
      {"nothing", ""},
      {"4 GiB announced", std::string("\x81\xff\xff\xff\xff" "abc", 8)},
      {"above the reply limit", std::string("\x81\x01\x00\x00\x10", 5)},
  };
  for (const Case& c : cases) {
    // Each case gets a new printer, so no chunk or status from an earlier one can affect it.
    MemoryPrinter printer;
    if (!c.reply.empty())
      printer.Script({c.reply});
    char buffer[16];
    EXPECT_EQ(printer.GetInformation("get status", 10, buffer, sizeof buffer, nullptr, nullptr), 0)
        << c.what;
    EXPECT_FALSE(printer.LoadStatus(nullptr, nullptr)) << c.what;
    EXPECT_TRUE(printer.GetInfo().status.empty()) << c.what;
  }
}

TEST(LinkwellFrames, ReplyArrivingInPiecesIsJoined) {
  MemoryPrinter printer;
  // The frame has 15 bytes, cut into 2, 4, 3 and 6. The second piece holds the last three header
  // bytes and the first payload byte, so the payload arrives as 1 + 3 + 6 = 10.
  std::string frame = Frame(129, "abcdefghij");
  // The header itself split, then the payload in three reads.
  printer.Script({frame.substr(0, 2), frame.substr(2, 4), frame.substr(6, 3), frame.substr(9)});
  char buffer[32];
  EXPECT_EQ(printer.GetInformation("q", 1, buffer, sizeof buffer, nullptr, nullptr), 10);
  EXPECT_STREQ(buffer, "abcdefghij");
}

TEST(LinkwellFrames, ReplyEndingEarlyReturnsWhatArrived) {
  MemoryPrinter printer;
  std::string frame = Frame(129, "abcdefghij");
  printer.Script({frame.substr(0, 9)});  // four payload bytes, then silence
  char buffer[32];
  EXPECT_EQ(printer.GetInformation("q", 1, buffer, sizeof buffer, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // The silence ends the reply: a bounded number of reads.
  EXPECT_LE(printer.reads, 3);
  // An incomplete status is not taken.
  printer.Script({frame.substr(0, 9)});
  // GetInformation returns the partial text, but LoadStatus must refuse it, because a cut status
  // could be mistaken for a whole one.
  EXPECT_FALSE(printer.LoadStatus(nullptr, nullptr));
  EXPECT_TRUE(printer.GetInfo().status.empty());
}

TEST(LinkwellFrames, AbortCallbackEndsAnIncompleteReply) {
  MemoryPrinter printer;
  std::string frame = Frame(129, "abcdefghij");
  // The pieces carry 2, 2 and 6 payload bytes. The expected 4 with a single callback call means
  // that the abort takes effect after the second piece and the third is not read.
  printer.Script({frame.substr(0, 7), frame.substr(7, 2), frame.substr(9)});
  int calls = 0;
  // The context pointer carries the counter, since a lambda that captures nothing can be passed as
  // a plain callback.
  auto abort = [](void* context) { return ++*static_cast<int*>(context) >= 1; };
  std::unique_ptr<unsigned char[]> reply;
  EXPECT_EQ(printer.ReadResponse(129, reply, abort, &calls), 4);
  EXPECT_EQ(calls, 1);
}

TEST(LinkwellFrames, LoadStatusKeepsTheReplyText) {
  MemoryPrinter printer;
  // The size of 24 counts 19 characters of status, the zero byte and "junk"; without it the string
  // would end at the zero and the case would not be tested.
  printer.Script({Frame(129, std::string("<status>ok</status>\0junk", 24))});
  EXPECT_TRUE(printer.LoadStatus(nullptr, nullptr));
  EXPECT_STREQ(printer.GetInfo().status.c_str(), "<status>ok</status>");
}

TEST(LinkwellFrames, LongStatusIsReadTwiceAndStoredWhole) {
  MemoryPrinter printer;
  std::string status(2500, 's');
  // The tag replaces the same number of characters, so the status keeps its 2500 bytes.
  status.replace(0, 7, "<hwrev>");
  // The reply is scripted twice because two queries are expected. Each chunk of 2505 bytes needs
  // 20 reads of 128 bytes.
  printer.Script({Frame(129, status), Frame(129, status)});
  EXPECT_TRUE(printer.LoadStatus(nullptr, nullptr));
  EXPECT_EQ(printer.sent, Frame(128, "get status") + Frame(128, "get status"));
  EXPECT_EQ(std::string(printer.GetInfo().status.c_str()), status);
}

TEST(LinkwellFrames, FailedLoadStatusLeavesStatusUnchanged) {
  MemoryPrinter printer;
  printer.Script({Frame(129, "first")});
  ASSERT_TRUE(printer.LoadStatus(nullptr, nullptr));
  // A reply with another opcode makes the second load fail, and the text from the first must
  // survive it.
  printer.Script({Frame(130, "other")});
  EXPECT_FALSE(printer.LoadStatus(nullptr, nullptr));
  EXPECT_STREQ(printer.GetInfo().status.c_str(), "first");
}

TEST(LinkwellFrames, SendDataForwardsToTheTransport) {
  MemoryPrinter printer;
  // The data includes 0 and 255, so a transfer that treated it as text would be cut or altered.
  const unsigned char data[] = {1, 2, 3, 0, 255};
  EXPECT_EQ(printer.SendData(data, 5, nullptr, nullptr, -1, 5), 5);
  EXPECT_EQ(printer.sent, std::string("\x01\x02\x03\x00\xff", 5));
  // Null data gives 0 even with a length above 0.
  EXPECT_EQ(printer.SendData(nullptr, 5, nullptr, nullptr, -1, 5), 0);
}

} // namespace frames_test
