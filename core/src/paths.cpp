/*
 * Finds files by wildcard pattern, tidies paths and locates the program's data folder. Glob splits
 * a pattern into Components and starts a Walk, whose Level method calls itself for each folder,
 * matches one component per step and shares the result list, the set of known results and the
 * chain of open folders. NormalizePath works on the text of a path alone, while Glob,
 * FileLiesInFolder and the data folder search ask the file system. GetDataDirectory settles its
 * answer once and then keeps it for the whole process.
 */
#include "core/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <boost/regex.hpp>
#include <wx/debug.h>

#include "platform/process.h"

namespace fs = boost::filesystem;

namespace Velbrook {

const char* const kDataDirectoryVariable = "TINTORA_DATA_DIR";

namespace {

// Reports through wxWidgets only in builds with asserts and while a handler is installed;
// otherwise it does nothing, so callers still have to cope with the empty path.
void AssertNonEmptyPath()
{
#if wxDEBUG_LEVEL
    if (wxTheAssertHandler)
        wxOnAssert(__FILE__, __LINE__, __func__, "szPath && szPath[0]", static_cast<const char*>(nullptr));
#endif
}

bool HasWildcard(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    std::string::size_type at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Going on behind the inserted text keeps a replacement that contains `from`, such as "*"
        // to ".*", from being replaced again without end. `from` must not be empty.
        at += to.size();
    }
}

// File-name pattern to regular-expression text.
std::string PatternToExpression(std::string text)
{
    // Dots go first, because the next two replacements insert dots of their own: "a?.*" becomes
    // "a?[.]*", then "a.[.]*", then "a.[.].*".
    ReplaceAll(text, ".", "[.]");
    ReplaceAll(text, "?", ".");
    ReplaceAll(text, "*", ".*");
    return text;
}

struct Component
{
    std::string name;
    bool wild;
    // Set only when `wild` is true; other components are compared as plain text.
    boost::regex expression;
};

struct Walk
{
    fs::path start;
    bool absoluteResults;
    bool recursive;
    std::vector<Component> components;
    std::vector<fs::path>* results;
    // Generic text of each path already in the results, including those the caller passed in, so
    // that none is added twice.
    std::unordered_set<std::string> known;
    std::vector<std::pair<dev_t, ino_t>> chain; // folders being walked

    std::size_t Level(const fs::path& relative, std::size_t first);
};

// stat follows links, so a link and the folder it points to get the same identity.
bool Identify(const fs::path& folder, std::pair<dev_t, ino_t>& id)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    id = std::make_pair(st.st_dev, st.st_ino);
    return true;
}

// Matches the entries of start/relative against components[first] and returns how many new results
// were added. A matching folder is entered with the next component; in a recursive walk every
// folder is also entered with the whole pattern from the start.
std::size_t Walk::Level(const fs::path& relative, std::size_t first)
{
    const fs::path folder = relative.empty() ? start : start / relative;
    std::pair<dev_t, ino_t> id;
    if (Identify(folder, id)) {
        if (std::find(chain.begin(), chain.end(), id) != chain.end())
            return 0; // a link back into a folder being walked
        chain.push_back(id);
    } else {
        // A placeholder is pushed even without an identity, so that the pop at the end has its
        // partner.
        chain.push_back(std::make_pair(dev_t(), ino_t()));
    }

    const Component& component = components[first];
    const bool last = first + 1 == components.size();

    // The listing (throws when the folder cannot be listed), in name order.
    std::vector<std::pair<std::string, bool>> entries;
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
        boost::system::error_code ec;
        bool isFolder = fs::is_directory(it->path(), ec);
        entries.emplace_back(it->path().filename().string(), isFolder && !ec);
    }
    std::sort(entries.begin(), entries.end());

    std::size_t count = 0;
    for (const auto& entry : entries) {
        const std::string& name = entry.first;
        const bool isFolder = entry.second;
        const bool match = component.wild ? boost::regex_match(name, component.expression)
                                          : name == component.name;
        const fs::path below = relative.empty() ? fs::path(name) : relative / name;
        if (match && last) {
            fs::path result = absoluteResults ? start / below : below;
            if (known.insert(result.generic_string()).second) {
                results->push_back(result);
                ++count;
            }
        }
        if (match && !last && isFolder)
            count += Level(below, first + 1);
        if (recursive && isFolder)
            count += Level(below, 0);
    }
    chain.pop_back();
    return count;
}

} // namespace

// Null and empty input both give an empty string after the assertion.
std::wstring GetCPathname(const wchar_t* path)
{
    if (!path || !path[0]) {
        AssertNonEmptyPath();
        return std::wstring();
    }
    return std::wstring(path);
}

// Going through c_str() ends the path at its first null character.
std::wstring GetCPathname(const std::wstring& path)
{
    return GetCPathname(path.c_str());
}

std::string GetCPathname(const std::string& path)
{
    if (path.empty())
        AssertNonEmptyPath();
    return path;
}

