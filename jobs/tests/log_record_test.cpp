// Log levels, field keys, default fields and the archived form of records.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include "core/archives.h"
#include <unistd.h>

#include "jobs/log_record.h"

// This file's own names: test files are compiled together in batches.
namespace log_record_test {

using namespace Velbrook;

namespace {

using RS = RegisteredString<char>;

// The position in the table is the numeric level, so one loop checks three views: index 3 must
// give "ERROR" by name, and the constants map must give 3 for "VLF_LEVEL_ERROR".
TEST(LogLevels, NamesAndConstants) {
    const char* names[] = {"EMERGENCY", "ALERT",  "CRITICAL",    "ERROR",
                           "WARNING",   "NOTICE", "INFORMATION", "DEBUG"};
    ASSERT_EQ(VLFLevelNames().size(), 8u);
    ASSERT_EQ(VLFLevelConstants().size(), 8u);
    for (int level = 0; level < 8; ++level) {
        EXPECT_STREQ(VLFLevelName(level), names[level]);
        EXPECT_EQ(VLFLevelNames().at(level), RS(names[level]));
        EXPECT_EQ(VLFLevelConstants().at(RS((std::string("VLF_LEVEL_") + names[level]).c_str())),
                  level);
    }
    // Levels outside 0 to 7 give an empty text on both sides; EXPECT_STREQ would tell a null
    // pointer apart from "".
    EXPECT_STREQ(VLFLevelName(8), "");
    EXPECT_STREQ(VLFLevelName(-1), "");
    EXPECT_EQ(VLF_LEVEL_ERROR, 3);
}

TEST(LogLevels, Keys) {
    EXPECT_STREQ(VLFKey::Level().c_str(), "_Level");
    EXPECT_STREQ(VLFKey::Message().c_str(), "_Message");
    EXPECT_STREQ(VLFKey::Format().c_str(), "_Format");
    EXPECT_STREQ(VLFKey::Domain().c_str(), "_Domain");
    EXPECT_STREQ(VLFKey::Time().c_str(), "_Time");
    EXPECT_STREQ(VLFKey::PID().c_str(), "_PID");
    EXPECT_STREQ(VLFKey::Host().c_str(), "_Host");
    EXPECT_STREQ(VLFKey::GID().c_str(), "_GID");
    EXPECT_STREQ(VLFKey::UID().c_str(), "_UID");
    EXPECT_STREQ(VLFKey::Default().c_str(), "_Default");
    // A second string registered with the same text yields the same Get() value, which is what
    // lets keys be matched by identity.
    EXPECT_EQ(VLFKey::Level().Get(), RS("_Level").Get());
}

TEST(LogRecords, DefaultFields) {
    const LogInfo::Map& defaults = VLFDefaultFields();
    // Repeated calls return the same map, so a reference to it can be held.
    EXPECT_EQ(&defaults, &VLFDefaultFields());
    EXPECT_STREQ(defaults.GetString(VLFKey::Level(), nullptr), "7");
    EXPECT_EQ(std::string(defaults.GetString(VLFKey::PID(), nullptr)), std::to_string(getpid()));
    // The zero fill and the size less one keep the name terminated even if gethostname cuts it
    // short, which POSIX allows it to do without a terminator.
    char host[256] = {};
    // The host field is present only when a host name could be read: level, PID and host make
    // three fields, otherwise two.
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
        EXPECT_STREQ(defaults.GetString(VLFKey::Host(), nullptr), host);
        EXPECT_EQ(defaults.size(), 3u);
    } else {
        EXPECT_EQ(defaults.size(), 2u);
    }
}

TEST(LogRecords, LevelConstructor) {
    // Constructing from a level takes over the defaults and replaces only the level: "7" becomes
    // "4" while the field count and the PID stay the same.
    LogInfo::Map fields(VLF_LEVEL_WARNING);
    EXPECT_STREQ(fields.GetString(VLFKey::Level(), nullptr), "4");
    EXPECT_EQ(fields.size(), VLFDefaultFields().size());
    EXPECT_STREQ(fields.GetString(VLFKey::PID(), nullptr),
                 VLFDefaultFields().GetString(VLFKey::PID(), nullptr));
}

TEST(LogRecords, ResetAndInit) {
    LogInfo::Map fields;
    fields[RS("other")] = "x";
    VLFSetLevel(fields, 2);
    // A reset drops foreign fields as well as restoring the defaults: "other" goes, and level 2
    // returns to 7.
    VLFResetFields(fields);
    EXPECT_EQ(fields.size(), VLFDefaultFields().size());
    EXPECT_FALSE(fields.Has(RS("other")));
    EXPECT_STREQ(fields.GetString(VLFKey::Level(), nullptr), "7");

    // Here the target of the reset is the defaults map itself. Clearing the target before copying
    // from the source would leave it empty, so the size must survive.
    const size_t before = VLFDefaultFields().size();
    VLFResetFields(const_cast<LogInfo::Map&>(VLFDefaultFields()));
    EXPECT_EQ(VLFDefaultFields().size(), before);

    // VLFInitFields builds a map in raw memory that holds no object yet, hence the alignment and
    // the exact size.
    alignas(LogInfo::Map) unsigned char storage[sizeof(LogInfo::Map)];
    VLFInitFields(storage);
    auto* made = reinterpret_cast<LogInfo::Map*>(storage);
    EXPECT_EQ(made->size(), VLFDefaultFields().size());
    // Storage on the stack is not released by delete, so the destructor must be called by hand to
    // free what the map holds.
    made->~Map();
}

TEST(LogRecords, FieldHelpers) {
    LogInfo::Map fields;
    VLFSetLevel(fields, 5);
    fields[VLFKey::Message()].SetString("text");
    EXPECT_STREQ(VLFGetField(fields, "_Level"), "5");
    EXPECT_STREQ(VLFGetField(fields, "_Message"), "text");
    // An absent field reads as "" and the lookup does not insert it, so the size stays 2 below.
    EXPECT_STREQ(VLFGetField(fields, "absent"), "");
    EXPECT_FALSE(fields.Has(RS("absent")));
    ASSERT_EQ(fields.size(), 2u);
    // A set is used because the order in which indexes return the names is not part of the
    // contract.
    std::set<std::string> names;
    for (int i = 0; i < 2; ++i)
        names.insert(VLFGetFieldName(fields, i));
    EXPECT_EQ(names, (std::set<std::string>{"_Level", "_Message"}));
    // An index past the end or below zero gives null, unlike the empty text given for an absent
    // field.
    EXPECT_EQ(VLFGetFieldName(fields, 2), nullptr);
    EXPECT_EQ(VLFGetFieldName(fields, -1), nullptr);
}

// Four fields go in and three come out: "Message" moves to "_Message", "Level" overwrites the
// "_Level" already there (2 wins over 6), and "keep" is left alone.
TEST(LogRecords, LegacyNamesAreRenamed) {
    CVLFMessage message;
    message[RS("Message")].SetString("old text");
    message[RS("Level")] = int64_t(2);
    message[VLFKey::Level()] = int64_t(6);   // replaced by the old field
    message[RS("keep")] = "k";
    message.RenameLegacyFields();
    EXPECT_STREQ(message.GetString(VLFKey::Message(), nullptr), "old text");
    EXPECT_STREQ(message.GetString(VLFKey::Level(), nullptr), "2");
    EXPECT_FALSE(message.Has(RS("Message")));
    EXPECT_FALSE(message.Has(RS("Level")));
    EXPECT_TRUE(message.Has(RS("keep")));
    EXPECT_EQ(message.size(), 3u);
}

} // namespace

