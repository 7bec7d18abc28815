#pragma once
// Commands between instances: a second start hands its request ("Raise",
// or "Run" with an image and a settings file) to the running instance and
// learns the outcome through the advised items "Status" ("0" done, "1"
// failed, "2" cancelled) and "Error message".
//
// Transport: a Unix stream socket in the instance folder (0700, made by
// the single-instance helper), never a TCP port. Every message is one
// frame: a 4-byte big-endian length (at most kMaxFrame) and that many
// bytes: a kind letter and NUL-separated fields.
//   client to server:  "A" item (advise on), "S" item (advise off),
//                      "X" command (the command's bytes: file names as
//                      they are, UTF-8 or not; kMaxRemoteCommand bytes at
//                      most, command_line.h)
//   server to client:  "R" "1"|"0" (the command was accepted or refused),
//                      "V" item value (an advised value)
// (The toolkit's own socket IPC reads a half-sent message on the main
// thread with no time limit; this protocol never blocks the main thread.)
//
// The server runs a thread of its own that accepts one connection at a
// time (a new one replaces the current), checks that the peer is this
// user, reads frames with a time limit (a frame unfinished after 5 s, a
// lying length or garbage ends that connection, and so does a connection
// that sends more than kMaxConnectionBytes) and hands every command to
// its handler through the poster given at construction (the main thread in
// the program); it answers "R" with the handler's result. The handler must
// answer at once and show nothing: it runs inside whatever modal loop the
// main thread is in. What the client is told is what happened: a command
// whose handler has not started within kAnswerSeconds is answered "0" and
// its handler never runs; one whose handler started gets its answer. Values
// go to the client without waiting: a client that does not read loses its
// connection, never the server's time.
//
// Each connection is a requester of its own: the handler is told which
// one sent the command, and UpdateItem reaches that requester only (while
// its connection is the current one), never a later client.
//
// Threads: ZentroServer's public calls from any thread; its handler runs
// where the poster runs it. ZentroClient: one thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Velbrook {

namespace RemoteFrame {
constexpr std::size_t kMaxFrame = 70u * 1024u;
// What one connection may send in all: a client asks for advice on the two
// items and sends a few commands; more ends the connection.
constexpr std::size_t kMaxConnectionBytes = 16u * kMaxFrame;
// Whether `item` is one the program advises ("Status", "Error message");
// advice asked on any other item is ignored.
bool IsAdvisedItem(const std::string& item);
// Encodes a frame (length prefix included).
std::string Encode(char kind, const std::vector<std::string>& fields);
// Decodes one frame's payload (without the length); false on garbage.
bool Decode(const std::string& payload, char& kind, std::vector<std::string>& fields);
// Takes complete frames off the front of `buffer`. False when the buffer
// starts with a lying length (the connection is to be dropped).
bool Extract(std::string& buffer, std::vector<std::string>& payloads);
} // namespace RemoteFrame

class ZentroServer {
public:
    // A connection, numbered from 1 in the order they came; 0 is none.
    using Requester = std::uint64_t;
    using Handler = std::function<bool(const std::vector<std::string>&, Requester)>;
    using Poster = std::function<void(std::function<void()>)>;
    // How long a command waits for its handler to start. The program's
    // second start waits 10 s for the answer, so it is told either way.
    static constexpr int kAnswerSeconds = 5;

    ZentroServer(std::string socketPath, Handler handler, Poster poster);
    ~ZentroServer();
    ZentroServer(const ZentroServer&) = delete;
    ZentroServer& operator=(const ZentroServer&) = delete;

    // Binds the socket (a stale socket file is replaced) and starts the
    // thread. False with the reason in `error`.
    bool Create(std::string& error);
    // The item of `requester`'s connection: stores the value and sends it
    // when the client asked for advice on it. False when nothing was sent
    // (that connection has ended or was replaced, or no advice was asked).
    bool UpdateItem(Requester requester, const std::string& item, const std::string& value);
    bool UpdateItem(Requester requester, const std::string& item, int value);
    bool HasConnection() const;
    const std::string& GetSocketPath() const { return m_path; }

private:
    struct Connection;
    void Run();
    void Serve(const std::shared_ptr<Connection>& connection);
    // The handler's answer to `command` of `requester`, waited for.
    bool Answer(const std::vector<std::string>& command, Requester requester);

    std::string m_path;
    Handler m_handler;
    Poster m_poster;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::shared_ptr<Connection> m_current;
    Requester m_lastRequester = 0;   // the server's thread only
};

class ZentroClient {
public:
    enum class Result { Sent, NoConnection, Refused };

    explicit ZentroClient(std::string socketPath);
    ~ZentroClient();
    ZentroClient(const ZentroClient&) = delete;
    ZentroClient& operator=(const ZentroClient&) = delete;

    // One try: connects when not connected, asks for advice on "Status",
    // sends the command and waits up to `timeoutMs` for the answer.
    Result Send(const std::string& command, int timeoutMs);
    // Waits up to `timeoutMs` for an advised value of `item`.
    bool WaitForItem(const std::string& item, int timeoutMs, std::string& value);
    // The last advised value of `item` ("" when none).
    std::string GetItem(const std::string& item) const;
    bool Connected() const { return m_fd >= 0; }
    void Disconnect();

private:
    bool Connect();
    bool WriteFrame(const std::string& frame);
    // Reads frames until `done` answers true or the time runs out.
    bool ReadUntil(int timeoutMs, const std::function<bool(char, const std::vector<std::string>&)>& done);

    std::string m_path;
    int m_fd = -1;
    std::string m_buffer;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_items;
};

} // namespace Velbrook
