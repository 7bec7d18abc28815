#pragma once
// Linkwell: the printer communication library.
//
// Finds the swath printers on the local network (UDP search) and on USB
// (printer class devices) and speaks their framed command protocol over TCP
// or the USB printer device. A frame is one opcode byte, the payload length
// as an unsigned 32-bit little-endian number and the payload; the end-job
// command is the single byte 254.
//
// Everything here runs on the caller's thread; the library has no threads.
// Arrays of discovered printers and connections are created by the library
// and must be released with its own functions (DeleteInfoArray, Delete).

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

// The library is built with hidden visibility; only what carries this mark
// is exported.
#define LINKWELL_API __attribute__((visibility("default")))

namespace Velbrook {

// Failure of a socket call: the call's message, and for calls that the system
// failed, ": ", the system's text and " (code)".
class LINKWELL_API SocketException : public std::exception {
public:
  // With systemText set, the current errno is taken as the code.
  SocketException(const std::string& message, bool systemText = false);
  // With systemText set, `code` is the system error code to describe.
  SocketException(const std::string& message, bool systemText, int code);
  ~SocketException() noexcept override;
  const char* what() const noexcept override;
  int GetCode() const noexcept { return m_code; }

private:
  std::string m_message;
  int m_code = 0;
};

// Settings of the library. They hold for the whole process; change them
// before opening connections (they are read when an operation starts).
struct LINKWELL_API LinkwellSettings {
  // TCP port and UDP port of the printer protocol.
  std::uint16_t port = 46947;
  // Silence after which the search of one target ends (milliseconds).
  int discoveryWaitMs = 3000;
  // Upper bound of the time spent listening to one search target, so that a
  // stream of datagrams cannot keep a search going (milliseconds).
  int discoveryListenLimitMs = 30000;
  // Replies one search keeps: in all (the search ends when they are
  // reached) and from one address (later ones from it are dropped).
  int discoveryMaxReplies = 512;
  int discoveryMaxRepliesPerAddress = 8;
  // Limit of making a TCP connection (milliseconds), so that a printer that
  // drops the connection request is given up soon; 0: the system's (about
  // two minutes).
  int tcpConnectTimeoutMs = 4000;
  // Wait of one TCP read when the caller passes the default time-out -1.
  int tcpDefaultTimeoutMs = 1000;
  // Limit of one blocked TCP send (milliseconds) when the caller passes the
  // default time-out -1; 0 waits as long as the printer needs, since a
  // printer may stop reading while it prints. A blocked send looks at the
  // caller's abort callback at least once a second.
  int tcpSendTimeoutMs = 0;
  // TCP user time-out of a connection (TCP_USER_TIMEOUT): the time after
  // which a connection whose sent data stays unacknowledged is dropped.
  // 0, the default, sets none: a printer may stop reading for minutes while
  // it prints, and the connection's keep-alive (first probe after 3 s of
  // silence, then every 3 s) and the system's retransmission limit find a
  // printer that is gone.
  int tcpUserTimeoutMs = 0;
  // Longest time one reply may take to arrive whole, whatever pace its
  // pieces come at (milliseconds), plus 1 ms per 64 bytes of its length.
  int replyDeadlineMs = 30000;
  // Largest reply payload a printer may announce; longer replies are refused
  // before anything is allocated for them.
  std::uint32_t maxReplyLength = 16u * 1024u * 1024u;
  // Token of 14 ASCII characters sent with the reset command.
  std::string resetToken = "STELLANRESETOK";
  // USB vendor and product identifiers of the printer maker's devices.
  std::uint16_t usbVendorId = 0x3a5c;
  std::uint16_t usbProductId = 0x7400;
  // Default wait of one USB I/O completion (the time-out -1 of a connection).
  int usbDefaultTimeoutMs = 1000;
  // Wait of each read that discards pending USB input before a query.
  int usbClearTimeoutMs = 3000;
  // Roots of the USB printer class enumeration and of the device nodes.
  std::string sysfsRoot = "/sys";
  std::string devRoot = "/dev";
  // Neighbour (ARP) table read to find a printer's hardware address.
  std::string arpTablePath = "/proc/net/arp";
  // Search only the loopback adapters (for tests); the default searches
  // every adapter except loopback.
  bool loopbackSearchOnly = false;
};

// The settings in force.
LINKWELL_API LinkwellSettings GetLinkwellSettings();
// Replaces the settings; throws std::invalid_argument for a reset token that
// is not 14 printable ASCII characters, a time-out below 0 or a reply limit
// below 1.
LINKWELL_API void SetLinkwellSettings(const LinkwellSettings& settings);

// The abstract printer connection with the framed commands.
class LINKWELL_API PrinterCommBase {
public:
  // Returns true to stop the operation that calls it.
  typedef bool (*AbortCallback)(void* context);

