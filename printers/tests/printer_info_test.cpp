// The printer entry: construction, accessors, the rules between two
// entries, the model fields and the identity upgrade.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "printers/printer_info.h"

namespace Velbrook {
namespace Printer {
namespace printer_info_test {

// A back-end with nothing overridden and the fourth base argument fixed, so each test passes just
// the values that an entry copies or derives from it.
class TestBackEnd : public Zentro::ZentroPrinter {
public:
    TestBackEnd(std::string id, std::string name, std::string type, int32_t connection, std::string address)
        : ZentroPrinter(std::move(id), std::move(name), std::move(type), 0x10000, connection, std::move(address))
    {
    }
};

TEST(PrinterInfo, BuiltFromBackEnd)
{
    Info e(std::make_shared<TestBackEnd>("MAC:00:11", "Shop floor", "KT40", kEthernet, "10.0.0.5"));
    EXPECT_EQ(e.GetID(), "MAC:00:11");
    EXPECT_EQ(e.GetName(), "Shop floor");
    EXPECT_EQ(e.GetNickName(), "Shop floor");
    EXPECT_EQ(e.GetConnectionType(), kEthernet);
    EXPECT_EQ(e.GetConnection(), "10.0.0.5");
    EXPECT_EQ(e.GetTypeName(), "KT40");
    // A non-empty type handed over by a back-end counts as reported by the hardware. The same type
    // given straight to an InfoBase does not, as ApplyUserEdits checks below.
    EXPECT_TRUE(e.IsTypeFromHardware());
    EXPECT_EQ(e.GetModelKey(), "KT40");
    EXPECT_EQ(e.GetType(), "Zentro");
    EXPECT_EQ(e.GetPlaten(), "Main");
    EXPECT_TRUE(e.IsEnabled());
    EXPECT_FALSE(e.IsPresent());
    // Instance numbers are compared by order and not by value, because entries made earlier in the
    // process may already have taken some.
    EXPECT_GT(e.GetInstance(), 0);

    // With no name the ID stands in for both name and nickname, and an empty type is not counted
    // as coming from the hardware.
    Info unnamed(std::make_shared<TestBackEnd>("USB:x@1", "", "", USB, "/dev/usb/lp0"));
    EXPECT_EQ(unnamed.GetName(), "USB:x@1");
    EXPECT_EQ(unnamed.GetNickName(), "USB:x@1");
    EXPECT_FALSE(unnamed.IsTypeFromHardware());
    EXPECT_GT(unnamed.GetInstance(), e.GetInstance());

    Info nothing;
    EXPECT_EQ(nothing.GetName(), "invalid");
    EXPECT_EQ(nothing.GetConnectionType(), Invalid);
}

TEST(PrinterInfo, ConnectionTypeTexts)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Names match by exact case and whole text, so "usb" and "1x" fail. A number passes only
    // within the known range: "2" gives kEthernet, while "4" is one too far, which agrees with
    // ConnectionTypeText(4) returning null. "99999999999999" does not fit an int32_t and must be
    // refused, not wrapped. "Invalid" parses successfully, so a true result does not mean a usable
    // connection.
    const Case cases[] = {{"File", true, File},   {"USB", true, USB},       {"kEthernet", true, kEthernet},
                          {"Invalid", true, Invalid}, {"2", true, kEthernet}, {"4", false, 0},
                          {"-1", false, 0},       {"usb", false, 0},        {"", false, 0},
                          {"1x", false, 0},       {"99999999999999", false, 0}};
    for (const Case& c : cases) {
        // The odd start value exposes a parse that returns true without writing its result. What v
        // holds after a failed parse is left unchecked.
        int32_t v = -7;
        EXPECT_EQ(ParseConnectionType(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(ConnectionTypeText(4), nullptr);
}

TEST(PrinterInfo, SetTypeOnlyWhileEmptyOrUsb)
{
    // A network entry that already has a type refuses a new one, and the refusal must leave both
    // the type name and the model key as they were.
    InfoBase net("n", "MAC:1", "KT40", kEthernet, -1);
    EXPECT_FALSE(net.SetType("KT20", true));
    EXPECT_EQ(net.GetTypeName(), "KT40");
    EXPECT_EQ(net.GetModelKey(), "KT40");
    InfoBase usb("u", "USB:u@1", "KT40", USB, -1);
    EXPECT_TRUE(usb.SetType("Zu 7400", true));
    EXPECT_EQ(usb.GetModelKey(), "Z7400");
    EXPECT_EQ(usb.GetPrinterType(), "KVX");
    // An empty type may be filled on a network entry too; the connection kind matters only once a
    // type is set.
    InfoBase empty("e", "MAC:2", "", kEthernet, -1);
    EXPECT_TRUE(empty.SetType("KT20", false));
    EXPECT_EQ(empty.GetModelKey(), "KT20");
}

// Deriving the model fields fills an empty platen with the model's default
// and keeps a platen the user chose.
TEST(PrinterInfo, NewTypeKeepsAChosenPlaten)
{
    // The default is read from a freshly built KT20 entry, so the test follows the model data. It
    // must not be empty, or the second case below could pass without any platen being filled in.
    const std::string kt20Default = InfoBase("d", "USB:d@1", "KT20", USB, -1).GetPlaten();
    ASSERT_FALSE(kt20Default.empty());
    struct Case { const char* chosen; std::string expected; };
    for (const Case& c : {Case{"Youth", "Youth"}, Case{"", kt20Default}}) {
        InfoBase usb("u", "USB:u@1", "KT40", USB, -1);
        // Construction as KT40 has already filled a platen, so the empty case has to clear it
        // here; only an empty platen is open to the KT20 default.
        usb.SetPlaten(c.chosen);
        ASSERT_TRUE(usb.SetType("KT20", true));
        EXPECT_EQ(usb.GetModelKey(), "KT20");
        EXPECT_EQ(usb.GetPlaten(), c.expected) << c.chosen;
        // Deriving again for an unchanged type must alter nothing, whether the platen was chosen
        // or filled in.
        usb.UpdateModelFields();
        EXPECT_EQ(usb.GetPlaten(), c.expected) << c.chosen;
    }
}

TEST(PrinterInfo, AssignmentKeepsSortIndexAndPresence)
{
    // The last constructor argument is the sort index. The target with index 0 keeps it although
    // the source has 1, while the default-built one below has no index yet and takes the 1.
    InfoBase src("Zu 7400 file", "Zu 7400 file", "Zu 7400", File, 1);
    InfoBase dst("x", "x", "", File, 0);
    dst = src;
    EXPECT_EQ(dst.GetSortIndex(), 0);
    EXPECT_TRUE(dst.IsPresent());   // a file printer is always present
    InfoBase fresh;
    fresh = src;
    EXPECT_EQ(fresh.GetSortIndex(), 1);
    InfoBase net("n", "MAC:1", "KT40", kEthernet, -1);
    // The entry was present only because it was a file printer. Turned into a network entry, it is
    // absent until SetPresent says otherwise.
    fresh = net;
    EXPECT_FALSE(fresh.IsPresent());
    EXPECT_TRUE(fresh == net);
    fresh.SetPresent(true);
    EXPECT_TRUE(fresh == net);   // presence takes no part
    EXPECT_FALSE(fresh.GetLastAccessed().is_not_a_date_time());
    fresh.SetPlaten("Youth");
    EXPECT_FALSE(fresh == net);
}

TEST(PrinterInfo, UpdateFromKeepsUserNickName)
{
    // A nickname becomes the user's own by passing through ApplyUserEdits, and that mark is what
    // protects it from UpdateFrom. The plain entry lacks the mark, so its nickname follows the
    // newer view. ID and name are replaced even on the marked entry.
    Info typed(InfoBase("KT40-A", "MAC:1", "KT40", kEthernet, -1));
    InfoBase edit(typed);
    edit.SetNickName("Left press");
    typed.ApplyUserEdits(edit);
    EXPECT_TRUE(typed.IsNickNameFromUser());

    Info plain(InfoBase("KT40-A", "MAC:2", "KT40", kEthernet, -1));
    InfoBase newer("KT40-B", "MAC:9", "KT40e", kEthernet, -1);
    newer.SetNickName("KT40-B");
    typed.UpdateFrom(newer);
    plain.UpdateFrom(newer);
    EXPECT_EQ(typed.GetNickName(), "Left press");
    EXPECT_EQ(typed.GetName(), "KT40-B");
    EXPECT_EQ(typed.GetID(), "MAC:9");
    EXPECT_EQ(plain.GetNickName(), "KT40-B");
    // UpdateFrom replaces the type of a network entry, which SetType would refuse. The model key
    // is derived from the new type, and KT40e maps to KT40 as well.
    EXPECT_EQ(plain.GetTypeName(), "KT40e");
    EXPECT_EQ(plain.GetModelKey(), "KT40");
}

TEST(PrinterInfo, ApplyUserEdits)
{
    Info e(InfoBase("P", "MAC:1", "KT40", kEthernet, -1));
    InfoBase edit(e);
    edit.SetNickName("Mine");
    edit.SetPlaten("Youth");
    edit.SetEnabled(false);
    e.ApplyUserEdits(edit);
    EXPECT_EQ(e.GetNickName(), "Mine");
    EXPECT_TRUE(e.IsNickNameFromUser());
    EXPECT_EQ(e.GetPlaten(), "Youth");
    EXPECT_FALSE(e.IsEnabled());
    EXPECT_TRUE(e.IsTypeFromHardware() == false);
}

// A type the operator chose stays until the hardware reports one; the
// choice brings the supported flag and the model fields. A nickname set by
// SetNickName is not the operator's.
TEST(PrinterInfo, AChosenTypeStaysUntilTheHardwareReportsOne)
{
    struct Case {
        const char* what;
        std::string type;            // the entry's
        bool fromHardware;
        std::string reported;        // what a newer view reports
        bool reportedFromHardware;
        std::string expected;
        bool expectedFromHardware;
        bool expectedSupported;
    };
    // In the third row the reported type equals the chosen one, so it merely echoes the choice and
    // must not turn it into a hardware type. In the fourth row the old type came from the
    // hardware, so it is dropped when the hardware stops reporting it; a chosen type, as in the
    // first row, survives the same report.
    const Case cases[] = {
        {"chosen, the hardware reports none", "KT20", false, "", false, "KT20", false, true},
        {"chosen, the hardware reports one", "KT20", false, "KT40", true, "KT40", true, true},
        {"chosen, a back-end made from the entry reports it", "KT20", false, "KT20", true, "KT20", false, true},
        {"from the hardware, which now reports none", "KT40", true, "", false, "", false, true},
        {"none, the hardware reports one", "", false, "KT40", true, "KT40", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Info entry(InfoBase("Bare", "USB:Bare@1", "", USB, -1));
        InfoBase edit(entry);
        edit.SetType(c.type, c.fromHardware);
        edit.SetSupported(true);
        // The starting type enters by the route that matches its origin: a hardware type through
        // an update, a chosen one through the user's edits. ApplyUserEdits must therefore carry
        // the type and supported flag along with the nickname and platen.
        if (c.fromHardware)
            entry.UpdateFrom(edit);
        else
            entry.ApplyUserEdits(edit);
        EXPECT_EQ(entry.GetTypeName(), c.type);
        if (!c.type.empty()) {
            EXPECT_TRUE(entry.IsSupported());
        }
        // The model key is empty exactly when the type is, so no key of an earlier type may
        // linger.
        EXPECT_EQ(entry.GetModelKey().empty(), c.type.empty());
        InfoBase newer("Bare", "USB:Bare@1", "", USB, -1);
        newer.SetType(c.reported, c.reportedFromHardware);
        newer.SetSupported(true);   // a USB printer that reports no type is supported
        entry.UpdateFrom(newer);
        EXPECT_EQ(entry.GetTypeName(), c.expected);
        EXPECT_EQ(entry.IsTypeFromHardware(), c.expectedFromHardware);
        EXPECT_EQ(entry.IsSupported(), c.expectedSupported);
        EXPECT_EQ(entry.GetModelKey().empty(), c.expected.empty());
    }
    InfoBase named("P", "MAC:1", "KT40", kEthernet, -1);
    named.SetNickName("Set by the program");
    EXPECT_FALSE(named.IsNickNameFromUser());
}

TEST(PrinterInfo, TypeFoundByNamePattern)
{
    // A matched pattern replaces the reported text with the table's own type name, and the model
    // key and default platen are then derived from that name.
    InfoBase net("x", "MAC:1", "HALVERN ZU-7600 v2", kEthernet, -1);
    EXPECT_EQ(net.GetTypeName(), "Zu 7600");
    EXPECT_EQ(net.GetModelKey(), "KT40");
    EXPECT_EQ(net.GetPlaten(), "Main");
    // File printers are never matched by pattern; unknown types stay.
    InfoBase file("x", "x", "HALVERN ZU-7600 v2", File, -1);
    EXPECT_EQ(file.GetTypeName(), "HALVERN ZU-7600 v2");
    EXPECT_TRUE(file.GetModelKey().empty());
    InfoBase unknown("x", "MAC:2", "Laser 9", kEthernet, -1);
    EXPECT_TRUE(unknown.GetModelKey().empty());
    EXPECT_TRUE(unknown.GetPlaten().empty());
}

TEST(PrinterInfo, ModelInfoFromTheSetTable)
{
    // The entry is built before the tables are swapped, which shows that GetModelInfo looks the
    // model up at each call and keeps no earlier result.
    Info e(InfoBase("x", "MAC:1", "KT20e", kEthernet, -1));
    Info::SetModels(ModelTable());
    EXPECT_EQ(e.GetModelInfo(), nullptr);
    // The table is static and shared by all entries, so the built-in one has to be back in place
    // before other tests run.
    Info::SetModels(BuiltInModels());
    auto m = e.GetModelInfo();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetDisplayName(), "Stellan KT20e Printer");
}

TEST(PrinterInfo, UpgradeId)
{
    struct Case {
        int32_t type;
        const char* name;
        const char* id;
        const char* connection;
        const char* expected;
    };
    // A USB ID is rebuilt when it is empty or starts with a backslash. The serial is the part of
    // the connection after the second '#', up to the next '#', '{' or the end: "a#b#c" gives "c",
    // hence USB:KT40@c. Without such a part the old ID stays. Network IDs gain "MAC:" unless they
    // already carry it or "IP_SN:", so an empty one becomes a bare "MAC:". File IDs are left
    // alone.
    const Case cases[] = {
        {USB, "KT40", "\\\\?\\usb#vid_1234&pid_5678#A1B2{28d78fad}", "\\\\?\\usb#vid_1234&pid_5678#A1B2{28d78fad}",
         "USB:KT40@A1B2"},
        {USB, "KT40", "\\\\?\\usb#x#A1B2#{28d}", "\\\\?\\usb#x#A1B2#{28d}", "USB:KT40@A1B2"},
        {USB, "KT40", "\\old", "no hashes", "\\old"},
        {USB, "KT40", "USB_SN:77", "a#b#c{", "USB_SN:77"},
        {USB, "KT40", "", "a#b#c", "USB:KT40@c"},
        {USB, "KT40", "USB:KT40@A", "a#b#c{", "USB:KT40@A"},
        {kEthernet, "n", "00:11:22", "10.0.0.1", "MAC:00:11:22"},
        {kEthernet, "n", "MAC:00:11", "10.0.0.1", "MAC:00:11"},
        {kEthernet, "n", "IP_SN:5", "10.0.0.1", "IP_SN:5"},
        {kEthernet, "n", "", "10.0.0.1", "MAC:"},
        {File, "f", "", "", ""},
    };
    for (const Case& c : cases) {
        InfoBase e(c.name, c.id, "", c.type, -1);
        // The connection must be set first, because UpgradeID takes the serial from it and not
        // from the old ID.
        e.SetConnection(c.type, c.connection);
        e.UpgradeID();
        EXPECT_EQ(e.GetIDText(), c.expected) << c.id;
    }
}

// Readers and writers of two entries at once, in both directions, and the
// first model-field derivation on several threads.
TEST(PrinterInfo, ConcurrentAccessAndUpdates)
{
    Info a(InfoBase("A", "MAC:1", "KT40", kEthernet, -1));
    Info b(InfoBase("B", "MAC:2", "Zu7200", kEthernet, -1));
    std::vector<std::thread> threads;
    // Two threads update a from b and two update b from a, so locking each entry in call order
    // could deadlock. That would show as a hang, not as a failed check. The index is captured by
    // value because the loop goes on changing it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (t % 2)
                    a.UpdateFrom(b);
                else
                    b.UpdateFrom(a);
                (void)a.GetNickName();
                b.SetPresent(i % 2 == 0);
                (void)(a == b);
                // This entry is local to the thread, but its type needs the name pattern search,
                // so whatever that search shares is used by several threads at once.
                InfoBase fresh("n", "MAC:x", "ZU 7400 test", kEthernet, -1);
                (void)fresh.GetModelKey();
                a.SetPlaten("Main");
            }
        });
    // Joining comes before the last read and before a and b are destroyed, since the threads hold
    // references to both.
    for (auto& t : threads)
        t.join();
    // Which name wins depends on timing, so only a non-empty result can be expected.
    EXPECT_FALSE(a.GetName().empty());
}

} // namespace printer_info_test
} // namespace Printer
} // namespace Velbrook
