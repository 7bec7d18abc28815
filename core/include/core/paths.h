#pragma once
// Path services shared by the whole program: the path form handed to C
// libraries, lexical normalisation, expansion of "*" / "?" file-name
// patterns in a folder, the read-only data folder beside the program and
// the built-in CMYK press profiles.
//
// Paths are UTF-8 and use "/" as separator; names compare case-sensitively.
//
// The data folder is the folder "data" beside the running executable (the
// build tree), else the installed share folder ("../share/tintora" from the
// program's folder). The environment variable TINTORA_DATA_DIR, when set and
// not empty, names the data folder instead (tests and development builds use
// it). It is read once, on the first call of GetDataDirectory.

#include <cstddef>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace Velbrook {

// Name of the environment variable that overrides the data folder.
extern const char* const kDataDirectoryVariable; // "TINTORA_DATA_DIR"

// A path that C libraries with 8-bit file names can open. File names are
// UTF-8 bytes here and there are no short (8.3) names, so this is the path
// itself. An empty or null path raises the toolkit's debug assertion
// "szPath && szPath[0]" and then gives the empty path.
std::wstring GetCPathname(const wchar_t* path);
std::wstring GetCPathname(const std::wstring& path);
std::string GetCPathname(const std::string& path);

// Expands `pattern` below the folder `base` and appends the matches to
// `results`; returns how many paths were appended.
// - A pattern without "*" or "?" is a path: relative ones are taken against
//   `base`. When it exists it is appended as it is (no duplicate check) and
//   the result is 1; else 0.
// - With wildcards, "." stays literal, "?" matches one character and "*" any
//   run; other regular-expression operators keep their meaning (so
//   "f*(1).txt" groups). Names must match whole and case-sensitively; files
//   and folders match alike. Matches are appended relative to `base`
//   ("sub/b.lin"), each path only once (also across calls with the same
//   list). With `recursive`, every sub-folder is searched too, depth-first:
//   each entry, then what lies below it. Entries are visited in name order.
//   A pattern of several components ("sub/*.txt") descends into the folders
//   that match its leading components; a rooted pattern ("/x/*.txt") gives
//   absolute paths. Symbolic links that lead back into a folder being walked
//   are not followed again.
// - A missing `base` gives 0. A folder that cannot be listed raises
//   boost::filesystem::filesystem_error; what was appended before stays.
std::size_t Glob(const boost::filesystem::path& pattern, const boost::filesystem::path& base,
                 std::vector<boost::filesystem::path>& results, bool recursive = false);

// `out` = `path` with "." elements removed and ".." elements resolved
// lexically (a trailing separator goes too). A path without "." or ".."
// elements is copied unchanged. A ".." at the start of a relative path is
// kept; one directly below the root is dropped ("/.." is "/"). A relative
// path that resolves to nothing gives ".".
void NormalizePath(const boost::filesystem::path& path, boost::filesystem::path& out);
boost::filesystem::path NormalizePath(const boost::filesystem::path& path);

// Whether the file's folder, with every link resolved, is `folder` or lies
// below it (the folder resolved too). False when either cannot be resolved.
bool FileLiesInFolder(const boost::filesystem::path& file, const boost::filesystem::path& folder);

// The program's read-only data folder (see above), determined once.
boost::filesystem::path GetDataDirectory();
// The data folder for a program in `programFolder`, without the environment:
// "data" in it when that is a folder, else the installed share folder when
// that is one, else "data" in it.
boost::filesystem::path DataDirectoryBeside(const boost::filesystem::path& programFolder);

// Built-in CMYK press profiles (ICC v4 output profiles, CMYK to Lab and
// back), made by the build from a printing model: one for coated offset
// presses in the role of "Fogra27L CMYK Coated Press", one for US web offset
// presses in the role of "U.S. Web Coated (SWOP) v2". `size` receives the
// number of bytes; the data lives as long as the program.
const unsigned char* GetCmykProfileData(std::size_t& size);
const unsigned char* GetSwopProfileData(std::size_t& size);

} // namespace Velbrook