  // One discovered printer.
  struct LINKWELL_API Info {
    // An owned, NUL-terminated narrow text; null when unset (reads as empty).
    // Allocated and released by the library only.
    class LINKWELL_API String {
    public:
      String(const char* begin = nullptr, const char* end = nullptr);
      String(const String& other);
      ~String();
      String& operator=(const String& other);
      String& operator=(const std::string& text);
      String& operator=(const char* text);
      // Replaces the text by [begin, end), or by the zero-terminated text at
      // begin when end is null; null begin unsets. Copies up to a NUL.
      void assign(const char* begin, const char* end = nullptr);
      // Appends [begin, end), or the zero-terminated text at begin when end
      // is null; null begin does nothing.
      void append(const char* begin, const char* end = nullptr);
      String& operator+=(const String& other);
      String& operator+=(const std::string& text);
      String& operator+=(const char* text);
      const char* c_str() const;
      operator const char*() const;
      bool empty() const;
      void swap(String& other);

    private:
      char* m_text = nullptr;
    };

    Info();
    Info(const Info& other);
    ~Info();
    Info& operator=(const Info& other);

    String name;         // printer name from its search reply
    String usbInstance;  // USB: device instance; unset for network printers
    String model;        // model text ("Zu 7400" for the maker's codes)
    String address;      // dotted IPv4 address, or USB device path
    String id;           // identity: SN:, IP_SN:, MAC:, IP:, USB_SN:, USB:
    String status;       // text of the last "get status" reply
  };

  PrinterCommBase(const PrinterCommBase&) = delete;
  PrinterCommBase& operator=(const PrinterCommBase&) = delete;
  virtual ~PrinterCommBase();

  // Sends the start-job frame (opcode 255) with the job name; false for a
  // null name or when the frame did not go out whole.
  virtual bool StartJob(const char* jobName, AbortCallback abort, void* context);
  // Sends the single end-job byte 254.
  virtual bool EndJob(AbortCallback abort, void* context);
  // Sends the reset frame (opcode 64) with the reset token.
  virtual void SendReset();
  // Whether the connection is usable.
  virtual bool GetStatus() = 0;
  // Queries "get status" and keeps the reply text in GetInfo().status.
  virtual bool LoadStatus(AbortCallback abort, void* context);
  // Reads one reply frame of the expected opcode into `reply`; returns the
  // payload length, 0 for no or a malformed reply, or the count received
  // when the reply ended early.
  virtual int ReadResponse(unsigned char opcode, std::unique_ptr<unsigned char[]>& reply,
                           AbortCallback abort, void* context);
  // Sends an information query (opcode 128) and copies the reply (opcode
  // 129) into `buffer`; returns the reply length, which may exceed `size`.
  virtual int GetInformation(const char* query, int queryLength, char* buffer, int size,
                             AbortCallback abort, void* context);
  // Reads what arrives, at most `size` bytes; 0 when nothing arrived.
  virtual int ReadData(unsigned char* buffer, int size, AbortCallback abort, void* context,
                       int timeoutMs, int retries) = 0;

  // Sends bytes through the transport; transport exceptions pass through.
  int SendData(const unsigned char* data, int length, AbortCallback abort, void* context,
               int timeoutMs, int retries);
  const Info& GetInfo() const;

  // Sets `id` to "SN:" + the hardware revision in the status text; returns 1
  // when found, else 0 and leaves `id` alone.
  static int GetIDFromStatus(Info& info);
  static int GetIDFromStatus(const Info::String& status, Info::String& id);
  // Parses a TAB-separated search reply into name, model and id.
  static int GetInfoFromSearch(const char* reply, Info& info);
  static int GetInfoFromSearch(const char* reply, Info::String& name, Info::String& model,
                               Info::String& id);

protected:
  PrinterCommBase();
  explicit PrinterCommBase(const Info& info);

