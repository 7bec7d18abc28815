// The output back-ends, each against a plain reference in the same run:
//
//   net        records through the swath back-end's TransferData to a
//              loopback sink (Linkwell's network connection) against a send()
//              loop of 10,240-byte writes on a plain socket;
//   file       the same records to the job's output file against write();
//   converter  the converter back-end's SendLayer (stand-in converter that
//              copies, trailer check, streaming to a loopback sink) against
//              the same copy followed by read() + send();
//   scan       the layer file scan of a three-layer job with 4 GB of (sparse)
//              data against the same job with 1 MB of data;
//   pgm        the PGM dump of a 14 x 16 in, 2-bit, four-colour layer at 600
//              dpi against reading the layer's data and writing as many
//              bytes as the dump writes.
//
// Each measurement runs in a forked child, so its peak RSS is its own; the
// sides alternate in pairs (bench_pairs.h).  A child tells the seconds of
// its timed work and its peak resident size above its start.

#include "bench_args.h"
#include "bench_status.h"
#include "bench_pairs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "printers/converter_backend.h"
#include "printers/pgm_backend.h"
#include "printers/swath_backend.h"

namespace {

namespace fs = boost::filesystem;
using namespace Velbrook;
using namespace Velbrook::Zentro;
using SerializationHelper::WidePath;

const char kUsage[] =
    "usage: bench_backends [ROUNDS [MIB [CASE]]]\n"
    "  Output back-ends against plain references: ROUNDS alternating pairs per case\n"
    "  (default 5, at least 1); MIB mebibytes of records for the net, file and\n"
    "  converter cases (default 256, 1..4096); CASE one of net, file, converter,\n"
    "  scan, pgm (default: all). Each side runs in a forked child; its peak RSS\n"
    "  above its start is reported.\n";

// The plain net and converter sides read or send at most this much per call. A record is no
// multiple of it: 262144 bytes go out as 25 pieces of 10240 and a rest of 6144.
constexpr int kPiece = 10240;
constexpr std::size_t kRecord = 256 * 1024;   // what one generator call hands over

// Seconds on the steady clock, whose zero point means nothing, so only the difference of two calls
// in one process is used.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A loopback listener that reads and drops everything, one thread per
// connection; counts the bytes.
class Sink {
public:
    // Has the listening socket ready before it returns, so a caller can take Port() and connect at
    // once; a connection made before the first accept waits in the backlog. A failed socket()
    // needs no check of its own, because bind() on -1 fails and ends the process with 3.
    Sink()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero here, which makes bind() choose a free one, so runs don't collide on
        // a fixed number.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0)
            std::exit(3);
        // Only after bind() is the chosen port known; getsockname() writes it back into the same
        // address.
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                // The descriptor is captured by value because the accept loop goes on to the next
                // connection while this thread still reads, and the thread closes it when done.
                std::thread([this, c] {
                    std::vector<char> buffer(1 << 20);
                    ssize_t n;
                    // recv() gives 0 once the sender has closed and a negative number on an error;
                    // both end the connection's thread.
                    while ((n = ::recv(c, buffer.data(), buffer.size(), 0)) > 0)
                        m_bytes += n;
                    ::close(c);
                }).detach();
            }
        });
        // The accept loop returns only when accept4() fails, so it is not joined. A std::thread
        // that is still joinable when destroyed would end the program through std::terminate.
        m_thread.detach();
    }
    std::uint16_t Port() const { return m_port; }
    long long Bytes() const { return m_bytes; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    // Atomic because several connection threads may add to it at once while another thread reads
    // it.
    std::atomic<long long> m_bytes{0};
};

// A plain TCP client socket connected to the port on loopback; -1 on failure.
int ConnectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return -1;
    return fd;
}

std::vector<char> Records()
{
    std::vector<char> r(kRecord);
    // The fixed seed gives the same bytes in every process, so both sides of a pair and the input
    // files work on equal data.
    std::mt19937 random(7);
    for (char& c : r)
        c = static_cast<char>(random());
    return r;
}

