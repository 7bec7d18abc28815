#pragma once
// Loading settings files of older program versions that no archive kind
// reads as they are: the file is repaired into a temporary copy, which is
// loaded and then deleted. The Feedwell-folder settings records load this
// way (their element "Path" once held the path's text in a child element
// "path"). Include in source files only.

#include <string>

#include <wx/log.h>

#include "core/serialization_impl.h"

namespace Velbrook {
namespace SerializationHelper {

// Repairs the file at `path` into a new temporary file and answers its path,
// or an empty path when the file is not an XML document or the copy could
// not be written (no temporary file is left behind then). Every element
// "Path" whose child element "path" holds a text node gets that text node as
// its own child, and the "path" element is removed. The copy is written with
// an indentation of 2 and starts with the line "<!DOCTYPE
// boost_serialization>" after its first line. The caller deletes the copy.
std::wstring FixOldPathElements(const std::wstring& path);
// The same with the copy made in `folder` (null: the temporary folder).
std::wstring FixOldPathElements(const std::wstring& path, const char* folder);

// Deletes a file named by a wide path; false when that failed.
bool RemoveFile(const std::wstring& path);

// LoadFile; when no kind reads the file, LoadFile of the copy that `repair`
// makes (with the GUI toolkit's log output off while it works), which is
// deleted afterwards. The kind of the load that succeeded, else 0.
template <class T, class Repair>
ArchiveType LoadFileWithRepair(const std::wstring& path, T& object, const char* rootName,
                               Repair repair) {
  const ArchiveType kind = LoadFile(path, object, rootName);
  if (kind != kNoArchive)
    return kind;
  wxLogNull quiet;
  const std::wstring copy = repair(path);
  if (copy.empty())
    return kNoArchive;
  const ArchiveType repaired = LoadFile(copy, object, rootName);
  RemoveFile(copy);
  return repaired;
}

} // namespace SerializationHelper
} // namespace Velbrook
