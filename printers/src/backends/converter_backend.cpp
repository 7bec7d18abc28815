// The converter back-end and its page-language printer connection.
#include "printers/converter_backend.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <boost/filesystem.hpp>

#include "backends/backend_private.h"
#include "core/blob.h"
#include "core/progress.h"
#include "core/serialization.h"
#include "core/private_temp_folder.h"
#include "jobs/sub_program.h"
#include "platform/process.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"

namespace Velbrook {
namespace Zentro {

namespace fs = boost::filesystem;
using Backend::LogJobLine;
using Backend::LogLine;

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The printer connection of a page-language printer: a TCP client socket on
// the converter port, connected without waiting when made.
class PelltreePrinter final : public PrinterCommBase {
public:
    explicit PelltreePrinter(const std::string& address)
    {
        m_info.address = address;
        Open();
    }
    ~PelltreePrinter() override { Close(); }

    bool StartJob(const char*, AbortCallback, void*) override { return GetStatus(); }
    bool EndJob(AbortCallback, void*) override { return GetStatus(); }
    void SendReset() override {}

    bool GetStatus() override
    {
        if (Connected()) {
            LogLine(7, "Connected to printer");
            return true;
        }
        LogLine(7, "Not connected to printer -- waiting");
        const auto deadline = Clock::now() + std::chrono::milliseconds(GetBackendSettings().converterStatusWaitMs);
        if (m_failed)
            Open();   // an attempt that failed is not waited for: a new one is
        while (!m_failed && !m_connected) {
            const int left = MillisecondsLeft(deadline);
            if (left == 0)
                break;
            WaitForConnection(left);
        }
        if (m_connected) {
            LogLine(7, "Successfully connected to printer");
            return true;
        }
        LogLine(7, "Failed to connect to printer");
        return false;
    }

    int ReadData(unsigned char*, int, AbortCallback, void*, int, int) override { NotImplemented(); }

protected:
    int DoSendData(const unsigned char* data, int length, AbortCallback abort, void* context, int timeoutMs,
                   int) override
    {
        if (length <= 0 || !Connected())
            return 0;
        const int wait = timeoutMs >= 0 ? timeoutMs : GetBackendSettings().converterSendWaitMs;
        int written = 0;
        auto stallEnd = Clock::now() + std::chrono::milliseconds(wait);
        while (written < length) {
            const ssize_t n = ::send(m_fd, data + written, static_cast<size_t>(length - written),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written += static_cast<int>(n);
                stallEnd = Clock::now() + std::chrono::milliseconds(wait);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                throw std::runtime_error("Error sending data");
            // The printer takes nothing at the moment: wait in short steps,
            // looking at the abort callback, until the stall lasts too long.
            if (abort && abort(context))
                return written;
            const int left = MillisecondsLeft(stallEnd);
            if (left == 0)
                return written;
            pollfd p{m_fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, std::min(left, 100));
            if (r < 0 && errno != EINTR)
                throw std::runtime_error("Error sending data");
            if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                throw std::runtime_error("Error sending data");
        }
        return written;
    }
    void ClearReadData() override { NotImplemented(); }
    int GetResponseBuffer(std::unique_ptr<unsigned char[]>&) override { NotImplemented(); }

private:
    [[noreturn]] static void NotImplemented()
    {
        throw std::logic_error("The method or operation is not implemented.");
    }

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_connected = false;
        m_failed = true;
    }

    // Starts a connection without waiting for it.
    void Open()
    {
        Close();
        m_failed = false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(GetBackendSettings().converterPort);
        const std::string address(m_info.address.c_str());
        if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
            m_failed = true;
            return;
        }
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0) {
            m_failed = true;
            return;
        }
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
            m_connected = true;
        else if (errno != EINPROGRESS)
            Close();
    }

    // Waits up to `ms` for a pending connection to complete or fail.
    void WaitForConnection(int ms)
    {
        if (m_fd < 0 || m_connected)
            return;
        pollfd p{m_fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR)
            return;
        if (r <= 0) {
            if (r < 0)
                Close();
            return;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            Close();
        else
            m_connected = true;
    }

    // Whether the connection is up (completing a pending one that is ready)
    // and not closed by the printer.
    bool Connected()
    {
        if (!m_connected)
            WaitForConnection(0);
        if (!m_connected)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLIN))) {
            char byte;
            const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || (p.revents & (POLLERR | POLLHUP)))
                Close();
        }
        return m_connected;
    }

    int m_fd = -1;
    bool m_connected = false;
    bool m_failed = true;
};

