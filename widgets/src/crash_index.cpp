/*
 * Turns a list of report files into a small XML index and back, and checks where a report folder
 * lies. Parse fills a local Index and hands it over only when the whole list has passed, so the
 * caller's object is unchanged on failure. It does not judge the folder named in the index; a
 * caller that goes on to open files there has to ask IsInsideFolder as well.
 */
#include "widgets/crash_index.h"

#include <boost/filesystem/operations.hpp>
#include <tinyxml2.h>

namespace Velbrook {
namespace CrashIndex {
namespace {

// Returns false so that a check can report and leave in one statement; a null error means that no
// text is wanted.
bool Fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

// Accepts only a name that stays a single entry when appended to a folder: "a.txt" passes,
// "../a.txt" fails on its slash. 255 bytes is the usual limit for one name on Linux.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() <= 255;
}

} // namespace

std::string Write(const Index& index)
{
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    tinyxml2::XMLElement* root = doc.NewElement("crash-report");
    root->SetAttribute("dir", index.dir.c_str());
    root->SetAttribute("timestamp", index.timestamp.c_str());
    doc.InsertEndChild(root);
    for (const Entry& entry : index.files) {
        tinyxml2::XMLElement* file = doc.NewElement("file");
        file->SetAttribute("filename", entry.filename.c_str());
        // Left out where it adds nothing, because Parse falls back to the file name.
        if (!entry.description.empty() && entry.description != entry.filename)
            file->SetAttribute("description", entry.description.c_str());
        root->InsertEndChild(file);
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // tinyxml2 indents by 4; the index is written with an indentation of 2.
    std::string text(printer.CStr());
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::size_t spaces = 0;
        while (pos + spaces < end && text[pos + spaces] == ' ')
            ++spaces;
        // Halves the leading spaces only: 4 become 2, 8 become 4.
        out.append(spaces / 2, ' ');
        out.append(text, pos + spaces, end - pos - spaces);
        if (end < text.size())
            out += '\n';
        pos = end + 1;
    }
    return out;
}

bool Parse(const std::string& bytes, Index& out, std::string* error)
{
    // Tested before the parser runs, so an oversized input costs no parsing.
    if (bytes.size() > kMaxIndexSize)
        return Fail(error, "index too large");
    tinyxml2::XMLDocument doc;
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
        return Fail(error, "not an XML document");
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root || std::string(root->Name()) != "crash-report")
        return Fail(error, "not a crash report index");
    Index index;
    if (const char* dir = root->Attribute("dir"))
        index.dir = dir;
    if (const char* stamp = root->Attribute("timestamp"))
        index.timestamp = stamp;
    bool valid = true;
    for (const tinyxml2::XMLNode* node = root->FirstChild(); node; node = node->NextSibling()) {
        const tinyxml2::XMLElement* element = node->ToElement();
        if (!element) {
            // Comments are the only other nodes let through. Blanks between elements make no node
            // in tinyxml2's default mode, but other text does and spoils the index.
            if (node->ToComment())
                continue;
            valid = false;
            continue;
        }
        const char* name = element->Attribute("filename");
        if (std::string(element->Name()) != "file" || !name || !IsPlainName(name) ||
            element->FirstChildElement()) {
            valid = false;
            continue;
        }
        const char* description = element->Attribute("description");
        index.files.push_back({name, description ? description : name});
    }
    if (!valid)
        return Fail(error, "the index lists something other than files");
    out = std::move(index);
    return true;
}

// Needs dir to exist, to be absolute and to be spelled in its canonical form. For the folder
// /a/crash, /a/crash/r1 passes, while /a/crash itself and /a/crash2/r1 fail, since whole path
// parts are compared and not text prefixes.
bool IsInsideFolder(const std::string& dir, const std::string& folder)
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    if (dir.empty() || folder.empty() || dir[0] != '/')
        return false;
    const fs::path canonicalDir = fs::canonical(dir, ec);
    // canonical() resolves links and dots, so a difference from the given text shows that dir
    // contained some.
    if (ec || canonicalDir.string() != fs::path(dir).lexically_normal().string() ||
        fs::path(dir).lexically_normal() != fs::path(dir))
        return false;
    if (fs::is_symlink(fs::symlink_status(dir, ec)) || !fs::is_directory(canonicalDir, ec))
        return false;
    const fs::path canonicalFolder = fs::canonical(folder, ec);
    if (ec)
        return false;
    // Strictly below: the folder's parts, then at least one more.
    auto d = canonicalDir.begin();
    for (auto f = canonicalFolder.begin(); f != canonicalFolder.end(); ++f, ++d) {
        if (d == canonicalDir.end() || *d != *f)
            return false;
    }
    return d != canonicalDir.end();
}

} // namespace CrashIndex
} // namespace Velbrook
