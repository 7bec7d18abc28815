/*
 * Implements the printer protocol on top of a transport that derived classes supply through
 * DoSendData, ReadData, GetResponseBuffer and ClearReadData. Commands are framed as an opcode, a
 * four-byte length and the payload; an information query sends such a frame and reads one framed
 * reply. LoadStatus stores the status reply in m_info, from which an id can be extracted.
 * m_replyComplete links these steps: it tells a whole reply from one that ended early. Search
 * replies are parsed here too, without a connection.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "printercomm/linkwell.h"

namespace Velbrook {

namespace {

const unsigned char kStartJob = 255;
const unsigned char kEndJob = 254;
const unsigned char kReset = 64;
const unsigned char kInformationQuery = 128;
const unsigned char kInformationReply = 129;
const int kFrameHeader = 5;
const int kSendRetries = 5;
const int kStatusBuffer = 1024;

} // namespace

PrinterCommBase::PrinterCommBase() = default;

PrinterCommBase::PrinterCommBase(const Info& info) : m_info(info) {}

PrinterCommBase::~PrinterCommBase() = default;

std::unique_ptr<unsigned char[]> PrinterCommBase::CreateCommand(unsigned char opcode,
                                                                const std::string& payload,
                                                                int* length) {
  // Keeps total within int: the largest payload plus the 5 header bytes is exactly 0x7fffffff.
  if (payload.size() > static_cast<size_t>(0x7fffffff - kFrameHeader))
    throw std::length_error("Command payload too long");
  const std::uint32_t size = static_cast<std::uint32_t>(payload.size());
  const int total = static_cast<int>(size) + kFrameHeader;
  std::unique_ptr<unsigned char[]> frame(new unsigned char[total]());
  frame[0] = opcode;
  // Least significant byte first: a payload of 300 bytes (0x12C) is written as 2C 01 00 00, and
  // the frame is 305 bytes long.
  frame[1] = static_cast<unsigned char>(size & 0xff);
  frame[2] = static_cast<unsigned char>((size >> 8) & 0xff);
  frame[3] = static_cast<unsigned char>((size >> 16) & 0xff);
  frame[4] = static_cast<unsigned char>((size >> 24) & 0xff);
  if (size)
    std::memcpy(frame.get() + kFrameHeader, payload.data(), size);
  if (length)
    *length = total;
  return frame;
}

int PrinterCommBase::SendData(const unsigned char* data, int length, AbortCallback abort,
                              void* context, int timeoutMs, int retries) {
  if (!data || length <= 0)
    return 0;
  // May return less than length when the transport stops early, so callers compare the result with
  // what they asked to send.
  return DoSendData(data, length, abort, context, timeoutMs, retries);
}

const PrinterCommBase::Info& PrinterCommBase::GetInfo() const { return m_info; }

bool PrinterCommBase::StartJob(const char* jobName, AbortCallback abort, void* context) {
  if (!jobName)
    return false;
  int length = 0;
  std::unique_ptr<unsigned char[]> frame = CreateCommand(kStartJob, jobName, &length);
  return SendData(frame.get(), length, abort, context, -1, kSendRetries) == length;
}

bool PrinterCommBase::EndJob(AbortCallback abort, void* context) {
  // Goes out as a bare opcode, without the length field the framed commands carry.
  const unsigned char byte = kEndJob;
  return SendData(&byte, 1, abort, context, -1, kSendRetries) == 1;
}

void PrinterCommBase::SendReset() {
  int length = 0;
  std::unique_ptr<unsigned char[]> frame =
      CreateCommand(kReset, GetLinkwellSettings().resetToken, &length);
  SendData(frame.get(), length, nullptr, nullptr, -1, kSendRetries);
}

int PrinterCommBase::ReadResponse(unsigned char opcode, std::unique_ptr<unsigned char[]>& reply,
                                  AbortCallback abort, void* context) {
  // Cleared first, so that each early return below leaves the reply marked as incomplete.
  m_replyComplete = false;
  std::unique_ptr<unsigned char[]> first;
  const int firstSize = GetResponseBuffer(first);
  if (!first || firstSize < kFrameHeader)
    return 0;
  int have = ReadData(first.get(), firstSize, abort, context, -1, kSendRetries);
  if (have <= 0)
    return 0;
  // Over a stream the header may arrive in pieces: complete it.
  while (have < kFrameHeader) {
    // Tested before waiting for more, so a foreign first byte ends the read at once instead of
    // after further time-outs.
    if (first[0] != opcode)
      return 0;
    int more = ReadData(first.get() + have, firstSize - have, abort, context, -1, kSendRetries);
    if (more <= 0)
      return 0;
    have += more;
  }
  if (first[0] != opcode)
    return 0;
  const std::uint32_t length = static_cast<std::uint32_t>(first[1]) |
                               (static_cast<std::uint32_t>(first[2]) << 8) |
                               (static_cast<std::uint32_t>(first[3]) << 16) |
                               (static_cast<std::uint32_t>(first[4]) << 24);
  if (length == 0)
    return 0;
  // The length comes from the peer: refuse what no printer sends before
  // allocating anything for it.
  if (length > GetLinkwellSettings().maxReplyLength || length > 0x7fffffffu)
    return 0;
  reply.reset(new unsigned char[length]);
  // However its pieces come, the whole reply arrives by a deadline: one
  // that trickles in ends early with what arrived.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(GetLinkwellSettings().replyDeadlineMs) +
                        std::chrono::milliseconds(length / 64);
  // The first read may already hold payload: with 128 bytes read and a length of 200, 123 are
  // taken here and 77 remain. Bytes beyond the stated length are dropped.
  std::uint32_t received =
      std::min<std::uint32_t>(static_cast<std::uint32_t>(have - kFrameHeader), length);
  if (received)
    std::memcpy(reply.get(), first.get() + kFrameHeader, received);
  while (received < length) {
    int got = ReadData(reply.get() + received, static_cast<int>(length - received), abort, context,
                       -1, kSendRetries);
    // Nothing within the read's waits and retries (or the peer closed), a
    // failure or an abort: the reply ends early with what arrived.
    if (got <= 0)
      return static_cast<int>(received);
    received += std::min<std::uint32_t>(static_cast<std::uint32_t>(got), length - received);
    // Abort and deadline count only while bytes are missing, so a last piece that arrives late
    // still completes the reply.
    if (received < length && abort && abort(context))
      return static_cast<int>(received);
    if (received < length && std::chrono::steady_clock::now() >= deadline)
      return static_cast<int>(received);
  }
  m_replyComplete = true;
  return static_cast<int>(length);
}

int PrinterCommBase::GetInformation(const char* query, int queryLength, char* buffer, int size,
                                    AbortCallback abort, void* context) {
  m_replyComplete = false;
  if (!query)
    return 0;
  int length = 0;
  std::unique_ptr<unsigned char[]> frame = CreateCommand(kInformationQuery, query, &length);
  // Must precede the send: a transport that drops pending input here could otherwise lose the
  // reply just asked for.
  ClearReadData();
  if (SendData(frame.get(), length, abort, context, -1, kSendRetries) < length)
    return 0;
  std::unique_ptr<unsigned char[]> reply;
  int received = ReadResponse(kInformationReply, reply, abort, context);
  if (received <= 0 || !reply)
    return 0;
  // The full received length is returned even if the copy was cut, so a result above size tells
  // the caller to ask again with more room. The NUL is added only if space is left; a reply of
  // exactly size bytes has none.
  if (buffer && size > 0) {
    int copy = std::min(received, size);
    std::memcpy(buffer, reply.get(), static_cast<size_t>(copy));
    if (received < size)
      buffer[received] = '\0';
  }
  return received;
}

bool PrinterCommBase::LoadStatus(AbortCallback abort, void* context) {
  static const char kQuery[] = "get status";
  std::unique_ptr<char[]> buffer(new char[kStatusBuffer]);
  int size = kStatusBuffer;
  int length = GetInformation(kQuery, static_cast<int>(sizeof kQuery - 1), buffer.get(), size,
                              abort, context);
  if (length > size) {
    // Cut: ask again with room for the whole reply.
    size = length;
    buffer.reset(new char[size]);
    length = GetInformation(kQuery, static_cast<int>(sizeof kQuery - 1), buffer.get(), size, abort,
                            context);
  }
  // A reply that ended early is no status.
  if (length <= 0 || !m_replyComplete)
    return false;
  // The second reply can be longer than the first one announced, so the length is limited to the
  // buffer again. The search for NUL is bounded because a full buffer has no terminator.
  const int usable = std::min(length, size);
  const void* nul = std::memchr(buffer.get(), '\0', static_cast<size_t>(usable));
  const char* end = nul ? static_cast<const char*>(nul) : buffer.get() + usable;
  m_info.status.assign(buffer.get(), end);
  return true;
}

int PrinterCommBase::GetIDFromStatus(Info& info) { return GetIDFromStatus(info.status, info.id); }

// Takes the text between the tags: "<hwrev>A12</hwrev>" gives the id "SN:A12" and returns 1. A
// missing or empty element returns 0 and leaves id unchanged.
int PrinterCommBase::GetIDFromStatus(const Info::String& status, Info::String& id) {
  if (status.empty())
    return 0;
  const std::string text(status.c_str());
  static const std::string kOpen = "<hwrev>";
  static const std::string kClose = "</hwrev>";
  size_t open = text.find(kOpen);
  if (open == std::string::npos)
    return 0;
  size_t begin = open + kOpen.size();
  size_t close = text.find(kClose, begin);
  if (close == std::string::npos || close == begin)
    return 0;
  id = "SN:" + text.substr(begin, close - begin);
  return 1;
}

int PrinterCommBase::GetInfoFromSearch(const char* reply, Info& info) {
  return GetInfoFromSearch(reply, info.name, info.model, info.id);
}

// Splits the reply at tabs and returns a score that Discover uses to keep or drop it: the number
// of fields, plus one if there are fewer than three and a serial was found. "Desk" gives 1,
// "Desk:77" gives 2, "Desk:77" with a model gives 3.
int PrinterCommBase::GetInfoFromSearch(const char* reply, Info::String& name, Info::String& model,
                                       Info::String& id) {
  if (!reply || !*reply)
    return 0;
  int fields = 0;
  bool serial = false;
  const char* cursor = reply;
  for (;;) {
    const char* tab = std::strchr(cursor, '\t');
    const char* end = tab ? tab : cursor + std::strlen(cursor);
    const std::string field(cursor, end);
    ++fields;
    if (fields == 1) {
      size_t colon = field.find(':');
      if (colon != std::string::npos) {
        name = field.substr(0, colon);
        // With nothing after the colon, the name is still taken but id keeps the caller's value.
        if (colon + 1 < field.size()) {
          id = "SN:" + field.substr(colon + 1);
          serial = true;
        }
      } else {
        name = field;
      }
    } else if (fields == 2) {
      model = field;
      // For these models the serial may follow a dash: "QYRA-12" gives "SN:12", unless the first
      // field already supplied one. The model text is replaced either way.
      if (field.compare(0, 4, "QYRA") == 0 || field.compare(0, 4, "QYRB") == 0) {
        size_t dash = field.find('-');
        if (!serial && dash != std::string::npos) {
          id = "SN:" + field.substr(dash + 1);
          serial = true;
        }
        model = "Zu 7400";
      }
    } else if (fields == 3) {
      // A third field overrides a serial taken from the first two.
      id = "SN:" + field;
    }
    // A tab at the very end opens no further field, while an empty field between two tabs is
    // counted.
    if (!tab || tab[1] == '\0')
      break;
    cursor = tab + 1;
  }
  if (fields >= 3)
    return fields;
  return serial ? fields + 1 : fields;
}

} // namespace Velbrook