// The three characters that follow the escape byte of the PJL trailer.
constexpr char kTrailerStart[] = "%-1";
constexpr std::uint64_t kTrailerWindow = 100;

// Splits converter output at "\n", dropping a "\r" before it and an empty
// text after the last line end.
std::vector<std::string> OutputLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Whether the last escape byte among the last 100 bytes of a converted file
// (looked for from the last byte back to the second) starts the PJL trailer.
// Only bytes that were read are compared: an escape byte too near the end
// does not match.
bool HasPjlTrailer(const unsigned char* tail, std::size_t size)
{
    for (std::size_t i = size; i-- > 1;) {
        if (tail[i] != 0x1B)
            continue;
        return i + 3 < size && std::memcmp(tail + i + 1, kTrailerStart, 3) == 0;
    }
    return false;
}

std::string BlobText(const Blob& blob) { return blob.IsEmpty() ? std::string() : std::string(blob.GetData(), blob.GetSize()); }

} // namespace

std::shared_ptr<PrinterCommBase> MakePelltreePrinter(const std::string& address)
{
    return std::make_shared<PelltreePrinter>(address);
}

// One job's conversions: runs the converter program on a layer file and
// hands the converted job to its owner's TransferData.
class PelltreeFilePrinter::PelltreeConverter {
public:
    explicit PelltreeConverter(PelltreeFilePrinter* owner)
        : m_owner(owner), m_program(PelltreeFilePrinter::ConverterProgramPath())
    {
    }

    bool Convert(const std::wstring& layerPath, bool /*firstLayer*/, const std::shared_ptr<Progress::Worker>& worker);

private:
    // Cancels a program still running and removes the temporary file when
    // the conversion leaves, whichever way.
    struct Cleanup {
        std::shared_ptr<Queue::SubProgram>& program;
        std::string file;
        ~Cleanup()
        {
            if (program) {
                program->Cancel();
                program->WaitForExit(Queue::SubProgram::kTerminateGraceMs + 1000);
            }
            program.reset();
            if (!file.empty()) {
                boost::system::error_code ec;
                fs::remove(file, ec);
            }
        }
    };

    bool Stream(const std::string& destination);

    PelltreeFilePrinter* m_owner;
    std::string m_program;
    std::shared_ptr<Queue::SubProgram> m_running;
};

bool PelltreeFilePrinter::PelltreeConverter::Convert(const std::wstring& layerPath, bool,
                                                     const std::shared_ptr<Progress::Worker>& worker)
{
    boost::system::error_code ec;
    if (m_program.empty() || !fs::is_regular_file(m_program, ec)) {
        LogLine(3, "Missing conversion program " + m_program);
        return false;
    }
    // The converted file: a new "velbrook" name in the user's private
    // temporary folder (0700, links and other owners refused), which the
    // converter creates itself. (A file made empty beforehand and rewritten
    // by the converter is written back at once by the file system and then
    // costs up to half a second to remove.)
    std::string why;
    const fs::path folder = PrivateTemporaryFolder("tintora-convert", &why);
    if (folder.empty()) {
        LogLine(3, "Error: no temporary file for the conversion: " + why);
        return false;
    }
    const std::string destination = (folder / fs::unique_path("velbrook%%%%%%%%%%%%")).string();
    Cleanup cleanup{m_running, destination};
    const std::string source = SerializationHelper::NarrowPath(layerPath);

    // The converter gets its arguments as they are: no shell, no quoting.
    Queue::SubProgram::Options options(0);
    options.executable = m_program;
    options.arguments = {"/s", source, "/d", destination};
    m_running = Queue::SubProgram::Create(options, 1);

    boost::optional<uint32_t> exitCode;
    for (;;) {
        exitCode = m_running->WaitForExit(500);
        if (exitCode)
            break;
        if (worker && worker->CheckPause())
            return false;   // Cleanup cancels the program
        if (m_running->GetState() == Queue::Job::Finished) {
            exitCode = m_running->WaitForExit(0);
            if (!exitCode) {
                // The queue ended the job before the program ran or finished.
                LogJobLine(3, "Error converting data for printer");
                return false;
            }
            break;
        }
    }
    Blob errorText, outputText;
    m_running->ReadCapturedOutput(2, errorText);
    m_running->ReadCapturedOutput(1, outputText);
    m_running.reset();
    const int code = static_cast<int>(*exitCode);
    const std::string text = errorText.IsEmpty() ? BlobText(outputText) : BlobText(errorText);
    for (const std::string& line : OutputLines(text))
        LogJobLine(code != 0 ? 3 : 6, "Converter output: " + line);
    if (code != 0) {
        LogJobLine(3, "Error converting data for printer");
        return false;
    }
    const bool result = Stream(destination);
    return result;
}

