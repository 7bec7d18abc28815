// Commands between instances over the instance folder's socket: frames,
// accepted and refused commands, advised items, and hostile peers.

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "gui/app/command_line.h"
#include "gui/app/remote_command.h"
#include "gui_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace remote_command_test {

using namespace Velbrook;

namespace {

// Runs the handler at once on the server's thread (the program posts it to
// the main thread).
ZentroServer::Poster Direct()
{
    return [](std::function<void()> action) { action(); };
}

int RawConnect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(RemoteFrame, EncodeDecodeAndGarbage)
{
    std::string buffer = RemoteFrame::Encode('X', {"Raise"}) + RemoteFrame::Encode('V', {"Status", "0"});
    std::vector<std::string> payloads;
    ASSERT_TRUE(RemoteFrame::Extract(buffer, payloads));
    ASSERT_EQ(2u, payloads.size());
    EXPECT_TRUE(buffer.empty());
    char kind = 0;
    std::vector<std::string> fields;
    ASSERT_TRUE(RemoteFrame::Decode(payloads[1], kind, fields));
    EXPECT_EQ('V', kind);
    EXPECT_EQ((std::vector<std::string>{"Status", "0"}), fields);

    std::string half = RemoteFrame::Encode('X', {"Raise"});
    half.pop_back();
    payloads.clear();
    EXPECT_TRUE(RemoteFrame::Extract(half, payloads));
    EXPECT_TRUE(payloads.empty());

    std::string lying("\xff\xff\xff\xff", 4);
    EXPECT_FALSE(RemoteFrame::Extract(lying, payloads));
    for (const std::string& bad : {std::string("Q"), std::string("Xno-nul"), std::string("V") + "a" + '\0',
                                   std::string()}) {
        EXPECT_FALSE(RemoteFrame::Decode(bad, kind, fields)) << bad;
    }
}

TEST(RemoteCommands, AcceptedRefusedAndAdvisedStatus)
{
    const std::string dir = GuiTest::MakeTempDir("remote");
    const std::string path = dir + "/Tintora.sock";
    std::vector<std::vector<std::string>> seen;
    ZentroServer* serverPtr = nullptr;
    ZentroServer server(path,
                        [&](const std::vector<std::string>& c, ZentroServer::Requester requester) {
                            seen.push_back(c);
                            if (!c.empty() && c[0] == "Raise") {
                                serverPtr->UpdateItem(requester, "Status", 0);
                                return true;
                            }
                            return false;
                        },
                        Direct());
    serverPtr = &server;
    std::string error;
    ASSERT_TRUE(server.Create(error)) << error;

    ZentroClient client(path);
    EXPECT_EQ(ZentroClient::Result::Sent, client.Send("Raise", 5000));
    std::string status;
    EXPECT_TRUE(client.WaitForItem("Status", 5000, status));
    EXPECT_EQ("0", status);
    EXPECT_EQ(ZentroClient::Result::Refused, client.Send("Run\n-i\n/none\n-s\n/none", 5000));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ((std::vector<std::string>{"Run", "-i", "/none", "-s", "/none"}), seen[1]);
    // File names are bytes: a name that is no UTF-8 reaches the handler as
    // it was sent.
    EXPECT_EQ(ZentroClient::Result::Refused, client.Send("Run\n-i\n/caf\xe9.png\n-s\n/none", 5000));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"Run", "-i", "/caf\xe9.png", "-s", "/none"}), seen[2]);

    // Nobody listening: no connection.
    ZentroClient nobody(dir + "/none.sock");
    EXPECT_EQ(ZentroClient::Result::NoConnection, nobody.Send("Raise", 1000));
}

