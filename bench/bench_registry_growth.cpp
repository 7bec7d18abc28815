// Texts that files from outside register, file after file: ten different
// hostile files of each reader that registers what its files name, read one
// after another in one process, against the same ten files read again once
// their texts are known (the same bytes, the registry only finding).
//
//   inkset   ink-set exchange imports (ImportInkSetsFromBytes): attribute
//            keys of the "InkSets", "Profiles" and "Curves" documents, each
//            document at its bound;
//   design   design files (DesignSettings::Load) at their bound
//            (DesignSettings::kMaxFileSize, to the byte): ink-price keys of
//            the job settings;
//   print    print files of an old job folder (RecreateOldJob, the start's
//            scan): ink-price keys of the embedded settings and ink names of
//            the layer header, each block at its bound;
//   collide  texts registered directly, built against a sorted or prefix
//            index: each 512 bytes long, the same first 508 bytes.
//
// Every text of a file is new, and each sorts before every text read
// before it (descending order within a file too). Each side runs in a
// forked child that first reads one more file of the same kind and size
// (untimed: the reader's first-time costs), then the ten files in order,
// telling the time of each; the reference child reads the ten files once
// more before it times them. A file its reader refuses, or one that
// registers fewer new texts than the file was made with (or any with its
// texts known), fails the run: a file turned away early measures nothing.
// The goals: the tenth hostile file within 1.5 x the first, and each within
// 3 x the same file read with its texts known.
#include "bench_args.h"
#include "bench_pairs.h"
#include "config/curve.h"
#include "config/inkset_exchange.h"
#include "config/profile.h"
#include "core/registered_string.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/job_settings.h"
#include "printjob/old_jobs.h"
#include "printjob/print_job.h"
#include "stored_zip.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem.hpp>

