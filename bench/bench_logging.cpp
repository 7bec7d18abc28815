// Records per second through a log client whose destination writes each
// record's fancy line to a file, against fprintf of the same lines.  Each
// side runs in a forked child that times its records until the file's
// buffer is flushed; the sides alternate in pairs (bench_pairs.h).
//
//   bench_logging [records [pairs]]

#include "bench_args.h"
#include "bench_pairs.h"
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "jobs/log_client.h"

using namespace Velbrook;

namespace {

const char* const kColors[] = {"Cyan", "Magenta", "Yellow", "Black", "White"};

// Writes every record it receives as one fancy line.
class FileDestination : public CVLFDestination {
public:
    explicit FileDestination(FILE* file)
        : CVLFDestination(RegisteredString<char>("file")), m_file(file),
          m_formatter(RegisteredString<char>("bench:fancy")) {}
    bool Log(CVLFClient* client, const std::shared_ptr<const CVLFMessage>& message) override {
        std::string line;
        if (!m_formatter.Format(client, *message, line))
            return false;
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), m_file);
        return true;
    }

private:
    FILE* m_file;
    CVLFFancyFormatter m_formatter;
};

// The records through the log framework, timed.
bool Framework(long records, const char* path) {
    const RegisteredString<char> color("color"), volume("volume"), cost("cost");
    FILE* file = std::fopen(path, "w");
    if (!file)
        return false;
    auto client = std::make_shared<CVLFClient>();
    client->AddDestination(new FileDestination(file));
    client->AddRoute(CVLFRoute(RegisteredString<char>("everything"), "",
                               RegisteredString<char>("file")));
    CVLFClient::PushClient(client);
    const auto start = BenchPairs::Now();
    for (long i = 0; i < records; ++i) {
        LogInfo::Map fields(VLF_LEVEL_INFORMATION);
        fields[VLFKey::Format()].SetString("Ink %[color]: %[volume|.2f] mL cost=%[cost|.2f]");
        fields[color] = kColors[i % 5];
        fields[volume] = 0.01 * double(i % 1000);
        fields[cost] = 0.002 * double(i % 500);
        CVLFClient::GetCurrentClient()->Log(std::move(fields));
    }
    const bool flushed = std::fflush(file) == 0;
    const double seconds = BenchPairs::Since(start);
    CVLFClient::PopClient();
    std::fclose(file);
    return flushed && BenchPairs::Tell({seconds});
}

// The same lines with fprintf, timed.
bool Plain(long records, const char* path) {
    FILE* file = std::fopen(path, "w");
    if (!file)
        return false;
    const auto start = BenchPairs::Now();
    for (long i = 0; i < records; ++i) {
        std::fprintf(file, "Ink %s: %.2f mL cost=%.2f\n", kColors[i % 5], 0.01 * double(i % 1000),
                     0.002 * double(i % 500));
    }
    const bool flushed = std::fflush(file) == 0;
    const double seconds = BenchPairs::Since(start);
    std::fclose(file);
    return flushed && BenchPairs::Tell({seconds});
}

} // namespace

const char kUsage[] =
    "usage: bench_logging [records [pairs]]\n"
    "Records through a log client writing fancy lines to a file against fprintf.\n"
    "  records  records a run (default 200000)\n"
    "  pairs    alternating pairs of child runs (default 6, at least 1)\n";

int main(int argc, char** argv) {
    const BenchArgs args(argc, argv, kUsage, 2);
    const long records = args.Int(0, 200000, 1, 1000000000);
    const int pairs = int(args.Int(1, 6, 1, 1000));
    char path[] = "/tmp/bench_loggingXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 1;
    close(fd);
    const bool ok = BenchPairs::Run(
        "log client, fancy lines", "fprintf", pairs,
        [&] { return BenchPairs::InChild([&] { return Framework(records, path); }); },
        [&] { return BenchPairs::InChild([&] { return Plain(records, path); }); });
    std::printf("  (seconds for %ld records)\n", records);
    std::remove(path);
    return ok ? 0 : 1;
}
