// Records per second through a log client whose destination writes each
// record's fancy line to a file, against fprintf of the same lines.
//
//   bench_logging [records [rounds]]

#include "bench_args.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "jobs/log_client.h"

using namespace Velbrook;
using Clock = std::chrono::steady_clock;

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

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One round of each side; returns {framework seconds, fprintf seconds}.
std::pair<double, double> Round(long records, const char* path) {
    const RegisteredString<char> color("color"), volume("volume"), cost("cost");

    // Through the log framework.
    FILE* file = std::fopen(path, "w");
    auto client = std::make_shared<CVLFClient>();
    client->AddDestination(new FileDestination(file));
    client->AddRoute(CVLFRoute(RegisteredString<char>("everything"), "",
                               RegisteredString<char>("file")));
    CVLFClient::PushClient(client);
    auto start = Clock::now();
    for (long i = 0; i < records; ++i) {
        LogInfo::Map fields(VLF_LEVEL_INFORMATION);
        fields[VLFKey::Format()].SetString("Ink %[color]: %[volume|.2f] mL cost=%[cost|.2f]");
        fields[color] = kColors[i % 5];
        fields[volume] = 0.01 * double(i % 1000);
        fields[cost] = 0.002 * double(i % 500);
        CVLFClient::GetCurrentClient()->Log(std::move(fields));
    }
    std::fflush(file);
    const double framework = Seconds(start);
    CVLFClient::PopClient();
    std::fclose(file);

    // The same lines with fprintf.
    file = std::fopen(path, "w");
    start = Clock::now();
    for (long i = 0; i < records; ++i) {
        std::fprintf(file, "Ink %s: %.2f mL cost=%.2f\n", kColors[i % 5], 0.01 * double(i % 1000),
                     0.002 * double(i % 500));
    }
    std::fflush(file);
    const double reference = Seconds(start);
    std::fclose(file);
    return {framework, reference};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

const char kUsage[] =
    "usage: bench_logging [records [rounds]]\n"
    "Records through a log client writing fancy lines to a file against fprintf.\n"
    "  records  records a round (default 200000)\n"
    "  rounds   alternating rounds (default 6)\n";

int main(int argc, char** argv) {
    const BenchArgs args(argc, argv, kUsage, 2);
    const long records = args.Int(0, 200000, 1, 1000000000);
    const int rounds = int(args.Int(1, 6, 1, 1000));
    char path[] = "/tmp/bench_loggingXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 1;
    close(fd);
    std::vector<double> ratios, framework, reference;
    for (int r = 0; r < rounds; ++r) {
        const auto times = Round(records, path);
        framework.push_back(times.first);
        reference.push_back(times.second);
        ratios.push_back(times.first / times.second);
    }
    std::remove(path);
    std::sort(ratios.begin(), ratios.end());
    std::printf("records: %ld, %d alternating rounds (medians)\n", records, rounds);
    std::printf("log client + fancy formatter: %.2f us a record\n", 1e6 * Median(framework) / records);
    std::printf("fprintf:                      %.2f us a line\n", 1e6 * Median(reference) / records);
    std::printf("ratio framework/fprintf time, min / median / max: %.2f / %.2f / %.2f\n", ratios.front(),
                Median(ratios), ratios.back());
    return 0;
}