  virtual int DoSendData(const unsigned char* data, int length, AbortCallback abort,
                         void* context, int timeoutMs, int retries) = 0;
  virtual void ClearReadData() = 0;
  virtual int GetResponseBuffer(std::unique_ptr<unsigned char[]>& buffer) = 0;

  // Builds a frame; stores its total length (payload + 5) through `length`.
  std::unique_ptr<unsigned char[]> CreateCommand(unsigned char opcode, const std::string& payload,
                                                 int* length = nullptr);

  Info m_info;

private:
  bool m_replyComplete = true;
};

class TCPSocket;

// A network printer. Its static functions search the network and open
// connections.
class LINKWELL_API CIPPrinter : public PrinterCommBase {
public:
  ~CIPPrinter() override;

  // Searches the local network (null address) or one printer; returns the
  // count found and, when above 0, a new array in `infos`. The address may
  // be a host name or a dotted IPv4 address: only replies from the address
  // it resolves to are taken, and they carry that dotted address. A name
  // that does not resolve finds nothing and sends nothing.
  static int Discover(Info*& infos, const char* address);
  // Opens a TCP connection to info.address; null on failure.
  static CIPPrinter* GetFromInfo(const Info& info);
  // Destroys any connection made by the library; null does nothing.
  static void Delete(PrinterCommBase* printer);
  // Releases an array returned by a Discover; null does nothing.
  static void DeleteInfoArray(Info* infos);

protected:
  CIPPrinter();
  explicit CIPPrinter(const Info& info);
};

// The TCP connection of a network printer.
class LINKWELL_API StellanIPPrinter : public CIPPrinter {
public:
  // Connects to info.address; throws SocketException on failure.
  explicit StellanIPPrinter(const Info& info);
  ~StellanIPPrinter() override;

  bool GetStatus() override;
  int ReadData(unsigned char* buffer, int size, AbortCallback abort, void* context, int timeoutMs,
               int retries) override;

private:
  int DoSendData(const unsigned char* data, int length, AbortCallback abort, void* context,
                 int timeoutMs, int retries) override;
  void ClearReadData() override;
  int GetResponseBuffer(std::unique_ptr<unsigned char[]>& buffer) override;

  TCPSocket* m_socket;
};

// A USB printer-class connection.
class LINKWELL_API CUSBPrinter : public PrinterCommBase {
public:
  struct Tracking {
    int readFailuresWithData = 0;  // reads that failed after some bytes arrived
    int completionFailures = 0;    // waits that ended with a device failure
    bool answered = false;         // an information query got a reply
    bool aborted = false;          // a read was stopped by the abort callback
  };
  struct Device {
    bool overlapped = true;  // waited I/O (ClearReadData discards input)
    int bufferSize = 128;    // bytes asked for by every read
    int flags = 0;           // low byte: read strategy 0 or 1; 0x100: repeat queries
    int timeoutMs = 1000;    // default wait of one I/O
    int retries = 5;         // default retries; query repeats with 0x100
    Tracking tracking;
    int fd = -1;             // device descriptor
  };

  // Lists the maker's printer-class devices, opens and identifies each.
  static int Discover(Info*& infos, bool unused, bool overlapped, int bufferSize, int flags,
                      int timeoutMs, int retries);
  // Opens info.address (a device node); null on failure.
  static CUSBPrinter* GetFromInfo(const Info& info, bool overlapped, int bufferSize, int flags,
                                  int timeoutMs, int retries);
  // Parses a search reply into `info`, with the USB identity forms.
  static int GetUSBInfo(const char* reply, Info& info);
  static void Delete(PrinterCommBase* printer);
  static void DeleteInfoArray(Info* infos);

  bool CancelAll();
  const Tracking& GetTracking() const;

  bool GetStatus() override;
  int GetInformation(const char* query, int queryLength, char* buffer, int size,
                     AbortCallback abort, void* context) override;
  int ReadData(unsigned char* buffer, int size, AbortCallback abort, void* context, int timeoutMs,
               int retries) override;

protected:
  CUSBPrinter(const Info& info, int fd);
  ~CUSBPrinter() override;

  int DoSendData(const unsigned char* data, int length, AbortCallback abort, void* context,
                 int timeoutMs, int retries) override;
  void ClearReadData() override;
  int GetResponseBuffer(std::unique_ptr<unsigned char[]>& buffer) override;

private:
  int ReadOnce(unsigned char* buffer, AbortCallback abort, void* context, int timeoutMs,
               int retries);

  Device m_device;
};

} // namespace Velbrook