namespace {

template <class T>
std::string SaveXmlText(const T& object) {
    // The archive writes its closing tag in its destructor, so the inner block must end before the
    // text is taken; otherwise the XML would be incomplete.
    std::ostringstream os;
    {
        boost::archive::xml_oarchive ar(os);
        ar << boost::serialization::make_nvp("record", object);
    }
    return os.str();
}

// Uses the same element name as SaveXmlText and reads through the project's own input archive.
// Nothing is caught here, so an archive exception reaches the calling test.
template <class T>
void LoadXmlText(const std::string& text, T& object) {
    std::istringstream is(text);
    SerializationHelper::XmlIArchive ar(is);
    ar >> boost::serialization::make_nvp("record", object);
}

TEST(LogRecords, ArchivedRecordRoundTrip) {
    CVLFMessage message;
    message[VLFKey::Message()].SetString("saved");
    message[VLFKey::Level()] = int64_t(4);
    message[VLFKey::Time()].SetTimeNow();
    const std::string text = SaveXmlText(message);
    // Only the start of each tag is matched, since attributes may follow the name.
    EXPECT_NE(text.find("<Attributes"), std::string::npos);
    EXPECT_NE(text.find("<map"), std::string::npos);
    CVLFMessage loaded;
    LoadXmlText(text, loaded);
    EXPECT_EQ(loaded.size(), 3u);
    EXPECT_STREQ(loaded.GetString(VLFKey::Message(), nullptr), "saved");
    EXPECT_STREQ(loaded.GetString(VLFKey::Level(), nullptr), "4");
    EXPECT_STREQ(loaded.GetString(VLFKey::Time(), nullptr),
                 message.GetString(VLFKey::Time(), nullptr));
}

// Nothing here calls RenameLegacyFields, so the new names can only come from the load itself.
// Saving leaves the old names in the text.
TEST(LogRecords, ArchivedLegacyRecordIsRenamed) {
    // A record written before the fields had their underscore.
    CVLFMessage old;
    old[RS("Message")].SetString("old text");
    old[RS("Level")] = int64_t(2);
    old[RS("Domain")] = RS("printing");
    std::string text = SaveXmlText(old);
    CVLFMessage loaded;
    LoadXmlText(text, loaded);
    EXPECT_STREQ(loaded.GetString(VLFKey::Message(), nullptr), "old text");
    EXPECT_STREQ(loaded.GetString(VLFKey::Level(), nullptr), "2");
    EXPECT_STREQ(loaded.GetString(VLFKey::Domain(), nullptr), "printing");
    EXPECT_FALSE(loaded.Has(RS("Message")));
    EXPECT_FALSE(loaded.Has(RS("Level")));
    EXPECT_FALSE(loaded.Has(RS("Domain")));
    EXPECT_EQ(loaded.size(), 3u);
}

} // namespace

} // namespace log_record_test