// Job options shared by the back-end sides: the cases that send to the sink pass kind 2, those
// that write files pass kind 1. Output and final output are the same path, which lets the file
// case look for its result where it asked for it.
PrinterJobOptions Options(int kind, const fs::path& out)
{
    PrinterJobOptions o;
    o.JobName = "bench";
    o.OutputKind = kind;
    o.OutputPath = WidePath(out.string());
    o.FinalOutputPath = o.OutputPath;
    return o;
}

// The converted job the stand-in converter copies: `bytes` long, ending in
// the PJL trailer.
void WriteConverted(const fs::path& p, long long bytes)
{
    const std::string trailer = "\x1b%-12345X@PJL EOJ\r\n";
    const std::vector<char> r = Records();
    std::ofstream out(p.string(), std::ios::binary);
    // The trailer counts towards the length, so the file is exactly `bytes` long. For 1 MiB the
    // body is 1048576 - 19 = 1048557 bytes: three full records and a last piece of 262125.
    long long left = bytes - static_cast<long long>(trailer.size());
    while (left > 0) {
        const long long n = std::min<long long>(left, static_cast<long long>(r.size()));
        out.write(r.data(), n);
        left -= n;
    }
    out << trailer;
}

// A job file of three four-colour 2-bit layers of hdots x vdots each, the
// data left sparse (holes read as zero bytes).
void WriteSparseJob(const fs::path& p, int hdots, long vdots)
{
    const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    const std::string global = "<hif-globalheader>\n<version>3</version>\n<previewsize>0</previewsize>\n"
                               "</hif-globalheader>\n";
    off_t at = 0;
    // Writes at the current offset without moving it. The caller advances it, by the text's length
    // after the global header but by a fixed slot after a layer header. If the file could not be
    // opened, the first write fails and the program exits.
    auto put = [&](const std::string& text) {
        if (::pwrite(fd, text.data(), text.size(), at) != static_cast<ssize_t>(text.size()))
            std::exit(3);
    };
    put(global);
    at += static_cast<off_t>(global.size());
    for (int layer = 0; layer < 3; ++layer) {
        put("<header>\n<hdots>" + std::to_string(hdots) + "</hdots>\n<vdots>" + std::to_string(vdots) +
            "</vdots>\n<bitsperpixel>2</bitsperpixel>\n<colormap>\n<color>Cyan</color>\n<color>Magenta</color>\n"
            "<color>Yellow</color>\n<color>Black</color>\n</colormap>\n</header>\n");
        // Each layer takes a 24576-byte header slot, whose unwritten rest is a hole, then its
        // rows. For 8400 dots a colour's row is (16800 + 7) / 8 = 2100 bytes, so 170000 rows of
        // four colours take 1428000000 bytes. The cast comes before the row count is multiplied
        // in, because three such layers exceed a 32-bit signed offset.
        at += 24576 + static_cast<off_t>((2 * hdots + 7) / 8) * 4 * vdots;
    }
    // Nothing is written after the last layer's header, so without this the file would end there
    // and lack that layer's data.
    if (::ftruncate(fd, at) != 0)
        std::exit(3);
    ::close(fd);
}

