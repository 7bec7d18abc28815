// Log levels, field keys, records and the default fields.

#include "jobs/log_record.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <cstring>
#include <mutex>
#include <new>
#include <unistd.h>

#include "log_levels_table.h"

namespace Velbrook {

// A function-local static is built on the first call and shared by later ones, so the returned
// reference stays valid until static destruction.
const std::map<int, RegisteredString<char>>& VLFLevelNames() {
    static const std::map<int, RegisteredString<char>> names = [] {
        std::map<int, RegisteredString<char>> table;
        for (int level = 0; level < kLevelCount; ++level)
            table.emplace(level, RegisteredString<char>(kLevelNameTexts[level]));
        return table;
    }();
    return names;
}

// The reverse look-up: "VLF_LEVEL_ERROR" maps to 3, its index in the text array. The iteration
// order comes from PointerLess, so don't rely on it being the level order.
const std::map<RegisteredString<char>, int, RegisteredString<char>::PointerLess>&
VLFLevelConstants() {
    static const std::map<RegisteredString<char>, int, RegisteredString<char>::PointerLess>
        constants = [] {
            std::map<RegisteredString<char>, int, RegisteredString<char>::PointerLess> table;
            for (int level = 0; level < kLevelCount; ++level)
                table.emplace(RegisteredString<char>(kLevelConstantTexts[level]), level);
            return table;
        }();
    return constants;
}

// A level outside 0 to 7 gives "" and not null: 3 gives "ERROR", 8 and -1 give "".
const char* VLFLevelName(int level) {
    return level >= 0 && level < kLevelCount ? kLevelNameTexts[level] : "";
}

namespace VLFKey {
// A key held in a function-local static is constructed at its first call, so static initializers
// may use it whatever order they run in.
#define VLF_KEY(function, text)                                \
    const RegisteredString<char>& function() {                 \
        static const RegisteredString<char> key(text);         \
        return key;                                            \
    }
VLF_KEY(Level, "_Level")
VLF_KEY(Message, "_Message")
VLF_KEY(Format, "_Format")
VLF_KEY(Domain, "_Domain")
VLF_KEY(Time, "_Time")
VLF_KEY(PID, "_PID")
VLF_KEY(Host, "_Host")
VLF_KEY(GID, "_GID")
VLF_KEY(UID, "_UID")
VLF_KEY(Default, "_Default")
#undef VLF_KEY
} // namespace VLFKey

namespace {

// Registers the keys and builds the level tables before main runs.
struct StaticTables {
    // The results are dropped on purpose; the calls matter because each one constructs the static
    // inside the function.
    StaticTables() {
        VLFLevelNames();
        VLFLevelConstants();
        for (auto key : {VLFKey::Level, VLFKey::Message, VLFKey::Format, VLFKey::Domain,
                         VLFKey::Time, VLFKey::PID, VLFKey::Host, VLFKey::GID, VLFKey::UID,
                         VLFKey::Default})
            key();
    }
} s_staticTables;

// Old key names (without the underscore) to the keys.
const std::vector<std::pair<RegisteredString<char>, RegisteredString<char>>>& LegacyKeys() {
    // The old name is the key's text from its second character on, so "_Level" is paired with
    // "Level". This works only while each key starts with exactly one extra character.
    static const auto table = [] {
        std::vector<std::pair<RegisteredString<char>, RegisteredString<char>>> keys;
        for (auto key : {VLFKey::Domain, VLFKey::Format, VLFKey::GID, VLFKey::Host,
                         VLFKey::Level, VLFKey::Message, VLFKey::PID, VLFKey::Time,
                         VLFKey::UID, VLFKey::Default})
            keys.emplace_back(RegisteredString<char>(key().c_str() + 1), key());
        return keys;
    }();
    return table;
}

boost::upgrade_mutex s_defaultsMutex;
LogInfo::Map* s_defaults = nullptr;

} // namespace

// Copies the defaults first and then overwrites the level; in the other order the copy would bring
// the default level back.
LogInfo::Map::Map(int level) : Map(VLFDefaultFields()) {
    VLFSetLevel(*this, level);
}

void CVLFMessage::RenameLegacyFields() {
    for (const auto& legacy : LegacyKeys()) {
        auto found = find(legacy.first);
        if (found == end())
            continue;
        // The value is copied out before erase, which destroys the node that holds it. If the
        // record already has the new key, the value under the old name replaces it.
        LogInfo::Item item = found->second;
        erase(found);
        (*this)[legacy.second] = item;
    }
}

const LogInfo::Map& VLFDefaultFields() {
    // Just one thread at a time can hold the upgrade lock, so the null test and the build below
    // can't be done twice.
    boost::upgrade_lock<boost::upgrade_mutex> lock(s_defaultsMutex);
    if (!s_defaults) {
        boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(lock);
        auto* fields = new LogInfo::Map;
        (*fields)[VLFKey::Level()] = int64_t(VLF_LEVEL_DEBUG);
        (*fields)[VLFKey::PID()] = int64_t(getpid());
        // The zeroed buffer and the size less one keep the name terminated even if it is cut off.
        // When the call fails or gives an empty name, the host field is left out.
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0')
            (*fields)[VLFKey::Host()] = RegisteredString<char>(host);
        // Stored only once the map is complete. It isn't replaced or freed afterwards, so callers
        // may keep the reference.
        s_defaults = fields;
    }
    return *s_defaults;
}

// Constructs a map in raw memory, which must be large enough and aligned for one. A map already
// living there would not be destroyed; use VLFResetFields for that case.
void VLFInitFields(void* storage) {
    new (storage) LogInfo::Map(VLFDefaultFields());
}

void VLFResetFields(LogInfo::Map& fields) {
    const LogInfo::Map& defaults = VLFDefaultFields();
    if (&fields == &defaults)
        return;
    fields = defaults;
}

void VLFSetLevel(LogInfo::Map& fields, int level) {
    fields[VLFKey::Level()] = int64_t(level);
}

// A null name and an unknown field both give "". Otherwise the pointer leads into the item's
// cached text.
const char* VLFGetField(const LogInfo::Map& fields, const char* name) {
    if (!name)
        return "";
    return fields.GetString(RegisteredString<char>(name), nullptr);
}

// The index is a position in the map's iteration order, so adding or removing a field can shift
// it. An index out of range gives null, which lets a caller loop until the end.
const char* VLFGetFieldName(const LogInfo::Map& fields, int index) {
    if (index < 0 || size_t(index) >= fields.size())
        return nullptr;
    auto it = fields.begin();
    std::advance(it, index);
    return it->first.c_str();
}

} // namespace Velbrook