namespace {

const char kUsage[] =
    "usage: bench_registry_growth [pairs [inkset|design|print|collide|all]]\n"
    "Ten different hostile files of a reader that registers the texts its\n"
    "files name (every text new, sorting before all read before), read one\n"
    "after another in one process, against the same ten files read again\n"
    "with their texts known.\n"
    "  pairs    alternating pairs of child runs per reader (default 3, at least 1)\n"
    "  inkset   ink-set exchange imports; design: design files at their bound;\n"
    "  print    print files of the start's scan; collide: texts registered\n"
    "           directly, 512 bytes with the same first 508; all (default)\n";

namespace fs = boost::filesystem;
using namespace Velbrook;

constexpr int kFiles = 10;
// Design files are made at the bound of what DesignSettings::Load reads.
constexpr std::size_t kDesignBytes = std::size_t(DesignSettings::kMaxFileSize);
// The blocks of a print file's headers are read within 99,999 bytes.
constexpr std::size_t kPrintBlock = 99999;

// The i-th text of the process, `width` lowercase letters: a higher i sorts
// before every lower one.
std::string Code(std::uint64_t i, int width)
{
    std::uint64_t space = 1;
    for (int k = 0; k < width; ++k)
        space *= 26;
    std::uint64_t v = space - 1 - i;
    std::string s(std::size_t(width), 'a');
    for (int k = width - 1; k >= 0; --k, v /= 26)
        s[std::size_t(k)] = char('a' + v % 26);
    return s;
}

// Adds `items` (each one archive item) to the first map element `open`
// ("<Values", "<Amounts") of an XML archive and raises its count by `n`.
bool AddItems(std::string& document, const std::string& open, const std::string& close, const std::string& items,
              std::size_t n)
{
    const std::size_t at = document.find(open);
    if (at == std::string::npos)
        return false;
    const std::size_t count = document.find("<count>", at);
    const std::size_t countEnd = document.find("</count>", count);
    const std::size_t end = document.find(close, at);
    if (count == std::string::npos || countEnd == std::string::npos || end == std::string::npos || countEnd > end)
        return false;
    const std::size_t old = std::stoul(document.substr(count + 7, countEnd - count - 7));
    document.insert(end, items);
    document.replace(count + 7, countEnd - count - 7, std::to_string(old + n));
    return true;
}

bool WriteFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// --- the readers' files --------------------------------------------------------

// One reader: makes its ten files in `folder` and, as file kFiles, one
// more of the same kind and size that both sides read first (the reader's
// own first-time costs: its buffers, the heap's growth), counting the new
// texts of each in `texts` (by file index), and reads the one at `index`,
// saying why when it is refused. The texts of each file sort before those
// of the files made before it; the first-read file is made first.

using TextCounts = std::vector<std::size_t>;

struct Reader {
    const char* name;
    std::function<bool(const fs::path& folder, TextCounts& texts)> make;
    std::function<bool(const fs::path& folder, int index)> read;
};

fs::path FileOf(const fs::path& folder, int index) { return folder / ("file" + std::to_string(index)); }

// The order in which the files are made: the first-read file, then the ten.
std::vector<int> MakingOrder()
{
    std::vector<int> order{kFiles};
    for (int f = 0; f < kFiles; ++f)
        order.push_back(f);
    return order;
}

// Exchange files: the seed file's entries with every library document
// filled up to its bound with attribute items of new keys.
bool MakeInkSetFiles(const fs::path& folder, TextCounts& texts)
{
    std::map<std::string, std::string> entries;
    std::string error;
    if (!Printer::ReadExchangeEntries(BenchPairs::ReadFile(TINTORA_BENCH_INKSET_SEED), entries, error)) {
        std::fprintf(stderr, "seed exchange file: %s\n", error.c_str());
        return false;
    }
    std::uint64_t next = 0;
    for (int f : MakingOrder()) {
        const std::uint64_t first = next;
        std::map<std::string, std::string> file = entries;
        for (const char* document : {"InkSets", "Profiles", "Curves"}) {
            std::string& text = file[document];
            std::string items;
            std::size_t n = 0;
            // Leaves room for the raised count.
            while (text.size() + items.size() + 80 < Printer::kMaxExchangeDocumentSize) {
                items += "<item><first><String>" + Code(next++, 5) + "</String></first><second>v</second></item>";
                ++n;
            }
            if (!AddItems(text, "<Values", "</Values>", items, n)) {
                std::fprintf(stderr, "no attribute map in \"%s\"\n", document);
                return false;
            }
        }
        if (!WriteFile(FileOf(folder, f), StoredZip::Archive(file)))
            return false;
        texts[std::size_t(f)] = std::size_t(next - first);
    }
    return true;
}

bool ReadInkSetFile(const fs::path& folder, int index)
{
    const fs::path userData = folder / "user";
    Color::ProfileLibrary profiles;
    CurveLibrary curves;
    Printer::ImportResult result;
    Printer::ImportInkSetsFromBytes(BenchPairs::ReadFile(FileOf(folder, index).string()), profiles, curves,
                                    userData, result);
    if (result.failure != Printer::ImportFailure::kNone)
        std::fprintf(stderr, "inkset: file %d refused: %s\n", index, result.error.c_str());
    return result.failure == Printer::ImportFailure::kNone;
}

// One ink price as the archive writes every item after the first.
std::string PriceItem(const std::string& key)
{
    return "<item><first><String>" + key + "</String></first><second><Value>1</Value><MilliLiters>1</MilliLiters>"
           "</second></item>";
}

// Design files at their bound, to the byte: a design the program writes
// with one ink price, the rest ink prices of new keys, the last key
// lengthened by the bytes left (still sorting before every key before it).
bool MakeDesignFiles(const fs::path& folder, TextCounts& texts)
{
    DesignSettings design;
    design.JobSettings.InkPrices.Amounts[InkUsage::Key("CMYK")] = InkUsage::Cost{99.5, 220.0};
    const fs::path base = folder / "base.qvd";
    if (!design.Save(base.string(), SerializationHelper::kXmlArchive))
        return false;
    const std::string written = BenchPairs::ReadFile(base.string());
    std::uint64_t next = 0;
    for (int f : MakingOrder()) {
        // The count of the map grows from "1" by a few digits.
        const std::size_t countGrowth = 4;
        std::string items;
        std::size_t n = 0;
        while (written.size() + countGrowth + items.size() + 2 * PriceItem(Code(next, 5)).size() <= kDesignBytes) {
            items += PriceItem(Code(next++, 5));
            ++n;
        }
        std::string key = Code(next++, 5);
        ++n;
        std::string text = written;
        if (!AddItems(text, "<Amounts", "</Amounts>", items + PriceItem(key), n))
            return false;
        if (text.size() > kDesignBytes) {
            std::fprintf(stderr, "design: file %d takes %zu bytes, beyond %zu\n", f, text.size(), kDesignBytes);
            return false;
        }
        key.append(kDesignBytes - text.size(), 'a');
        text = written;
        if (!AddItems(text, "<Amounts", "</Amounts>", items + PriceItem(key), n) || text.size() != kDesignBytes) {
            std::fprintf(stderr, "design: file %d takes %zu bytes, not %zu\n", f, text.size(), kDesignBytes);
            return false;
        }
        if (!WriteFile(FileOf(folder, f), text))
            return false;
        texts[std::size_t(f)] = n;
    }
    return true;
}

bool ReadDesignFile(const fs::path& folder, int index)
{
    DesignSettings design;
    std::string error;
    if (!design.Load(FileOf(folder, index).string(), error)) {
        std::fprintf(stderr, "design: file %d refused: %s\n", index,
                     error.empty() ? "it does not load" : error.c_str());
        return false;
    }
    return true;
}

// Print files laid out as the head-image writer lays them out: the global
// header with the embedded settings, whose ink prices fill the block, and
// one layer header whose ink usage names new inks up to its block's bound.
bool MakePrintFiles(const fs::path& folder, TextCounts& texts)
{
    ZentroJobSettings settings;
    settings.DotSize = 3;
    settings.UnderbaseDotSize = 3;
    settings.InkPrices.Amounts[InkUsage::Key("CMYK")] = InkUsage::Cost{99.5, 220.0};
    const std::string embedded = settings.ToEmbeddedXml("Settings");
    const std::string head = "<hif-globalheader>\n<imagename>shirt</imagename>\n<version>7.1</version>\n"
                             "<previewsize>5</previewsize>\n<extras>\n<PrintSettings>";
    const std::string tail = "</PrintSettings>\n</extras>\n</hif-globalheader>";
    const std::string layerHead = "<header>\n<version>7.0</version>\n<colormap>\n<color>Cyan</color>\n</colormap>\n"
                                  "<previewsize>0</previewsize>\n<extras>\n<inkusage>\n";
    const std::string layerTail = "</inkusage>\n</extras>\n</header>";
    std::uint64_t next = 0;
    for (int f : MakingOrder()) {
        const std::uint64_t first = next;
        std::string prices = embedded;
        std::string items;
        std::size_t n = 0;
        for (;;) {
            const std::string item = PriceItem(Code(next, 5));
            if (head.size() + prices.size() + items.size() + item.size() + tail.size() + 16 > kPrintBlock)
                break;
            items += item;
            ++next;
            ++n;
        }
        if (!AddItems(prices, "<Amounts", "</Amounts>", items, n))
            return false;
        std::string layer = layerHead;
        for (;;) {
            const std::string ink = "<" + Code(next, 5) + "/>";
            if (layer.size() + ink.size() + layerTail.size() > kPrintBlock)
                break;
            layer += ink;
            ++next;
        }
        if (!WriteFile(FileOf(folder, f), head + prices + tail + "PPPPP" + layer + layerTail))
            return false;
        texts[std::size_t(f)] = std::size_t(next - first);
    }
    return true;
}

bool ReadPrintFile(const fs::path& folder, int index)
{
    PrintJob job;
    RecreateOldJob(job, "old", boost::posix_time::ptime(boost::gregorian::date(2024, 1, 2)),
                   {FileManager::File(FileOf(folder, index))});
    // Its headers are refused without a word: the count of new texts tells.
    if (job.GetJobUsage().Colors.empty())
        std::fprintf(stderr, "print: file %d refused: no ink of its layer was read\n", index);
    return !job.GetJobUsage().Colors.empty();
}

// Texts of 512 bytes, one per line, alike in their first 508 bytes: a
// sorted table compares each whole, a prefix index finds them all in one
// place.
constexpr int kCollideTexts = 32000;

bool MakeCollideFiles(const fs::path& folder, TextCounts& texts)
{
    std::uint64_t next = 0;
    const std::string common(508, 'x');
    for (int f : MakingOrder()) {
        std::string lines;
        for (int i = 0; i < kCollideTexts; ++i)
            lines += common + Code(next++, 4) + "\n";
        if (!WriteFile(FileOf(folder, f), lines))
            return false;
        texts[std::size_t(f)] = std::size_t(kCollideTexts);
    }
    return true;
}

bool ReadCollideFile(const fs::path& folder, int index)
{
    const std::string lines = BenchPairs::ReadFile(FileOf(folder, index).string());
    std::string text;
    std::size_t n = 0;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        text.assign(lines, at, end - at);
        n += RegisteredString<char>(text).Get() != nullptr;
        at = end + 1;
    }
    return n == std::size_t(kCollideTexts);
}

