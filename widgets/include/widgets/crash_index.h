#pragma once
// The index of a crash report: an XML file beside the report's files that
// lets a later start of the program find and show the report.
//
//   <crash-report dir="<report folder>" timestamp="2020-03-01T12:05:00">
//     <file filename="<name in the folder>" description="<text>"/>
//     ...
//   </crash-report>
//
// "description" is left out when it is empty or equal to the file name;
// reading gives such a file its name as description. Plain functions, no
// toolkit; the reader refuses foreign roots, other children, file names
// that are not plain names, deep nesting and oversized files.

#include <string>
#include <vector>

namespace Velbrook {
namespace CrashIndex {

struct Entry {
    std::string filename;
    std::string description;
};

struct Index {
    std::string dir;
    std::string timestamp;
    std::vector<Entry> files;
};

constexpr std::size_t kMaxIndexSize = 1024 * 1024;

// The document, indented by 2, UTF-8.
std::string Write(const Index& index);
// Parses a document; false (with a reason) when it is not a valid index.
bool Parse(const std::string& bytes, Index& out, std::string* error = nullptr);

// True when `dir` names an existing folder strictly inside `folder`, both
// without symbolic links or "." / ".." parts (the path as given is its own
// canonical form).
bool IsInsideFolder(const std::string& dir, const std::string& folder);

} // namespace CrashIndex
} // namespace Velbrook