TEST(RemoteCommands, HostilePeersDoNotStopTheServer)
{
    const std::string dir = GuiTest::MakeTempDir("remote-hostile");
    const std::string path = dir + "/Tintora.sock";
    ZentroServer* serverPtr = nullptr;
    ZentroServer server(path,
                        [&](const std::vector<std::string>& c, ZentroServer::Requester requester) {
                            // Advise a large value: a client that never reads must not block us.
                            serverPtr->UpdateItem(requester, "Error message", std::string(60000, 'e'));
                            return !c.empty() && c[0] == "Raise";
                        },
                        Direct());
    serverPtr = &server;
    std::string error;
    ASSERT_TRUE(server.Create(error)) << error;

    // Garbage: a lying length.
    int fd = RawConnect(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(8, ::write(fd, "\x7f\xff\xff\xffjunk", 8));
    // Half a command, never finished; the next client replaces it.
    int half = RawConnect(path);
    const std::string frame = RemoteFrame::Encode('X', {"Raise"});
    ASSERT_EQ(5, ::write(half, frame.data(), 5));

    // A client that asks for advice and never reads.
    int deaf = RawConnect(path);
    const std::string frames = RemoteFrame::Encode('A', {"Error message"}) + RemoteFrame::Encode('X', {"Raise"});
    for (int i = 0; i < 40; ++i)
        (void)!::write(deaf, frames.data(), frames.size());

    const auto start = std::chrono::steady_clock::now();
    ZentroClient client(path);
    ZentroClient::Result result = ZentroClient::Result::NoConnection;
    for (int i = 0; i < 10 && result != ZentroClient::Result::Sent; ++i)
        result = client.Send("Raise", 3000);
    EXPECT_EQ(ZentroClient::Result::Sent, result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ::close(fd);
    ::close(half);
    ::close(deaf);
}

// Advice is kept only for the items the program advises, and a connection
// that goes on sending past its allowance is closed: a same-user client
// cannot grow the program by sending advice requests for made-up items.
TEST(RemoteCommands, AdviceOnlyForProgramItemsAndBytesPerConnectionCapped)
{
    const std::string dir = GuiTest::MakeTempDir("remote-advice");
    const std::string path = dir + "/Tintora.sock";
    ZentroServer* serverPtr = nullptr;
    std::vector<bool> sent;
    ZentroServer server(path,
                        [&](const std::vector<std::string>&, ZentroServer::Requester requester) {
                            sent.push_back(serverPtr->UpdateItem(requester, "Made up", "x"));
                            sent.push_back(serverPtr->UpdateItem(requester, "Status", 0));
                            return true;
                        },
                        Direct());
    serverPtr = &server;
    std::string error;
    ASSERT_TRUE(server.Create(error)) << error;

    ZentroClient client(path);
    {
        // The client asks for "Status" itself; add advice on another item.
        ASSERT_EQ(ZentroClient::Result::Sent, client.Send("Raise", 20000));
        std::string status;
        EXPECT_TRUE(client.WaitForItem("Status", 20000, status));
    }
    int fd = RawConnect(path);
    ASSERT_GE(fd, 0);
    const std::string frames = RemoteFrame::Encode('A', {"Made up"}) + RemoteFrame::Encode('A', {"Status"}) +
                               RemoteFrame::Encode('X', {"Raise"});
    ASSERT_EQ(static_cast<ssize_t>(frames.size()), ::write(fd, frames.data(), frames.size()));
    // The answer "R" comes after the handler ran (the advised "Status" may
    // come before it).
    timeval limit {30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string received;
    bool answered = false;
    while (!answered) {
        char chunk[256];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        received.append(chunk, std::size_t(n));
        std::vector<std::string> payloads;
        ASSERT_TRUE(RemoteFrame::Extract(received, payloads));
        for (const std::string& payload : payloads)
            answered = answered || payload[0] == 'R';
    }
    ASSERT_EQ(4u, sent.size());
    EXPECT_TRUE(sent[1]);
    EXPECT_FALSE(sent[2]); // "Made up" was asked for, yet never advised
    EXPECT_TRUE(sent[3]);

    // Distinct 60 KB item names without end: the server closes the
    // connection once it has read its allowance.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::size_t total = 0;
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        std::string name = std::to_string(i) + std::string(60000, 'n');
        const std::string frame = RemoteFrame::Encode('A', {name});
        std::size_t done = 0;
        while (done < frame.size()) {
            const ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                closed = true;
                break;
            }
            done += std::size_t(n);
        }
        total += done;
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(total, 2 * RemoteFrame::kMaxConnectionBytes + 4 * 1024 * 1024);
    ::close(fd);

    // The server still serves the next client.
    ZentroClient next(path);
    EXPECT_EQ(ZentroClient::Result::Sent, next.Send("Raise", 20000));
}

// What a client is told is what happens: a command whose handler has not
// started when the time to answer runs out (the main thread busy) is
// answered "not taken", and its handler never runs, however late the
// poster gets to it.
TEST(RemoteCommands, ACommandAnsweredNotTakenIsNeverHandledLater)
{
    const std::string dir = GuiTest::MakeTempDir("remote-late");
    const std::string path = dir + "/Tintora.sock";
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    std::atomic<int> handled{0};
    ZentroServer server(
        path,
        [&](const std::vector<std::string>&, ZentroServer::Requester) {
            ++handled;
            return true;
        },
        [&](std::function<void()> action) {
            std::lock_guard<std::mutex> g(mutex);
            posted.push_back(std::move(action));
        });
    std::string error;
    ASSERT_TRUE(server.Create(error)) << error;

    ZentroClient client(path);
    EXPECT_EQ(ZentroClient::Result::Refused, client.Send("Raise", (ZentroServer::kAnswerSeconds + 30) * 1000));
    std::vector<std::function<void()>> late;
    {
        std::lock_guard<std::mutex> g(mutex);
        late.swap(posted);
    }
    ASSERT_EQ(late.size(), 1u);
    late[0]();
    EXPECT_EQ(handled, 0);
}

// The outcome of a command reaches the connection that sent it, and no
// later one: a second client that replaced the first is not told the
// first one's status.
TEST(RemoteCommands, AnItemReachesOnlyItsOwnRequester)
{
    const std::string dir = GuiTest::MakeTempDir("remote-requester");
    const std::string path = dir + "/Tintora.sock";
    std::mutex mutex;
    std::vector<ZentroServer::Requester> requesters;
    ZentroServer server(path,
                        [&](const std::vector<std::string>&, ZentroServer::Requester requester) {
                            std::lock_guard<std::mutex> g(mutex);
                            requesters.push_back(requester);
                            return true;
                        },
                        Direct());
    std::string error;
    ASSERT_TRUE(server.Create(error)) << error;

    ZentroClient first(path), second(path);
    ASSERT_EQ(ZentroClient::Result::Sent, first.Send("Raise", 20000));
    ASSERT_EQ(ZentroClient::Result::Sent, second.Send("Raise", 20000));
    std::vector<ZentroServer::Requester> seen;
    {
        std::lock_guard<std::mutex> g(mutex);
        seen = requesters;
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[0], 0u);
    // The first one's connection was replaced: its status goes nowhere.
    EXPECT_FALSE(server.UpdateItem(seen[0], "Status", 1));
    EXPECT_FALSE(server.UpdateItem(0, "Status", 1));
    EXPECT_TRUE(server.UpdateItem(seen[1], "Status", 0));
    std::string status;
    ASSERT_TRUE(second.WaitForItem("Status", 20000, status));
    EXPECT_EQ(status, "0");
}

TEST(RemoteCommands, StaleSocketFileIsReplacedButNotOtherFiles)
{
    const std::string dir = GuiTest::MakeTempDir("remote-stale");
    {
        ZentroServer first(dir + "/Tintora.sock", nullptr, Direct());
        std::string error;
        ASSERT_TRUE(first.Create(error));
    }
    // A socket file left behind (the first ended without removing it).
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir + "/Tintora.sock").c_str());
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ::close(fd);
    ZentroServer second(dir + "/Tintora.sock", nullptr, Direct());
    std::string error;
    EXPECT_TRUE(second.Create(error)) << error;

    GuiTest::WriteFile(dir + "/plain.sock", "keep me");
    ZentroServer third(dir + "/plain.sock", nullptr, Direct());
    EXPECT_FALSE(third.Create(error));
    EXPECT_EQ("keep me", GuiTest::ReadFile(dir + "/plain.sock"));
}

} // namespace remote_command_test
