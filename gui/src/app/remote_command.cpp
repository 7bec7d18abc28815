// Commands between instances over a Unix socket in the instance folder.

#include "gui/app/remote_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include "gui/app/command_line.h"

namespace Velbrook {

namespace RemoteFrame {

// The length is big-endian and counts the payload, not its own four bytes. For kind 'R' with the
// field "1" the payload is 'R', '1', NUL, so n is 3 and the whole frame is 7 bytes.
std::string Encode(char kind, const std::vector<std::string>& fields)
{
    std::string payload(1, kind);
    for (const std::string& field : fields) {
        payload += field;
        payload += '\0';
    }
    const uint32_t n = static_cast<uint32_t>(payload.size());
    std::string frame;
    frame += static_cast<char>((n >> 24) & 0xFF);
    frame += static_cast<char>((n >> 16) & 0xFF);
    frame += static_cast<char>((n >> 8) & 0xFF);
    frame += static_cast<char>(n & 0xFF);
    return frame + payload;
}

// On false, kind and fields may already hold part of the payload and must not be used. An empty
// field is valid: it is just its NUL.
bool Decode(const std::string& payload, char& kind, std::vector<std::string>& fields)
{
    fields.clear();
    if (payload.empty())
        return false;
    kind = payload[0];
    if (kind != 'A' && kind != 'S' && kind != 'X' && kind != 'R' && kind != 'V')
        return false;
    std::size_t at = 1;
    while (at < payload.size()) {
        const std::size_t end = payload.find('\0', at);
        if (end == std::string::npos)
            return false; // every field ends with NUL
        fields.push_back(payload.substr(at, end - at));
        at = end + 1;
    }
    // Callers index the fields without looking at their number, so it is settled here: an item and
    // its value for 'V', one field for the other kinds.
    const std::size_t expected = (kind == 'V') ? 2 : 1;
    return fields.size() == expected;
}

bool IsAdvisedItem(const std::string& item)
{
    return item == "Status" || item == "Error message";
}

// Moves every complete frame out of the buffer and leaves an unfinished tail for the next call.
// True with no payloads means that more bytes are needed; false means the length cannot be right,
// and as nothing marks the start of the next frame, the connection has to end.
bool Extract(std::string& buffer, std::vector<std::string>& payloads)
{
    while (buffer.size() >= 4) {
        // Read as unsigned: a plain char of 0x80 or more could be negative and spoil the sum.
        const unsigned char* b = reinterpret_cast<const unsigned char*>(buffer.data());
        const uint32_t n = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        // A payload has at least its kind byte, so 0 is invalid. The limit is checked before the
        // body has arrived, so a huge length does not make the caller collect bytes for it.
        if (n == 0 || n > kMaxFrame)
            return false;
        if (buffer.size() < 4 + std::size_t(n))
            return true;
        payloads.push_back(buffer.substr(4, n));
        buffer.erase(0, 4 + std::size_t(n));
    }
    return true;
}

} // namespace RemoteFrame

namespace {

using Clock = std::chrono::steady_clock;

bool MakeAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path that fills sun_path exactly is refused as well, since the copy below includes the
    // NUL.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative timeout as no limit; callers read 0 as time
    // run out.
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

// --- Server -------------------------------------------------------------

struct ZentroServer::Connection {
    Requester id = 0;
    int fd = -1;
    std::mutex mutex; // guards fd writes, advice and values
    // True after 'A', false after 'S', no entry for an item the client has not named.
    std::map<std::string, bool> advise;
    std::map<std::string, std::string> values;
    bool closed = false;

