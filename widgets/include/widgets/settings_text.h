#pragma once
// The text forms of setting values, as the settings store keeps them in its
// configuration file. Plain functions without the GUI toolkit, shared by the
// store and its tests.
//
// Writing: booleans "1"/"0"; integers in decimal (signed 32-bit range only,
// as the configuration's integer width is 32 bits; unsigned below 2^31);
// reals "%g" in the classic "C" locale; quantities and dimensions in their
// text form with unit ("x" between the axes of a dimension); times as
// "%Y-%m-%dT%H:%MZ" in UTC; durations as the log's duration text; paths and
// texts as they are; lists as their elements joined by ",". A Blob has no
// text form.
//
// Reading converts a stored text by the kind of the item that receives it
// (its default); a text that does not convert leaves the item unchanged.
// Reals are read in the "C" locale too, whole text only, finite only.

#include <string>

#include "jobs/loginfo.h"

namespace Velbrook {
namespace SettingsText {

// The text stored for an item; false (out untouched) when the item cannot
// be written (a Blob, an integer outside the 32-bit range).
bool ToText(const LogInfo::Item& item, std::string& out);

// Converts a stored text into `item` by the item's current kind. Answers
// whether the item took the value; `hadDefault` false means the key was
// unknown, and the item simply becomes the text.
bool FromText(LogInfo::Item& item, const std::string& text, bool hadDefault = true);

// Number readers used by FromText: whole text, "C" locale, in range.
bool ParseReal(const std::string& text, double& out);
bool ParseInt32(const std::string& text, long long& out);
bool ParseBool(const std::string& text, bool& out);

} // namespace SettingsText
} // namespace Velbrook