// Adds the matches to `results` and returns the number added; a missing base gives 0 even for an
// absolute pattern. Without wildcards a relative pattern is added as an absolute path, whereas
// wildcard matches of a relative pattern stay relative to base.
std::size_t Glob(const fs::path& pattern, const fs::path& base, std::vector<fs::path>& results, bool recursive)
{
    boost::system::error_code ec;
    fs::file_status baseStatus = fs::status(base, ec);
    if (ec || baseStatus.type() == fs::file_not_found || baseStatus.type() == fs::status_error)
        return 0;

    const std::string text = pattern.string();
    if (!HasWildcard(text)) {
        fs::path candidate = pattern.has_root_directory() ? pattern : fs::absolute(pattern, base);
        if (!fs::exists(candidate, ec) || ec)
            return 0;
        results.push_back(candidate);
        return 1;
    }

    Walk walk;
    walk.absoluteResults = pattern.has_root_directory();
    walk.start = walk.absoluteResults ? pattern.root_path() : base;
    walk.recursive = recursive;
    walk.results = &results;
    const fs::path rest = walk.absoluteResults ? pattern.relative_path() : pattern;
    for (const fs::path& element : rest) {
        std::string name = element.string();
        if (name.empty() || name == "." || name == "/")
            continue;
        Component component;
        component.name = name;
        component.wild = HasWildcard(name);
        if (component.wild) {
            // "*.txt" becomes ".*[.]txt$". Level uses regex_match, which compares the whole name
            // with or without the anchors.
            std::string expression = PatternToExpression(name);
            if (expression.compare(0, 2, ".*") != 0)
                expression.insert(0, "^");
            if (expression.size() < 2 || expression.compare(expression.size() - 2, 2, ".*") != 0)
                expression += "$";
            component.expression = boost::regex(expression, boost::regex::perl);
        }
        walk.components.push_back(component);
    }
    // Level reads components[first] at once, so it needs at least one component.
    if (walk.components.empty())
        return 0;
    for (const fs::path& known : results)
        walk.known.insert(known.generic_string());
    return walk.Level(fs::path(), 0);
}

// Removes "." and resolves ".." by text alone, without looking at links. "a/../../b" gives "../b",
// "/../a" gives "/a" and "a/.." gives ".". A path without such elements is returned unchanged.
void NormalizePath(const fs::path& path, fs::path& out)
{
    bool special = false;
    for (const fs::path& element : path) {
        const std::string e = element.string();
        if (e == "." || e == "..") {
            special = true;
            break;
        }
    }
    if (!special) {
        out = path;
        return;
    }

    std::vector<fs::path> kept;
    const fs::path rootName = path.root_name();
    const fs::path rootDirectory = path.root_directory();
    std::size_t rootCount = 0; // leading root name and root separator
    bool head = true;
    for (const fs::path& element : path) {
        if (head && ((!rootName.empty() && element == rootName)
                     || (!rootDirectory.empty() && element == rootDirectory))) {
            kept.push_back(element);
            ++rootCount;
            continue;
        }
        head = false;
        const std::string e = element.string();
        if (e == ".")
            continue;
        if (e == "..") {
            if (kept.size() > rootCount && kept.back().string() != "..")
                kept.pop_back();
            else if (rootCount == 0)
                kept.push_back(element); // above the start of a relative path
            // else: ".." directly below the root stays at the root
            continue;
        }
        kept.push_back(element);
    }
    // `path` is not read after this point, so `out` may be the same object.
    out.clear();
    for (const fs::path& element : kept)
        out /= element;
    if (out.empty())
        out = ".";
}

fs::path NormalizePath(const fs::path& path)
{
    fs::path out;
    NormalizePath(path, out);
    return out;
}

// A non-empty environment variable wins and is taken as it stands, without checking that the
// folder exists. Changing it after the first call has no effect.
fs::path GetDataDirectory()
{
    static std::once_flag once;
    static fs::path folder;
    std::call_once(once, [] {
        const char* overridden = std::getenv(kDataDirectoryVariable);
        if (overridden && *overridden) {
            folder = fs::path(overridden);
            return;
        }
        folder = DataDirectoryBeside(fs::path(Platform::ExecutablePath()).parent_path());
    });
    return folder;
}

// Prefers "data" next to the program, then the installed place: /usr/bin leads to
// /usr/share/tintora. If neither exists, the first path is returned anyway, so the result is no
// proof that the folder is there.
fs::path DataDirectoryBeside(const fs::path& programFolder)
{
#ifndef TINTORA_DATA_FROM_BINDIR
#define TINTORA_DATA_FROM_BINDIR "../share/tintora"
#endif
    const fs::path beside = programFolder / "data";
    boost::system::error_code ec;
    if (fs::is_directory(beside, ec))
        return beside;
    const fs::path installed = NormalizePath(programFolder / TINTORA_DATA_FROM_BINDIR);
    if (fs::is_directory(installed, ec))
        return installed;
    return beside;
}

// True when the file's parent folder is `folder` or lies at any depth below it. Links in both
// folders are resolved first; the file's own last element is not, and the file need not exist. Any
// error counts as no.
bool FileLiesInFolder(const boost::filesystem::path& file, const boost::filesystem::path& folder)
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    const fs::path parent = fs::canonical(fs::absolute(file).parent_path(), ec);
    if (ec || folder.empty())
        return false;
    const fs::path root = fs::canonical(folder, ec);
    if (ec)
        return false;
    // Comparing element by element keeps /data2 from passing as part of /data, which a comparison
    // of text prefixes would allow.
    auto r = root.begin();
    auto p = parent.begin();
    for (; r != root.end() && p != parent.end(); ++r, ++p)
        if (*r != *p)
            return false;
    return r == root.end();
}

} // namespace Velbrook
