// The ink-usage table: FormatResults of 10,000 made rows into a file against
// the plainest writer of the same text, one snprintf per row of the same
// fields into one buffer and one fwrite. Each side runs in a forked child
// that times its loop; the sides alternate in pairs (bench_pairs.h) and the
// check compares the two files.
#include "bench_args.h"
#include "bench_pairs.h"
#include "core/quantity.h"
#include "pipeline/ink_usage_series.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The limits quoted here repeat the ones main passes to args.Int, so change both together; the
// upper limit of 1000 pairs appears only there.
const char kUsage[] =
    "usage: bench_ink_usage_table [rows [pairs]]\n"
    "FormatResults of made rows into \"inkusage.csv\" against one snprintf per row\n"
    "of the same fields and one fwrite.\n"
    "  rows   rows of the table (default 10000, 1..1000000)\n"
    "  pairs  alternating pairs of child runs (default 5, at least 1)\n";

using namespace Velbrook;
using namespace Velbrook::InkUsageSeries;

InkUsage::JobUsage::Usage Use(uint64_t drops, double ml)
{
    InkUsage::JobUsage::Usage u;
    u.Drops = drops;
    u.MilliLiters = ml;
    return u;
}

// Every value is computed from the row index, so equal counts give equal tables. Row 0 is KT40,
// Super Fine, Small and row 1 is Z7400, Fine, Large; the three texts together repeat every 30
// rows.
ResultList MakeRows(int count)
{
    const InkUsage::Key* inks[] = {&InkUsage::CyanKey(), &InkUsage::MagentaKey(), &InkUsage::YellowKey(),
                                   &InkUsage::BlackKey(), &InkUsage::WhiteKey()};
    ResultList rows;
    for (int i = 0; i < count; ++i) {
        auto row = std::make_shared<Result>();
        row->model = i % 2 ? "Z7400" : "KT40";
        row->quality = i % 3 ? "Fine" : "Super Fine";
        row->dotSize = i % 5 ? "Large" : "Small";
        // The two axes differ, so writing them in the wrong order would show when the files are
        // compared.
        row->resolution = Dimension(1200, 600, Units::kDpi);
        // A new Result must already own its detail, since it is dereferenced here without being
        // set.
        InkUsageDetail& d = *row->detail;
        for (const InkUsage::Key* ink : inks) {
            d.colors.push_back(*ink);
            // The ink's name length shifts the count: in row 2 a five-letter name gives 2 * 1000 +
            // 5 * 17 = 2085 drops.
            const uint64_t drops = uint64_t(i) * 1000 + uint64_t(ink->str().size()) * 17;
            d.usage[*ink] = Use(drops, double(drops) * 7.5e-9);
            // Four counts per ink, one for each level; row 2 gets 62, 14, 10 and 6.
            d.levelCounts[*ink] = {int64_t(i) * 31, int64_t(i) * 7, int64_t(i) * 5, int64_t(i) * 3};
        }
        // The loop has already added white, so colors ends with it twice, while usage and
        // levelCounts are keyed by ink and hold it once.
        d.colors.push_back(InkUsage::WhiteKey());
        d.colorMultipliers = {0, 1, 2, 3};
        d.whiteMultipliers = {0, 2, 4, 6};
        d.colorInkPerLevel = {0, 1, 2, 3};
        d.whiteInkPerLevel = {0, 2, 4, 6};
        rows.push_back(row);
    }
    return rows;
}