std::size_t RegisteredCount() { return StringRegistry::Get(1)->GetCount(); }

// Reads file `index` and checks that it registered at least `expected` new
// texts (a reader may register a few of its own beside the file's).
bool ReadRegistering(const Reader& reader, const fs::path& folder, int index, std::size_t expected)
{
    const std::size_t before = RegisteredCount();
    if (!reader.read(folder, index))
        return false;
    const std::size_t added = RegisteredCount() - before;
    if (added < expected) {
        std::fprintf(stderr, "%s: file %d registered %zu new texts, not the %zu it holds\n", reader.name, index,
                     added, expected);
        return false;
    }
    return true;
}

// A side: the ten files in order (the reference reads them once before),
// telling the seconds of all, then each file's seconds, then each file's
// new texts. A file refused, one of new texts that registers fewer than it
// holds, or one of known texts that registers any, fails the side.
BenchPairs::Result Side(const Reader& reader, const fs::path& folder, const TextCounts& texts, bool known)
{
    return BenchPairs::InChild([&] {
        if (!ReadRegistering(reader, folder, kFiles, texts[kFiles]))
            return false;
        if (known)
            for (int f = 0; f < kFiles; ++f)
                if (!ReadRegistering(reader, folder, f, texts[std::size_t(f)]))
                    return false;
        std::vector<double> seconds, added;
        double all = 0;
        for (int f = 0; f < kFiles; ++f) {
            const std::size_t before = RegisteredCount();
            const auto start = BenchPairs::Now();
            if (!reader.read(folder, f))
                return false;
            seconds.push_back(BenchPairs::Since(start));
            all += seconds.back();
            const std::size_t n = RegisteredCount() - before;
            const std::size_t expected = known ? 0 : texts[std::size_t(f)];
            if (known ? n != 0 : n < expected) {
                std::fprintf(stderr, "%s: file %d registered %zu new texts, %s %zu\n", reader.name, f, n,
                             known ? "its texts known: expected" : "not the", expected);
                return false;
            }
            added.push_back(double(n));
        }
        std::vector<double> told{all};
        told.insert(told.end(), seconds.begin(), seconds.end());
        told.insert(told.end(), added.begin(), added.end());
        return BenchPairs::Tell(told);
    });
}