    // Sends without waiting; a full socket (a client that does not read)
    // closes the connection.
    bool Send(const std::string& frame)
    {
        // The caller holds the mutex. Run sets closed and puts fd to -1 under it, so a sender that
        // comes late stops here.
        if (closed || fd < 0)
            return false;
        std::size_t done = 0;
        while (done < frame.size()) {
            // MSG_NOSIGNAL turns a write to a client that has gone into an error; without it
            // SIGPIPE could end the program.
            const ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::shutdown(fd, SHUT_RDWR);
                // The shutdown wakes Serve's poll, but the descriptor stays open until Run closes
                // it, so its number cannot be given to another file while Serve still uses it.
                closed = true;
                return false;
            }
            done += std::size_t(n);
        }
        return true;
    }
};

ZentroServer::ZentroServer(std::string socketPath, Handler handler, Poster poster)
    : m_path(std::move(socketPath))
    , m_handler(std::move(handler))
    , m_poster(std::move(poster))
{
}

ZentroServer::~ZentroServer()
{
    // The stop flag comes first, then the byte that wakes a poll, then the join. The descriptors
    // are closed only after that, because the thread polls them to its end. A thread waiting in
    // Answer sees the flag within about 100 ms.
    m_stop = true;
    if (m_wake[1] >= 0) {
        const char c = 0;
        (void)!::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

bool ZentroServer::Create(std::string& error)
{
    sockaddr_un addr;
    if (!MakeAddress(m_path, addr)) {
        error = "socket path too long: " + m_path;
        return false;
    }
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link is refused like any other file that is
    // not a socket, and is not removed.
    if (::lstat(m_path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = "not a socket: " + m_path;
            return false;
        }
        ::unlink(m_path.c_str()); // left by an instance that ended
    }
    // Non-blocking, so that accept4 returns at once if the client has gone between the poll and
    // the accept.
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The socket file is created by bind, and the mask keeps group and others out of it from the
    // start. The mask belongs to the whole process, so it is put back right after.
    const mode_t old = ::umask(077);
    const int rc = ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(m_listen, 4) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Taken before the close, which may change errno.
        error = std::strerror(errno);
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    // Started last: the thread uses the listening socket and the pipe from its first step.
    m_thread = std::thread([this] { Run(); });
    return true;
}

bool ZentroServer::HasConnection() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_current && !m_current->closed;
}

// True only if the value was sent. The requester must be the client connected now, so news about
// an earlier client's command does not reach its successor. m_mutex is held just to copy the
// pointer; a slow send then holds up only this connection.
bool ZentroServer::UpdateItem(Requester requester, const std::string& item, const std::string& value)
{
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_current && m_current->id == requester)
            c = m_current;
    }
    if (!c)
        return false;
    std::lock_guard<std::mutex> g(c->mutex);
    c->values[item] = value;
    const auto advised = c->advise.find(item);
    if (advised == c->advise.end() || !advised->second)
        return false;
    return c->Send(RemoteFrame::Encode('V', {item, value}));
}

bool ZentroServer::UpdateItem(Requester requester, const std::string& item, int value)
{
    return UpdateItem(requester, item, std::to_string(value));
}

// Serves one client at a time on the server's thread; the next one is accepted after Serve has
// returned.
void ZentroServer::Run()
{
    while (!m_stop) {
        // The byte written by the destructor is not read here or in Serve, so the pipe stays
        // readable: it ends Serve's poll and then this one too.
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        // The kernel names the user at the other end; a process of another user is cut off before
        // any byte of it is read.
        ucred cred {};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>();
        // A new number for each connection is what lets UpdateItem tell a late answer for a client
        // that has left from one for the present client.
        connection->id = ++m_lastRequester;
        connection->fd = fd;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_current = connection;
        }
        Serve(connection);
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (m_current == connection)
                m_current.reset();
        }
        // UpdateItem may still hold its own pointer to this connection. Closing under the mutex,
        // with closed set, keeps it from writing to a number the system has given to another file.
        std::lock_guard<std::mutex> g(connection->mutex);
        connection->closed = true;
        ::close(connection->fd);
        connection->fd = -1;
    }
}