// The reference: the header as one literal, each row by one snprintf.
bool PlainWrite(const std::string& path, const ResultList& rows, const std::string& header)
{
    // This order fixes the ink columns in each group below, and has to match the order
    // FormatResults writes or the final comparison fails.
    const InkUsage::Key* inks[] = {&InkUsage::CyanKey(), &InkUsage::MagentaKey(), &InkUsage::YellowKey(),
                                   &InkUsage::BlackKey(), &InkUsage::WhiteKey()};
    std::string text = header;
    char line[2048];
    for (const ResultPtr& row : rows) {
        const InkUsageDetail& d = *row->detail;
        double ml = 0;
        unsigned long long drops = 0;
        const InkUsage::JobUsage::Usage* u[5];
        const std::array<int64_t, 4>* c[5];
        for (int k = 0; k < 5; ++k) {
            // at() throws for a missing ink, so each row needs an entry for all five, as MakeRows
            // provides. Only pointers into the row are kept, nothing is copied.
            u[k] = &d.usage.at(*inks[k]);
            c[k] = &d.levelCounts.at(*inks[k]);
            ml += u[k]->MilliLiters;
            drops += u[k]->Drops;
        }
        // Format and arguments must stay in step, 53 fields in all, each followed by a tab, the
        // last one included. The casts to long long match %lld and %llu whatever type the 64-bit
        // integers are on the platform.
        const int n = std::snprintf(
            line, sizeof line,
            "%s\t%s\t%s\t%d\t%d\t%.2f\t%llu\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%llu\t%llu\t%llu\t%llu\t%llu\t"
            "%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t"
            "%lld\t%lld\t%lld\t%lld\t"
            "%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%g\t%g\t%g\t%g\t%g\t%g\t%g\t%g\t\n",
            row->model.c_str(), row->quality.c_str(), row->dotSize.c_str(),
            int(row->resolution.GetHorizontalValue(Units::kDpi)), int(row->resolution.GetVerticalValue(Units::kDpi)),
            ml, drops, u[0]->MilliLiters, u[1]->MilliLiters, u[2]->MilliLiters, u[3]->MilliLiters,
            u[4]->MilliLiters, (unsigned long long)u[0]->Drops, (unsigned long long)u[1]->Drops,
            (unsigned long long)u[2]->Drops, (unsigned long long)u[3]->Drops, (unsigned long long)u[4]->Drops,
            (long long)(*c[0])[0], (long long)(*c[0])[1], (long long)(*c[0])[2], (long long)(*c[0])[3],
            (long long)(*c[1])[0], (long long)(*c[1])[1], (long long)(*c[1])[2], (long long)(*c[1])[3],
            (long long)(*c[2])[0], (long long)(*c[2])[1], (long long)(*c[2])[2], (long long)(*c[2])[3],
            (long long)(*c[3])[0], (long long)(*c[3])[1], (long long)(*c[3])[2], (long long)(*c[3])[3],
            (long long)(*c[4])[0], (long long)(*c[4])[1], (long long)(*c[4])[2], (long long)(*c[4])[3],
            d.colorMultipliers[0], d.colorMultipliers[1], d.colorMultipliers[2], d.colorMultipliers[3],
            d.whiteMultipliers[0], d.whiteMultipliers[1], d.whiteMultipliers[2], d.whiteMultipliers[3],
            d.colorInkPerLevel[0], d.colorInkPerLevel[1], d.colorInkPerLevel[2], d.colorInkPerLevel[3],
            d.whiteInkPerLevel[0], d.whiteInkPerLevel[1], d.whiteInkPerLevel[2], d.whiteInkPerLevel[3]);
        // snprintf returns the length the full line needs, so 2048 or more means it was cut off;
        // the row is refused rather than written short.
        if (n < 0 || std::size_t(n) >= sizeof line)
            return false;
        text.append(line, std::size_t(n));
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write, and a failure to
    // flush the last buffered bytes also counts.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    const int count = int(args.Int(0, 10000, 1, 1000000));
    const int pairs = int(args.Int(1, 5, 1, 1000));
    // Built before the pairs start, so the forked children inherit the rows and their timing
    // leaves out making them.
    const ResultList rows = MakeRows(count);
    std::string header;
    // With no rows this yields just the header text, which PlainWrite puts in front of its own
    // rows. The call fills header, whereas the const string ours names a file further down, so
    // keep the constness of both.
    FormatResults(header, {});
    // The process id keeps runs going on at the same time from overwriting each other's files.
    const std::string base = "/tmp/bench_ink_usage_table." + std::to_string(::getpid());
    const std::string ours = base + ".ours.csv", plain = base + ".plain.csv";

    const bool ok = BenchPairs::Run(
        "FormatResults", "snprintf per row", pairs,
        [&] { return BenchPairs::Timed([&] { return FormatResults(ours, rows); }); },
        [&] { return BenchPairs::Timed([&] { return PlainWrite(plain, rows, header); }); });
    // Each pair writes the same two paths again, so this compares what the last runs left behind.
    const bool same = BenchPairs::ReadFile(ours) == BenchPairs::ReadFile(plain);
    std::printf("  (seconds for %d rows; the two files are %s)\n", count, same ? "the same" : "DIFFERENT");
    std::remove(ours.c_str());
    std::remove(plain.c_str());
    return ok && same ? 0 : 1;
}
