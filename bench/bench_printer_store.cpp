// The saved printer store: save and load of N printer entries through the
// store (Info::Saver: the settings mix-in with kind detection, load into a
// copy, atomic save with fsync, the entry locks, model fields derived on
// load, the re-keying after a load) in each archive kind, against the
// serialization library's own archives writing and reading a plain
// std::map of a struct with the same fields on a plain file stream.
//
// Each measurement runs in a child process of its own (this program
// started again), so that each side's peak RSS is its own; the two sides
// alternate in pairs (bench_pairs.h).  Each child also tells its resident
// size before the timed save and load, so that the peak above it can be
// set against the file's size.

#include "bench_args.h"
#include "bench_pairs.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/date_time/posix_time/time_serialize.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>

#include "core/serialization.h"
#include "printers/printer_store.h"

namespace {

// Times saving and then loading one set of printer entries, once through the printer store and
// once through plain library archives. Run without the child arguments, the program makes a
// scratch directory and, for each archive kind, gives BenchPairs::Run one callback per side that
// starts the program again with a side, kind, count and path. The child builds its entries
// untimed, times the save and load, and tells three numbers. A third callback reads those by
// position, so the order in which the child tells them and the order read in main must change
// together.
const char kUsage[] =
    "usage: bench_printer_store [ENTRIES [ROUNDS]]\n"
    "  Saves and loads ENTRIES printer entries (default 10000) through the printer\n"
    "  store in each archive kind (text, XML, binary), against a plain std::map of a\n"
    "  struct with the same fields through the serialization library's archives;\n"
    "  ROUNDS alternating pairs per kind (default 5, at least 5). Each side runs in a\n"
    "  child process of its own; its peak RSS is reported above its start.\n";

// The same fields as a printer entry, without locks or derived fields.
struct PlainEntry {
    std::string Name, ID, Type;
    // The defaults matter for the fields that the plain side never assigns: both flags here,
    // NickNameFromUser, InkSet and Present are written as initialized.
    bool TypeIsFromHardware = true, Enabled = true;
    std::string NickName;
    bool NickNameFromUser = false;
    std::string Platen, ConnectionType, Connection, InkSet;
    bool Present = true;
    boost::posix_time::ptime LastAccessed;

    // Serves both directions, since & writes with an output archive and reads with an input one.
    // Text and binary archives store no field names, so the order of these lines is the format.
    template <class Archive> void serialize(Archive& ar, const unsigned int)
    {
        using boost::serialization::make_nvp;
        ar& make_nvp("Name", Name);
        ar& make_nvp("ID", ID);
        ar& make_nvp("Type", Type);
        ar& make_nvp("TypeIsFromHardware", TypeIsFromHardware);
        ar& make_nvp("Enabled", Enabled);
        ar& make_nvp("NickName", NickName);
        ar& make_nvp("NickNameFromUser", NickNameFromUser);
        ar& make_nvp("Platen", Platen);
        ar& make_nvp("ConnectionType", ConnectionType);
        ar& make_nvp("Connection", Connection);
        ar& make_nvp("InkSet", InkSet);
        ar& make_nvp("Present", Present);
        ar& make_nvp("LastAccessed", LastAccessed);
    }
};

// Picked by i % 4 on both sides, so entry 5 is a "KT20e" in either file.
const char* const kTypes[] = {"KT40", "KT20e", "Zu 7600", "Zu 7400"};

// Starting at 100000 keeps the number six digits long up to i = 899999. Each i gives a different
// key, which the size checks after loading rely on.
std::string Id(long i) { return "MAC:00:1b:" + std::to_string(100000 + i); }
// Spreads i over the last three bytes: 70000 gives 10.1.17.112. Addresses would repeat only from
// 16777216 on, above the largest count main accepts.
std::string Address(long i) { return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256); }
const boost::posix_time::ptime kWhen(boost::gregorian::date(2024, 3, 5), boost::posix_time::time_duration(10, 11, 12));

