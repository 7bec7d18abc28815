#pragma once
// Log levels and records.
//
// A log record (CVLFMessage) is a map of typed fields keyed by registered
// strings. Every record starts from the process-wide default fields
// ("_Level" 7, "_PID" and "_Host"); the log client stamps "_Time" and
// "_Domain" when it dispatches the record.

#include <map>
#include <utility>

#include "core/registered_string.h"
#include "jobs/loginfo.h"

namespace Velbrook {

// Levels: 0 is the most severe.
enum VLFLevel : int {
    VLF_LEVEL_EMERGENCY = 0,
    VLF_LEVEL_ALERT = 1,
    VLF_LEVEL_CRITICAL = 2,
    VLF_LEVEL_ERROR = 3,
    VLF_LEVEL_WARNING = 4,
    VLF_LEVEL_NOTICE = 5,
    VLF_LEVEL_INFORMATION = 6,
    VLF_LEVEL_DEBUG = 7,
};

// Level to its name ("EMERGENCY" ... "DEBUG").
const std::map<int, RegisteredString<char>>& VLFLevelNames();
// Filter constant ("VLF_LEVEL_EMERGENCY" ... "VLF_LEVEL_DEBUG") to level.
const std::map<RegisteredString<char>, int, RegisteredString<char>::PointerLess>&
VLFLevelConstants();
// The name of a level, or "" for a value outside 0 to 7.
const char* VLFLevelName(int level);

// The field keys of log records.
namespace VLFKey {
const RegisteredString<char>& Level();     // "_Level": signed integer
const RegisteredString<char>& Message();   // "_Message": plain text
const RegisteredString<char>& Format();    // "_Format": template with "%[name]"
const RegisteredString<char>& Domain();    // "_Domain": the client's domain
const RegisteredString<char>& Time();      // "_Time": time of the record
const RegisteredString<char>& PID();       // "_PID": process id
const RegisteredString<char>& Host();      // "_Host": computer name
const RegisteredString<char>& GID();       // "_GID"
const RegisteredString<char>& UID();       // "_UID"
const RegisteredString<char>& Default();   // "_Default"
} // namespace VLFKey

// One log record.
class CVLFMessage : public LogInfo::Map {
public:
    CVLFMessage() = default;
    explicit CVLFMessage(const LogInfo::Map& fields) : LogInfo::Map(fields) {}
    explicit CVLFMessage(LogInfo::Map&& fields) : LogInfo::Map(std::move(fields)) {}

    // Archived as one element "Attributes" holding the map; loading
    // renames the fields of older records ("Message" to "_Message", ...).
    // Compiled for every archive of "core/archives.h".
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

    // Renames fields with old key names to the current keys.
    void RenameLegacyFields();
};

// The process-wide default fields (built on first call).
const LogInfo::Map& VLFDefaultFields();
// Constructs a copy of the default fields in `storage`.
void VLFInitFields(void* storage);
// Makes `fields` exactly the default fields (the default-fields map itself
// is left alone).
void VLFResetFields(LogInfo::Map& fields);
// Sets "_Level".
void VLFSetLevel(LogInfo::Map& fields, int level);
// The default text of a field, or "" when absent.
const char* VLFGetField(const LogInfo::Map& fields, const char* name);
// The key of the field at `index` in map order, or null past the end.
const char* VLFGetFieldName(const LogInfo::Map& fields, int index);

} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::CVLFMessage, 1)