// Returning is how a connection ends, whether on a malformed frame, a limit passed, a hang-up or a
// stop; Run does the closing.
void ZentroServer::Serve(const std::shared_ptr<Connection>& c)
{
    std::string buffer;
    std::size_t received = 0;
    Clock::time_point frameStart {};
    bool inFrame = false;
    for (;;) {
        if (m_stop)
            return;
        {
            std::lock_guard<std::mutex> g(c->mutex);
            if (c->closed)
                return;
        }
        // A frame must be complete within 5 s of its first byte; an idle
        // connection may stay as long as the client keeps it.
        int timeout = 1000;
        if (inFrame) {
            timeout = RemainingMs(frameStart + std::chrono::seconds(5));
            if (timeout == 0)
                return;
        }
        // The listening socket is watched as well, so a waiting client ends this connection and
        // Run then accepts it. If a signal interrupts the poll, no event is reported and the loop
        // goes round.
        pollfd fds[3] = {{c->fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        const int rc = ::poll(fds, 3, timeout);
        if (rc < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (fds[2].revents & POLLIN)
            return; // a new client replaces this one
        // Hang-up and error go on to recv, which reports the end; passing them over would make the
        // loop spin, as poll would return at once each time.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char chunk[4096];
        const ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        // Counts over the whole life of the connection, not for each frame.
        received += std::size_t(n);
        if (received > RemoteFrame::kMaxConnectionBytes)
            return;
        if (!inFrame) {
            inFrame = true;
            frameStart = Clock::now();
        }
        buffer.append(chunk, std::size_t(n));
        std::vector<std::string> payloads;
        if (!RemoteFrame::Extract(buffer, payloads))
            return;
        // Bytes left over belong to the next frame. Its time starts now only if a frame was
        // completed by this read; otherwise the first start stands, so a frame sent in pieces at
        // 0, 2 and 4 s is still due at 5 s.
        inFrame = !buffer.empty();
        if (inFrame && payloads.size())
            frameStart = Clock::now();
        for (const std::string& payload : payloads) {
            char kind = 0;
            std::vector<std::string> fields;
            if (!RemoteFrame::Decode(payload, kind, fields))
                return;
            if (kind == 'A' || kind == 'S') {
                if (!RemoteFrame::IsAdvisedItem(fields[0]))
                    continue;
                std::lock_guard<std::mutex> g(c->mutex);
                c->advise[fields[0]] = (kind == 'A');
                continue;
            }
            // 'R' and 'V' go from server to client only; a client that sends one is cut off.
            if (kind != 'X')
                return;
            std::vector<std::string> command;
            // The connection's mutex must not be held during Answer: the handler may call
            // UpdateItem on another thread, which takes that mutex, while this thread waits for
            // the handler. Such an update, for example "Status" after "Raise", goes out before the
            // 'R' below. A command that cannot be split is answered "0" without reaching the
            // handler.
            const bool accepted =
                SplitRemoteCommand(fields[0].data(), fields[0].size(), command) && Answer(command, c->id);
            std::lock_guard<std::mutex> g(c->mutex);
            if (!c->Send(RemoteFrame::Encode('R', {accepted ? "1" : "0"})))
                return;
        }
    }
}

bool ZentroServer::Answer(const std::vector<std::string>& command, Requester requester)
{
    // The handler runs where the poster runs it (the main thread). Once it
    // has started, its answer is given however long it takes; one that has
    // not started in time is dropped, so that a command answered "not
    // taken" is never carried out later.
    struct Pending {
        std::mutex mutex;
        std::condition_variable answered;
        int result = -1;   // -1 none yet, 0 refused, 1 taken
        bool dropped = false;
    };
    // Shared with the posted action, which may run after this call has given up and returned.
    auto pending = std::make_shared<Pending>();
    // Copied so that the action does not touch the server, which may be gone by the time it runs.
    Handler handler = m_handler;
    m_poster([pending, handler, command, requester] {
        // Held while the handler runs. The waiting side needs the same mutex to go on, so it
        // cannot time out in the middle of a command: it finds either no result and drops the
        // action, or the final one.
        std::lock_guard<std::mutex> g(pending->mutex);
        if (pending->dropped)
            return;
        pending->result = handler && handler(command, requester) ? 1 : 0;
        pending->answered.notify_all();
    });
    std::unique_lock<std::mutex> lock(pending->mutex);
    const auto deadline = Clock::now() + std::chrono::seconds(kAnswerSeconds);
    // Waits in steps of 100 ms because the destructor sets m_stop without notifying this
    // condition.
    while (pending->result < 0 && !m_stop && Clock::now() < deadline)
        pending->answered.wait_for(lock, std::chrono::milliseconds(100));
    if (pending->result < 0)
        pending->dropped = true;
    return pending->result == 1;
}

// --- Client -------------------------------------------------------------

ZentroClient::ZentroClient(std::string socketPath)
    : m_path(std::move(socketPath))
{
}

ZentroClient::~ZentroClient()
{
    Disconnect();
}

void ZentroClient::Disconnect()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Part of a frame from the old connection would otherwise be read as the start of the next
    // one's first frame.
    m_buffer.clear();
}

bool ZentroClient::Connect()
{
    sockaddr_un addr;
    if (!MakeAddress(m_path, addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

// The 5 s apply to each wait for room, not to the whole frame. After false the frame may be partly
// sent, so the connection is of no more use and Send drops it.
bool ZentroClient::WriteFrame(const std::string& frame)
{
    std::size_t done = 0;
    while (done < frame.size()) {
        pollfd p {m_fd, POLLOUT, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = ::send(m_fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Feeds each decoded frame to done until it returns true; the time limit covers the whole call.
// False also stands for a malformed frame or a closed connection.
bool ZentroClient::ReadUntil(int timeoutMs, const std::function<bool(char, const std::vector<std::string>&)>& done)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<std::string> payloads;
        if (!RemoteFrame::Extract(m_buffer, payloads))
            return false;
        for (const std::string& payload : payloads) {
            char kind = 0;
            std::vector<std::string> fields;
            if (!RemoteFrame::Decode(payload, kind, fields))
                return false;
            if (kind == 'V') {
                // Stored before done is asked, so WaitForItem can fetch the value afterwards. The
                // lock ends with this block and is not held while done runs.
                std::lock_guard<std::mutex> g(m_mutex);
                m_items[fields[0]] = fields[1];
            }
            if (done(kind, fields))
                return true;
        }
        const int left = RemainingMs(deadline);
        if (left == 0)
            return false;
        pollfd p {m_fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, left);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_buffer.append(chunk, std::size_t(n));
    }
}

// Connects on first use and keeps the connection for later calls. NoConnection means connecting or
// writing failed; no answer in time counts as Refused.
ZentroClient::Result ZentroClient::Send(const std::string& command, int timeoutMs)
{
    if (m_fd < 0 && !Connect())
        return Result::NoConnection;
    if (command.size() > kMaxRemoteCommand) // the server would refuse it
        return Result::Refused;
    // The frame's field ends with the command's NUL.
    const std::string& text = command;
    // The server takes frames in order, so asking for "Status" first makes sure that an update
    // caused by the command is sent back.
    if (!WriteFrame(RemoteFrame::Encode('A', {"Status"})) || !WriteFrame(RemoteFrame::Encode('X', {text}))) {
        Disconnect();
        return Result::NoConnection;
    }
    bool accepted = false;
    const bool answered = ReadUntil(timeoutMs, [&](char kind, const std::vector<std::string>& fields) {
        // Values that arrive ahead of the answer are passed over here; ReadUntil has already
        // stored them.
        if (kind != 'R')
            return false;
        accepted = fields[0] == "1";
        return true;
    });
    if (!answered) {
        // Without this, an answer that came late would be taken for the answer to the next
        // command.
        Disconnect();
        return Result::Refused;
    }
    return accepted ? Result::Sent : Result::Refused;
}

// A value received earlier is returned at once, even without a connection; only an item not yet
// seen is waited for.
bool ZentroClient::WaitForItem(const std::string& item, int timeoutMs, std::string& value)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        auto it = m_items.find(item);
        if (it != m_items.end()) {
            value = it->second;
            return true;
        }
    }
    if (m_fd < 0)
        return false;
    const bool found = ReadUntil(timeoutMs, [&](char kind, const std::vector<std::string>& fields) {
        return kind == 'V' && fields[0] == item;
    });
    if (found)
        value = GetItem(item);
    return found;
}

// An item not received reads the same as one sent empty; the result of WaitForItem tells them
// apart.
std::string ZentroClient::GetItem(const std::string& item) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_items.find(item);
    return it == m_items.end() ? std::string() : it->second;
}

} // namespace Velbrook