// Yields 0 if the status file cannot be read or has no such line.
long RssKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // rfind with position 0 tests only the start of the line. The offset 6 skips "VmRSS:", and
    // atol passes over the blanks and stops at the unit.
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The clock's zero point is arbitrary, so only differences between two calls mean anything.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One measurement: tells the seconds, the resident KiB before the timed
// work and the file's bytes.
int Child(const std::string& side, int kind, long n, const std::string& path)
{
    using namespace Velbrook;
    double seconds = 0;
    long baseline = 0;
    if (side == "store") {
        Printer::Info::Saver store;
        for (long i = 0; i < n; ++i) {
            Printer::InfoBase e("Printer " + std::to_string(i), Id(i), kTypes[i % 4], Printer::kEthernet, -1);
            e.SetNickName("Press " + std::to_string(i));
            e.SetConnection(Printer::kEthernet, Address(i));
            e.SetInkSet(nullptr);
            e.SetPresent(true);
            e.SetLastAccessed(kWhen);
            store.Saved().emplace(Id(i), e);
        }
        // Read once the entries exist, so that their memory counts as baseline and not as a cost
        // of saving or loading.
        baseline = RssKiB();
        const double start = Now();
        if (!store.Save(SerializationHelper::WidePath(path), kind))
            return 1;
        // Loading into a second store leaves the first one alive, so the peak includes both sets
        // of entries, as it does on the plain side.
        Printer::Info::Saver loaded;
        // Compares the number of entries only; field values are not checked.
        if (!loaded.Load(SerializationHelper::WidePath(path)) || loaded.Saved().size() != static_cast<size_t>(n))
            return 1;
        seconds = Now() - start;
    } else {
        std::map<std::string, PlainEntry> map;
        for (long i = 0; i < n; ++i) {
            PlainEntry e;
            e.Name = "Printer " + std::to_string(i);
            e.ID = Id(i);
            e.Type = kTypes[i % 4];
            e.NickName = "Press " + std::to_string(i);
            e.Platen = "Main";
            e.ConnectionType = "kEthernet";
            e.Connection = Address(i);
            e.LastAccessed = kWhen;
            map.emplace(e.ID, e);
        }
        baseline = RssKiB();
        const double start = Now();
        // Only kind 3 opens its streams in binary mode; the empty openmode adds no flag for text
        // and XML.
        const auto mode = kind == 3 ? std::ios::binary : std::ios::openmode();
        {
            // The inner block ends the archive before the stream. The XML archive writes its
            // closing tag when destroyed, and the file must be flushed and closed before it is
            // read back.
            std::ofstream out(path, std::ios::trunc | mode);
            if (kind == 1) {
                boost::archive::text_oarchive oa(out);
                oa << boost::serialization::make_nvp("Info", map);
            } else if (kind == 2) {
                boost::archive::xml_oarchive oa(out);
                // XML archives accept only named values, and the name given here must match the
                // one used for reading.
                oa << boost::serialization::make_nvp("Info", map);
            } else {
                boost::archive::binary_oarchive oa(out);
                oa << boost::serialization::make_nvp("Info", map);
            }
        }
        std::map<std::string, PlainEntry> loaded;
        {
            std::ifstream in(path, mode);
            if (kind == 1) {
                boost::archive::text_iarchive ia(in);
                ia >> boost::serialization::make_nvp("Info", loaded);
            } else if (kind == 2) {
                boost::archive::xml_iarchive ia(in);
                ia >> boost::serialization::make_nvp("Info", loaded);
            } else {
                boost::archive::binary_iarchive ia(in);
                ia >> boost::serialization::make_nvp("Info", loaded);
            }
        }
        if (loaded.size() != static_cast<size_t>(n))
            return 1;
        seconds = Now() - start;
    }
    // The file size is taken after the clock has stopped.
    return BenchPairs::Tell({seconds, double(baseline), double(boost::filesystem::file_size(path))}) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Five words after the program name mark a child run. This comes before the normal parsing,
    // which expects counts.
    if (argc == 6 && std::string(argv[1]) == "child")
        return Child(argv[2], std::atoi(argv[3]), std::atol(argv[4]), argv[5]);
    const BenchArgs args(argc, argv, kUsage, 2);
    const long n = args.Int(0, 10000, 1, 10000000);
    const int rounds = static_cast<int>(args.Int(1, 5, 5, 1000));
    // Each % becomes a random hex digit, so runs at the same time get separate directories.
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("bench-printer-store-%%%%%%");
    boost::filesystem::create_directories(dir);
    // The empty first name lets kinds 1 to 3 index the array directly.
    const char* names[] = {"", "text", "XML", "binary"};
    std::printf("%ld entries (seconds for a save and a load)\n", n);
    for (int kind : {1, 2, 3}) {
        const std::string k = std::to_string(kind), count = std::to_string(n);
        // Fresh for each kind, gaining one value per accepted pair, whereas the byte counts keep
        // just the last pair's.
        std::vector<double> storeAbove, plainAbove;
        double storeBytes = 0, plainBytes = 0;
        const std::string name = std::string(names[kind]) + " archive, store";
        const bool ok = BenchPairs::Run(
            name.c_str(), "plain archive", rounds,
            [&] { return BenchPairs::Self({"child", "store", k, count, (dir / "PrinterInfo").string()}); },
            [&] { return BenchPairs::Self({"child", "plain", k, count, (dir / "plain").string()}); },
            [&](const BenchPairs::Result& a, const BenchPairs::Result& b) {
                // Guards the indexing below.
                if (a.told.size() != 3 || b.told.size() != 3)
                    return false;
                // Brings the peak to KiB before subtracting: a 50 MiB peak over a 40960 KiB
                // baseline gives 10240.
                storeAbove.push_back(a.peakMiB * 1024 - a.told[1]);
                plainAbove.push_back(b.peakMiB * 1024 - b.told[1]);
                storeBytes = a.told[2];
                plainBytes = b.told[2];
                return true;
            });
        if (!ok)
            return 1;
        std::printf("  file %.0f bytes (plain %.0f); peak RSS above the start of the timed work: store %s KiB, "
                    "plain %s KiB\n",
                    storeBytes, plainBytes, BenchPairs::Spread(storeAbove, "%.0f / %.0f / %.0f").c_str(),
                    BenchPairs::Spread(plainAbove, "%.0f / %.0f / %.0f").c_str());
    }
    // With an error code, a failed removal neither throws nor changes the exit status.
    boost::system::error_code ec;
    boost::filesystem::remove_all(dir, ec);
    return 0;
}