bool Measure(const Reader& reader, int pairs)
{
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("bench-registry-%%%%%%%%");
    fs::create_directories(folder / "user");
    // Made in a child: the writers register nothing the sides must meet new.
    // The child tells the count of new texts of each file.
    TextCounts texts(kFiles + 1, 0);
    const BenchPairs::Result making = BenchPairs::InChild([&] {
        TextCounts counts(kFiles + 1, 0);
        if (!reader.make(folder, counts))
            return false;
        return BenchPairs::Tell(std::vector<double>(counts.begin(), counts.end()));
    });
    bool made = making.ok && making.told.size() == texts.size();
    for (std::size_t f = 0; made && f < texts.size(); ++f) {
        texts[f] = std::size_t(making.told[f]);
        made = texts[f] > 0;
    }
    std::uintmax_t bytes = 0;
    for (int f = 0; made && f < kFiles; ++f)
        bytes += fs::file_size(FileOf(folder, f));
    bool ok = made;
    if (!made)
        std::printf("%s: the files could not be made\n", reader.name);
    std::vector<double> growth, worst, told;
    if (ok) {
        const std::string title = std::string(reader.name) + ": ten hostile files (" +
                                  std::to_string(bytes / kFiles / 1024) + " KiB, " + std::to_string(bytes / kFiles) +
                                  " bytes each)";
        std::printf("%s, seconds file by file:\n", title.c_str());
        ok = BenchPairs::Run(
            title.c_str(), "the same files, texts known", pairs, [&] { return Side(reader, folder, texts, false); },
            [&] { return Side(reader, folder, texts, true); },
            [&](const BenchPairs::Result& ours, const BenchPairs::Result& reference) {
                if (ours.told.size() != 1 + 2 * kFiles || reference.told.size() != 1 + 2 * kFiles) {
                    std::printf("  a side told %zu / %zu numbers\n", ours.told.size(), reference.told.size());
                    return false;
                }
                growth.push_back(ours.told[kFiles] / ours.told[1]);
                double w = 0;
                for (int f = 0; f < kFiles; ++f)
                    w = std::max(w, ours.told[std::size_t(1 + f)] / reference.told[std::size_t(1 + f)]);
                worst.push_back(w);
                told.push_back(ours.told[std::size_t(1 + kFiles)]);
                std::printf("  hostile file s:");
                for (int f = 0; f < kFiles; ++f)
                    std::printf(" %.4f", ours.told[std::size_t(1 + f)]);
                std::printf("\n  known texts s:  ");
                for (int f = 0; f < kFiles; ++f)
                    std::printf(" %.4f", reference.told[std::size_t(1 + f)]);
                std::printf("\n");
                return true;
            });
    }
    if (ok) {
        std::printf("  new texts a file: %.0f (made with %zu)\n", told.front(), texts.front());
        std::printf("  tenth / first hostile file: %s (goal 1.5)\n",
                    BenchPairs::Spread(growth, "%.2f / %.2f / %.2f").c_str());
        std::printf("  worst hostile / known, file by file: %s (goal 3)\n",
                    BenchPairs::Spread(worst, "%.2f / %.2f / %.2f").c_str());
    }
    boost::system::error_code ec;
    fs::remove_all(folder, ec);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    const int pairs = int(args.Int(0, 3, 1, 1000));
    const std::string which = args.Has(1) ? args.Text(1) : "all";
    const Reader readers[] = {
        {"inkset", MakeInkSetFiles, ReadInkSetFile},
        {"design", MakeDesignFiles, ReadDesignFile},
        {"print", MakePrintFiles, ReadPrintFile},
        {"collide", MakeCollideFiles, ReadCollideFile},
    };
    bool known = which == "all";
    for (const Reader& r : readers)
        known = known || which == r.name;
    if (!known)
        args.Fail("unknown reader \"" + which + "\"");
    bool ok = true;
    for (const Reader& r : readers)
        if (which == "all" || which == r.name)
            ok = Measure(r, pairs) && ok;
    std::printf("(seconds of each file's read; ratios min / median / max over the pairs)\n");
    return ok ? 0 : 1;
}
