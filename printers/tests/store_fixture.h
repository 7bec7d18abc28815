/*
 * Writes printer lists as the text of a Boost XML archive for a chosen entry version, and gives
 * each test an empty folder and an empty saver. The text is assembled by hand, so it can take the
 * shape of versions other than the current one; a test puts it on disk with the fixture's file
 * helper and lets the store read it. The saver and its hook are reached through static calls and
 * outlive a test, so they are reset both before and after each one. Helpers that touch the saved
 * list take its lock themselves: a test must not hold that lock when calling them.
 */
#pragma once
// A fresh printer store in a temporary settings folder, and store files of
// any entry version written by hand in the archive form the store reads.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "printers/printer_store.h"

namespace Velbrook {
namespace Printer {

// One entry as an older program wrote it.
struct OldEntry {
    // Only the name is required. The connection type is the text that goes into the archive, not
    // an enum value.
    OldEntry(std::string name_, std::string id_ = "", std::string type_ = "", std::string connectionType_ = "kEthernet",
             std::string connection_ = "", bool present_ = false, std::string lastAccessed_ = "")
        : name(std::move(name_)), id(std::move(id_)), type(std::move(type_)),
          connectionType(std::move(connectionType_)), connection(std::move(connection_)), present(present_),
          lastAccessed(std::move(lastAccessed_))
    {
    }
    std::string name;
    std::string id;
    std::string type;
    std::string connectionType;
    std::string connection;
    bool present;
    std::string lastAccessed;   // ISO "YYYYMMDDTHHMMSS"; empty: not-a-date-time
};

// The XML archive of a store (class version `storeVersion`) whose entries
// have class version `version`, with the fields that version holds.
inline std::string StoreXml(unsigned version, const std::vector<std::pair<std::string, OldEntry>>& entries,
                            unsigned storeVersion = 1)
{
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
         "<!DOCTYPE boost_serialization>\n"
         "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
         "<PrinterInfo class_id=\"0\" tracking_level=\"0\" version=\""
      << storeVersion
      << "\">\n"
         "\t<Info class_id=\"1\" tracking_level=\"0\" version=\"0\">\n"
         "\t\t<count>"
      << entries.size()
      << "</count>\n"
         "\t\t<item_version>0</item_version>\n";
    bool first = true;
    // Class ids 0 to 3 go to the fixed outer elements, so the first free one is 4. The date types
    // take 4 and 5 with the first entry of a version 7 store, and the duration takes 6 at the
    // first entry that has a time, which may be a later one.
    int nextClass = 4;
    bool dateSeen = false, durationSeen = false;
    for (const auto& item : entries) {
        const OldEntry& e = item.second;
        // Boost describes a class only where it first occurs in an archive; later elements of the
        // same class are bare. The flags here and below keep to that.
        x << (first ? "\t\t<item class_id=\"2\" tracking_level=\"0\" version=\"0\">\n" : "\t\t<item>\n");
        // The key goes in unescaped, unlike the field values, so it must contain no ampersand or
        // less-than sign.
        x << "\t\t\t<first>" << item.first << "</first>\n";
        if (first)
            x << "\t\t\t<second class_id=\"3\" tracking_level=\"0\" version=\"" << version << "\">\n";
        else
            x << "\t\t\t<second>\n";
        first = false;
        // Escapes character by character, so the ampersand of an inserted entity is not escaped
        // again. A greater-than sign may stand as it is in element text.
        auto field = [&](const char* name, const std::string& value) {
            std::string escaped;
            for (char ch : value)
                escaped += ch == '&' ? std::string("&amp;") : ch == '<' ? std::string("&lt;") : std::string(1, ch);
            x << "\t\t\t\t<" << name << ">" << escaped << "</" << name << ">\n";
        };
        // The archive is read in sequence, so the fields of later versions sit between the old
        // ones, not at the end. Version 0 has just Name, Enabled, NickName and Platen; version 3
        // adds Type, ConnectionType, Connection and InkSet.
        field("Name", e.name);
        if (version >= 5)
            field("ID", e.id);
        if (version >= 1)
            field("Type", e.type);
        if (version >= 4)
            field("TypeIsFromHardware", "1");
        field("Enabled", "1");
        field("NickName", e.name);
        if (version >= 6)
            field("NickNameFromUser", "0");
        field("Platen", "");
        if (version >= 2) {
            field("ConnectionType", e.connectionType);
            field("Connection", e.connection);
        }
        if (version >= 3)
            field("InkSet", "");
        if (version >= 7) {
            field("Present", e.present ? "1" : "0");
            // A time that is not a date-time has only the date element, holding that word; the
            // duration element is left out altogether.
            const bool special = e.lastAccessed.empty();
            if (!dateSeen) {
                x << "\t\t\t\t<LastAccessed class_id=\"" << nextClass << "\" tracking_level=\"0\" version=\"0\">\n";
                x << "\t\t\t\t\t<ptime_date class_id=\"" << nextClass + 1 << "\" tracking_level=\"0\" version=\"0\">\n";
                nextClass += 2;
                dateSeen = true;
            } else {
                x << "\t\t\t\t<LastAccessed>\n\t\t\t\t\t<ptime_date>\n";
            }
            x << "\t\t\t\t\t\t<date>" << (special ? "not-a-date-time" : e.lastAccessed.substr(0, 8))
              << "</date>\n\t\t\t\t\t</ptime_date>\n";
            if (!special) {
                // Cuts by position: "20240305T121314" gives the date 20240305 above and 12, 13 and
                // 14 here. A non-empty text that ends before the seconds makes substr or stoi
                // throw.
                const int h = std::stoi(e.lastAccessed.substr(9, 2)), m = std::stoi(e.lastAccessed.substr(11, 2)),
                          s = std::stoi(e.lastAccessed.substr(13, 2));
                if (!durationSeen) {
                    x << "\t\t\t\t\t<ptime_time_duration class_id=\"" << nextClass++
                      << "\" tracking_level=\"0\" version=\"1\">\n";
                    durationSeen = true;
                } else {
                    x << "\t\t\t\t\t<ptime_time_duration>\n";
                }
                x << "\t\t\t\t\t\t<is_special>0</is_special>\n"
                  << "\t\t\t\t\t\t<time_duration_hours>" << h << "</time_duration_hours>\n"
                  << "\t\t\t\t\t\t<time_duration_minutes>" << m << "</time_duration_minutes>\n"
                  << "\t\t\t\t\t\t<time_duration_seconds>" << s << "</time_duration_seconds>\n"
                  << "\t\t\t\t\t\t<time_duration_fractional_seconds>0</time_duration_fractional_seconds>\n"
                  << "\t\t\t\t\t</ptime_time_duration>\n";
            }
            x << "\t\t\t\t</LastAccessed>\n";
        }
        x << "\t\t\t</second>\n\t\t</item>\n";
    }
    x << "\t</Info>\n</PrinterInfo>\n</boost_serialization>\n\n";
    return x.str();
}

// A store of three network printers whose hand-written hours give two of
// them a last-access time beyond the years the date-time library can
// write: "MAC:L" 9999-12-31 plus 100 million hours (about 11,400 years),
// "MAC:E" 1400-01-01 minus as many; "MAC:F" has 2024-03-05 12:13:14.
inline std::string StoreXmlWithFarTimes()
{
    // The hours 10, 11 and 12 differ on purpose: the replacements below find their entry by its
    // hour, and the third entry matches neither.
    const OldEntry late("Late", "MAC:L", "KT40", "kEthernet", "10.0.0.1", true, "99991231T100000");
    const OldEntry early("Early", "MAC:E", "KT40", "kEthernet", "10.0.0.2", false, "14000101T110000");
    const OldEntry fine("Fine", "MAC:F", "KT40", "kEthernet", "10.0.0.3", true, "20240305T121314");
    // Version 7 is the lowest that writes a last-access time.
    std::string xml = StoreXml(7, {{"MAC:L", late}, {"MAC:E", early}, {"MAC:F", fine}});
    // The large hours are put in afterwards because the ISO text has room for two digits only,
    // with no sign.
    for (const auto& change : {std::make_pair(std::string("<time_duration_hours>10<"),
                                              std::string("<time_duration_hours>100000000<")),
                               std::make_pair(std::string("<time_duration_hours>11<"),
                                              std::string("<time_duration_hours>-100000000<"))}) {
        const std::size_t at = xml.find(change.first);
        if (at != std::string::npos)
            xml.replace(at, change.first.size(), change.second);
    }
    return xml;
}

// A derived fixture with its own SetUp or TearDown must call these too, or state leaks from one
// test into the next.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each percent sign becomes a random hex digit, which keeps test programs running side by
        // side out of each other's folders.
        dir_ = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("printers-store-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(dir_);
        ResetStore();
    }
    void TearDown() override
    {
        // Also drops a hook that may still point to a list local to the test body, which is gone
        // by now.
        ResetStore();
        // With an error code, remove_all does not throw when something cannot be deleted.
        boost::system::error_code ec;
        boost::filesystem::remove_all(dir_, ec);
    }
    static void ResetStore()
    {
        Info::Saver::SetHook(Info::Saver::Hook());
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        Info::Saver::Get().Reset();
    }
    // Hands SaveList a live list.
    static void SetLive(const InfoMap* live)
    {
        // Changes a copy of the current hook, so its other members stay as they were.
        Info::Saver::Hook hook = Info::Saver::GetHook();
        // Captures the pointer, not the list: the list must live until the hook is replaced or no
        // longer called.
        hook.LiveList = [live] { return live; };
        Info::Saver::SetHook(hook);
    }
    static std::vector<std::string> Keys()
    {
        // A shared lock is enough for reading; the keys are copied, so the result stays valid
        // after it is released.
        std::shared_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        std::vector<std::string> keys;
        for (const auto& e : Info::Saver::Get().Saved())
            keys.push_back(e.first);
        return keys;
    }
    // Saved entries of every kind and with every field set.
    static void FillSaved()
    {
        // Exclusive, because the reference below is to the saver's own list and the entries go
        // straight into it.
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        auto& saved = Info::Saver::Get().Saved();
        // The name holds characters that are special in XML, so a round trip also tests the
        // escaping.
        InfoBase net("Press <1> & \"2\"", "MAC:00:11", "KT40", kEthernet, -1);
        net.SetConnection(kEthernet, "10.0.0.7");
        net.SetPlaten("Youth");
        net.SetPresent(true);
        InfoBase usb("USB KT20", "USB:KT20@A1", "KT20e", USB, -1);
        usb.SetConnection(USB, "/dev/usb/lp0");
        usb.SetNickName("Left");
        InfoBase file("Zu 7400 file", "Zu 7400 file", "Zu 7400", File, -1);
        file.SetEnabled(false);
        saved.emplace(net.GetIDText(), net);
        saved.emplace(usb.GetIDText(), usb);
        saved.emplace(file.GetIDText(), file);
    }
    static std::string Read(const boost::filesystem::path& p)
    {
        // Binary, so that the bytes come back unchanged. A file that cannot be opened gives an
        // empty string, just as an empty file does.
        std::ifstream in(p.string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const boost::filesystem::path& p, const std::string& text)
    {
        // Replaces what the file held. The folder must exist already; the text is flushed when the
        // stream closes on return.
        std::ofstream out(p.string(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    boost::filesystem::path dir_;
};

} // namespace Printer
} // namespace Velbrook
