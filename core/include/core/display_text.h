#pragma once
// Bytes as text to show. File names are bytes: a name read from the file
// system, and any text made from one (a log record naming a file, a job
// named after its image), need not be UTF-8. Files are opened by those
// bytes; where they become text that a person reads (a dialog, a table
// cell, a message, a window title), DisplayText gives valid UTF-8: every
// byte that is not part of a valid UTF-8 character becomes U+FFFD and
// everything else stays as it is. Valid means what SerializationHelper::
// WidePath takes as a character (no overlong forms, no surrogates, nothing
// past U+10FFFF), so a name shows the characters its wide path holds.
//
// Threads: any thread; nothing here keeps state.

#include <cstddef>
#include <string>

namespace Velbrook {

// The length (1 to 4) of the valid UTF-8 character that starts `bytes`
// (of `size` bytes, at least 1), its value in `value`; 0 when the first byte
// starts none (a byte that is no UTF-8). The one decoder of WidePath,
// IsUtf8 and DisplayText.
std::size_t Utf8CharacterAt(const char* bytes, std::size_t size, char32_t& value);

// Appends `value` (at most U+10FFFF; surrogates too, as their three bytes)
// in UTF-8: the one encoder of NarrowPath and DisplayText.
void AppendUtf8(std::string& out, char32_t value);

// The replacement of a byte that is no UTF-8 (U+FFFD, in UTF-8).
extern const char kReplacementCharacter[];

// Whether `bytes` is valid UTF-8 throughout.
bool IsUtf8(const std::string& bytes);

// `bytes` with every byte outside a valid UTF-8 character replaced.
std::string DisplayText(const std::string& bytes);

// A wide path (bytes that are no UTF-8 carried as U+DC80..U+DCFF, as
// WidePath makes them) as text to show: those bytes, and any other
// surrogate or value past U+10FFFF, become U+FFFD.
std::string DisplayText(const std::wstring& path);

} // namespace Velbrook