bool PelltreeFilePrinter::PelltreeConverter::Stream(const std::string& destination)
{
    m_owner->SetProgress(50);
    boost::system::error_code ec;
    const std::uint64_t size = fs::file_size(destination, ec);
    // The pieces handed on are small; the file is read in large blocks.
    std::vector<char> block(256 << 10);
    std::ifstream in;
    in.rdbuf()->pubsetbuf(block.data(), static_cast<std::streamsize>(block.size()));
    in.open(destination, std::ios::binary);
    bool opened = !ec && static_cast<bool>(in);
    if (opened && size <= kTrailerWindow) {
        LogJobLine(3, "The converted file is too short (" + std::to_string(size) + ")", static_cast<int64_t>(size));
        opened = false;
    }
    if (opened) {
        unsigned char tail[kTrailerWindow];
        in.seekg(static_cast<std::streamoff>(size - kTrailerWindow));
        in.read(reinterpret_cast<char*>(tail), static_cast<std::streamsize>(kTrailerWindow));
        const std::size_t got = in ? kTrailerWindow : 0;
        if (got < kTrailerWindow || !HasPjlTrailer(tail, got)) {
            LogJobLine(3, "The converted file is missing the trailer");
            opened = false;
        }
    }
    if (!opened) {
        LogJobLine(3, "Error opening file " + destination + " for conversion");
        return false;
    }
    in.clear();
    in.seekg(0);
    std::vector<char> piece(Backend::kPiece);
    std::uint64_t sent = 0;
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::uint64_t n = static_cast<std::uint64_t>(in.gcount());
        if (n == 0)
            break;
        m_owner->SetProgress(static_cast<double>(n / 2 + sent) * 50.0 / static_cast<double>(size) + 50.0);
        if (!m_owner->TransferData(piece.data(), static_cast<std::int32_t>(n))) {
            LogJobLine(3, "Error writing data for conversion after " + std::to_string(sent),
                       static_cast<int64_t>(sent));
            return false;
        }
        sent += n;
        m_owner->SetProgress(static_cast<double>(sent) * 50.0 / static_cast<double>(size) + 50.0);
    }
    return true;
}

std::string PelltreeFilePrinter::ConverterProgramPath()
{
    if (const char* path = std::getenv("TINTORA_KESTRELCONV"); path && *path)
        return path;
    const std::string self = Platform::ExecutablePath();
    if (self.empty())
        return std::string();
    return (fs::path(self).parent_path() / "Kestrelconv").string();
}

PelltreeFilePrinter::PelltreeFilePrinter(const std::string& name, const std::string& id, int32_t connectionType,
                                         const std::string& connection, const std::string& type)
    : StreamBackend(name, id, connectionType, connection, type, kCode, "PelltreeConverter", "PelltreeConverter")
{
}

PelltreeFilePrinter::~PelltreeFilePrinter() = default;

void PelltreeFilePrinter::MakeProducer()
{
    m_converter = std::make_shared<PelltreeConverter>(this);
}

void PelltreeFilePrinter::ReleaseProducer()
{
    m_converter.reset();
}

bool PelltreeFilePrinter::Produce(const std::shared_ptr<Progress::Worker>& worker)
{
    return m_converter->Convert(m_path, m_firstLayer, worker);   // logs its own failures
}

int32_t PelltreeFilePrinter::ReadLayers()
{
    LayerRecord record;   // the converted job is one CMYK layer
    record.Colors = {"Cyan", "Magenta", "Yellow", "Black"};
    m_layers.push_back(record);
    return 0;
}

void PelltreeFilePrinter::MakeConnection()
{
    if (m_connection || m_connectionType != kEthernet || m_Connection.empty())
        return;
    m_connection = MakePelltreePrinter(m_Connection);
}

} // namespace Zentro
} // namespace Velbrook