// One side of one case; prints "<seconds> <peak KiB above start>".
int Child(const std::string& which, bool ours, long mib, const fs::path& dir)
{
    // Widened before the shift, since the largest MIB, 4096, gives 4294967296 bytes, one more than
    // 32 bits hold. Every MiB is four whole records, so the loops below send exactly this total.
    const long long total = static_cast<long long>(mib) << 20;
    // Made before the first memory reading, so the record buffer belongs to the start size and not
    // to the growth reported for either side.
    const std::vector<char> records = Records();
    double seconds = 0;
    // The file, scan and pgm cases keep this reading. The net and converter cases take a new one
    // after connecting, so that their set-up is not counted as growth.
    long base = StatusKiB("VmRSS:");
    if (which == "net") {
        Sink sink;
        if (ours) {
            LinkwellSettings l = GetLinkwellSettings();
            // The sink's port is new in each child, so it has to be in the settings before the
            // printer below connects.
            l.port = sink.Port();
            SetLinkwellSettings(l);
            SwathFilePrinter p("Bench", "MAC:1", ZentroPrinter::kEthernet, "127.0.0.1", "KT40");
            if (p.Attach(nullptr) != 0 || p.Connect(Options(2, dir / "unused")) != 0)
                return 1;
            base = StatusKiB("VmRSS:");
            const double start = Now();
            for (long long sent = 0; sent < total; sent += kRecord)
                if (!p.TransferData(const_cast<char*>(records.data()), static_cast<std::int32_t>(kRecord)))
                    return 1;
            // Ending the job and detaching stay inside the timed part, as the reference's close()
            // does.
            p.EndJob();
            p.Detach();
            seconds = Now() - start;
        } else {
            const int fd = ConnectLoopback(sink.Port());
            if (fd < 0)
                return 1;
            base = StatusKiB("VmRSS:");
            const double start = Now();
            for (long long sent = 0; sent < total; sent += kRecord)
                for (std::size_t at = 0; at < kRecord;) {
                    // send() may take less than it was given, so the position moves by what it
                    // returned. MSG_NOSIGNAL turns a broken connection into an error return
                    // instead of a SIGPIPE that would kill the child.
                    const ssize_t n = ::send(fd, records.data() + at, std::min<std::size_t>(kPiece, kRecord - at),
                                             MSG_NOSIGNAL);
                    if (n <= 0)
                        return 1;
                    at += static_cast<std::size_t>(n);
                }
            ::close(fd);
            seconds = Now() - start;
        }
    } else if (which == "file") {
        const fs::path out = dir / (ours ? "ours.prn" : "plain.prn");
        double start = Now();
        if (ours) {
            SwathFilePrinter p("Bench", "file", ZentroPrinter::kFile, "", "KT40");
            PrinterJobOptions o = Options(1, out);
            o.ConfigFolder = WidePath(SWATHGEN_SAMPLE_CONFIG);
            if (p.Attach(nullptr) != 0 || p.Connect(o) != 0 || p.StartJob() != 0)
                return 1;
            // The clock starts again here, which leaves attaching, connecting and starting the job
            // out of the time; the reference keeps the earlier start.
            start = Now();
            for (long long sent = 0; sent < total; sent += kRecord)
                if (!p.TransferData(const_cast<char*>(records.data()), static_cast<std::int32_t>(kRecord)))
                    return 1;
            p.EndJob();
            p.Detach();
        } else {
            const int fd = ::open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
            for (long long sent = 0; sent < total; sent += kRecord)
                if (::write(fd, records.data(), kRecord) != static_cast<ssize_t>(kRecord))
                    return 1;
            ::close(fd);
        }
        seconds = Now() - start;
        boost::system::error_code ec;
        // Checked after the clock has stopped. The file must hold the records and nothing else; a
        // missing file fails too, because file_size() then gives the largest value.
        if (fs::file_size(out, ec) != static_cast<std::uintmax_t>(total))
            return 1;
        fs::remove(out, ec);
    } else if (which == "converter") {
        Sink sink;
        const fs::path source = dir / "converted.prn";
        const fs::path script = dir / "copyconv";
        if (ours) {
            ::setenv("TINTORA_KESTRELCONV", script.c_str(), 1);
            // Read, changed and set back, so that only the converter port differs from the current
            // settings. This happens in the forked child, so neither it nor the environment
            // variable above reaches the parent or the other side.
            BackendSettings s = GetBackendSettings();
            s.converterPort = sink.Port();
            SetBackendSettings(s);
            PelltreeFilePrinter p("Bench", "conv", ZentroPrinter::kEthernet, "127.0.0.1", "KVX");
            if (p.Attach(nullptr) != 0 || p.Connect(Options(2, dir / "unused")) != 0 || p.StartJob() != 0 ||
                p.OpenLayerFile(WidePath(source.string())) != 0)
                return 1;
            base = StatusKiB("VmRSS:");
            const double start = Now();
            // Only SendLayer is timed: conversion, check and streaming. Opening the layer file and
            // ending the job lie outside.
            if (p.SendLayer(0, nullptr) != 0)
                return 1;
            seconds = Now() - start;
            p.CloseLayerFile();
            p.EndJob();
            p.Detach();
        } else {
            const int fd = ConnectLoopback(sink.Port());
            if (fd < 0)
                return 1;
            base = StatusKiB("VmRSS:");
            const fs::path copy = dir / "plain.copy";
            const double start = Now();
            // The script sees /s, source, /d and copy as its arguments 1 to 4 and uses the second
            // and fourth. The quotes keep a path with spaces in one piece.
            const std::string command = "'" + script.string() + "' /s '" + source.string() + "' /d '" +
                                        copy.string() + "' > /dev/null";
            if (std::system(command.c_str()) != 0)
                return 1;
            const int in = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
            std::vector<char> piece(kPiece);
            ssize_t n;
            while ((n = ::read(in, piece.data(), piece.size())) > 0)
                for (ssize_t at = 0; at < n;) {
                    const ssize_t s = ::send(fd, piece.data() + at, static_cast<std::size_t>(n - at), MSG_NOSIGNAL);
                    if (s <= 0)
                        return 1;
                    at += s;
                }
            ::close(in);
            ::close(fd);
            // The back-end removes its converted file too.
            boost::system::error_code ec;
            fs::remove(copy, ec);
            seconds = Now() - start;
        }
    } else if (which == "scan") {
        // ours: 4 GB of data; reference: 1 MB. 200 scans each.
        const fs::path job = dir / (ours ? "big.quorvan" : "small.quorvan");
        const double start = Now();
        // The two jobs differ only in their rows, 170000 against 10 per layer. A scan whose cost
        // grew with the data instead of the number of layers would therefore show at once in the
        // ratio. The time told is that of all 200 scans.
        for (int i = 0; i < 200; ++i) {
            PBMPrinter p;
            p.Attach(nullptr);
            // The files hold a global header and three layers, and the count expected here is 4. A
            // scan that stopped early would fail the child instead of looking fast.
            if (p.OpenLayerFile(WidePath(job.string())) != 0 || p.LayerCount() != 4)
                return 1;
        }
        seconds = Now() - start;
    } else if (which == "pgm") {
        const fs::path job = dir / "layer.quorvan";
        // These must agree with the layer main() writes: 14 x 600 and 16 x 600 dots, and 8400 dots
        // of 2 bits in 2100 bytes.
        const int hdots = 8400, vdots = 9600, rowBytes = 2100, colours = 4;
        const double start = Now();
        if (ours) {
            PBMPrinter p;
            p.Attach(nullptr);
            p.Connect(Options(1, dir / "pgm" / "job.prn"));
            if (p.OpenLayerFile(WidePath(job.string())) != 0 || p.SendLayer(1, nullptr) != 0)
                return 1;
        } else {
            // Read the data as stored, write one byte per dot per colour.
            std::ifstream in(job.string(), std::ios::binary);
            // The data is the file's tail, so its start is found from the end without parsing
            // headers: 2100 x 4 x 9600 = 80640000 bytes before the end.
            in.seekg(static_cast<std::streamoff>(fs::file_size(job) - std::uintmax_t(rowBytes) * colours * vdots));
            std::vector<char> line(static_cast<std::size_t>(rowBytes) * colours);
            std::vector<char> dots(hdots);
            std::vector<std::ofstream> outs;
            for (int c = 0; c < colours; ++c)
                outs.emplace_back((dir / "pgm" / ("plain" + std::to_string(c))).string(), std::ios::binary);
            for (int y = 0; y < vdots; ++y) {
                in.read(line.data(), static_cast<std::streamsize>(line.size()));
                for (int c = 0; c < colours; ++c) {
                    // Only the first 2100 of the 8400 bytes are replaced and no dot is unpacked;
                    // what counts is the amount written, 80640000 bytes per colour.
                    std::memcpy(dots.data(), line.data() + c * rowBytes, rowBytes);
                    outs[static_cast<std::size_t>(c)].write(dots.data(), hdots);
                }
            }
        }
        // The reference's output streams have gone out of scope by now, so their last flush and
        // close are in the time.
        seconds = Now() - start;
        boost::system::error_code ec;
        // Untimed. The next child gets an empty folder again, and the folder must exist because
        // the plain streams don't create it.
        fs::remove_all(dir / "pgm", ec);
        fs::create_directories(dir / "pgm", ec);
    }
    // Two numbers, in the order main() reads them. VmHWM is the highest size in the process's
    // whole life, not just in the timed part, so a peak during set-up counts as well.
    return BenchPairs::Tell({seconds, double(StatusKiB("VmHWM:") - base)}) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 3);
    const int rounds = static_cast<int>(args.Int(0, 5, 1, 1000));
    const long mib = args.Int(1, 256, 1, 4096);
    std::vector<std::string> cases = {"net", "file", "converter", "scan", "pgm"};
    if (args.Has(2)) {
        // Checked before the scratch folder is made, so a mistyped case leaves nothing behind.
        if (std::find(cases.begin(), cases.end(), args.Text(2)) == cases.end())
            args.Fail("unknown case \"" + args.Text(2) + "\"");
        cases = {args.Text(2)};
    }
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("bench-backends-%%%%%%");
    fs::create_directories(dir / "pgm");
    // Inputs, made once.
    {
        // The braces close the script before anything runs it; Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream script((dir / "copyconv").string());
        script << "#!/bin/sh\ncat \"$2\" > \"$4\"\n";
    }
    // A file made by a stream has no execute permission, and the converter case runs this one by
    // its path.
    fs::permissions(dir / "copyconv", fs::owner_all);
    WriteConverted(dir / "converted.prn", static_cast<long long>(mib) << 20);
    WriteSparseJob(dir / "small.quorvan", 8400, 10);                  // 3 x 84 KB of data
    WriteSparseJob(dir / "big.quorvan", 8400, 170000);                // 3 x 1.43 GB of data
    {
        // One layer of 8400 x 9600 dots, 2 bits, four colours, random data.
        std::ofstream out((dir / "layer.quorvan").string(), std::ios::binary);
        std::string header = "<hif-globalheader>\n<previewsize>0</previewsize>\n</hif-globalheader>\n";
        out << header;
        std::string layer = "<header>\n<hdots>8400</hdots>\n<vdots>9600</vdots>\n<bitsperpixel>2</bitsperpixel>\n"
                            "<colormap>\n<color>Cyan</color>\n<color>Magenta</color>\n<color>Yellow</color>\n"
                            "<color>Black</color>\n</colormap>\n</header>\n";
        // Padded with zero bytes to the same 24576-byte slot that WriteSparseJob leaves, so the
        // rows begin at a fixed distance from the layer header.
        layer.resize(24576, '\0');
        out << layer;
        const std::vector<char> r = Records();
        long long left = 2100LL * 4 * 9600;
        while (left > 0) {
            const long long n = std::min<long long>(left, static_cast<long long>(r.size()));
            out.write(r.data(), n);
            left -= n;
        }
    }
    std::printf("%ld MiB of records; for the scan, ours is the 4 GB job and the reference the 1 MB job\n", mib);
    bool ok = true;
    // After a failed case the short circuit below skips the remaining ones, but the loop still
    // ends normally, so the scratch folder is removed before the program returns 1.
    for (const std::string& which : cases) {
        std::vector<double> oursAbove, plainAbove;
        // The children run the same Child() and differ only in the flag; its exit code becomes the
        // true or false that InChild takes.
        ok = ok && BenchPairs::Run(
                       which.c_str(), "reference", rounds,
                       [&] { return BenchPairs::InChild([&] { return Child(which, true, mib, dir) == 0; }); },
                       [&] { return BenchPairs::InChild([&] { return Child(which, false, mib, dir) == 0; }); },
                       [&](const BenchPairs::Result& a, const BenchPairs::Result& b) {
                           // Guards the index below: a child that told anything but seconds and
                           // growth has its pair refused.
                           if (a.told.size() != 2 || b.told.size() != 2)
                               return false;
                           oursAbove.push_back(a.told[1]);
                           plainAbove.push_back(b.told[1]);
                           return true;
                       });
        if (ok)
            std::printf("  peak RSS above the start: ours %s KiB, reference %s KiB\n",
                        BenchPairs::Spread(oursAbove, "%.0f / %.0f / %.0f").c_str(),
                        BenchPairs::Spread(plainAbove, "%.0f / %.0f / %.0f").c_str());
    }
    // With an error code instead of an exception, a failed clean-up does not change the result of
    // the measurements.
    boost::system::error_code ec;
    fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
