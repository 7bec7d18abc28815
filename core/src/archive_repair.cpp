#include "core/archive_repair.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include "core/temporary_file.h"

namespace Velbrook {
namespace SerializationHelper {

namespace {

const char kDoctype[] = "<!DOCTYPE boost_serialization>";

// Settings files nest a few levels deep; a file nested deeper than this is
// not repaired (the document's reading, writing and freeing all recurse, and
// the written copy's indentation grows with the depth).
constexpr int kMaxRepairDepth = 64;
// Settings files are small; larger files are not repaired either.
constexpr std::size_t kMaxRepairBytes = 16u << 20;

// The deepest element nesting of an XML text, counted without parsing it
// into a tree: start tags open a level, end tags close one; comments, CDATA
// sections, declarations and processing instructions are skipped. Stops
// counting once `limit` is passed. Linear in the text's length.
int ElementDepth(const std::string& text, int limit) {
  int depth = 0, deepest = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipPast = [&](const char* end) {
    const std::size_t at = text.find(end, i);
    i = at == std::string::npos ? n : at + std::strlen(end);
  };
  while (i < n) {
    i = text.find('<', i);
    if (i == std::string::npos)
      break;
    if (text.compare(i, 4, "<!--") == 0) {
      i += 4;
      skipPast("-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      i += 9;
      skipPast("]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      i += 2;
      skipPast("?>");
    } else if (text.compare(i, 2, "<!") == 0) {
      i += 2;
      skipPast(">");
    } else if (text.compare(i, 2, "</") == 0) {
      if (depth > 0)
        --depth;
      i += 2;
      skipPast(">");
    } else {
      // A start tag; its attribute values may hold '>' or "/>" in quotes.
      ++i;
      char quote = 0;
      bool empty = false;
      while (i < n) {
        const char c = text[i++];
        if (quote) {
          if (c == quote)
            quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          empty = i >= 2 && text[i - 2] == '/';
          break;
        }
      }
      if (!empty && ++depth > deepest) {
        deepest = depth;
        if (deepest > limit)
          return deepest;
      }
    }
  }
  return deepest;
}

bool ReadSmallFile(const std::string& path, std::string& text) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in)
    return false;
  text.clear();
  char buffer[65536];
  std::size_t got;
  bool ok = true;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (text.size() + got > kMaxRepairBytes) {
      ok = false;
      break;
    }
    text.append(buffer, got);
  }
  ok = ok && !std::ferror(in);
  std::fclose(in);
  return ok;
}

void FixPathElements(wxXmlNode* node) {
  for (wxXmlNode* child = node->GetChildren(); child; child = child->GetNext()) {
    if (child->GetType() != wxXML_ELEMENT_NODE)
      continue;
    if (child->GetName() == "Path") {
      for (wxXmlNode* inner = child->GetChildren(); inner; inner = inner->GetNext()) {
        if (inner->GetType() != wxXML_ELEMENT_NODE || inner->GetName() != "path")
          continue;
        wxXmlNode* text = inner->GetChildren();
        while (text && text->GetType() != wxXML_TEXT_NODE && text->GetType() != wxXML_CDATA_SECTION_NODE)
          text = text->GetNext();
        if (!text)
          break;
        inner->RemoveChild(text);
        child->RemoveChild(inner);
        delete inner;
        child->AddChild(text);
        break;
      }
      continue;
    }
    FixPathElements(child);
  }
}

} // namespace

bool RemoveFile(const std::wstring& path) { return ::unlink(NarrowPath(path).c_str()) == 0; }

std::wstring FixOldPathElements(const std::wstring& path) { return FixOldPathElements(path, nullptr); }

std::wstring FixOldPathElements(const std::wstring& path, const char* folder) {
  std::string original;
  if (!ReadSmallFile(NarrowPath(path), original) || ElementDepth(original, kMaxRepairDepth) > kMaxRepairDepth)
    return std::wstring();

  std::string tempPath;
  std::FILE* temp = CreateTemporaryFile(false, folder, "velbrook", false, &tempPath);
  if (!temp)
    return std::wstring();
  std::fclose(temp);

  std::string text;
  {
    wxLogNull quiet;
    wxXmlDocument doc;
    wxMemoryInputStream in(original.data(), original.size());
    if (!in.IsOk() || !doc.Load(in, "UTF-8") || !doc.GetRoot()) {
      std::remove(tempPath.c_str());
      return std::wstring();
    }
    FixPathElements(doc.GetRoot());
    wxMemoryOutputStream memory;
    if (!doc.Save(memory, 2)) {
      std::remove(tempPath.c_str());
      return std::wstring();
    }
    text.resize(memory.GetSize());
    if (!text.empty())
      memory.CopyTo(&text[0], text.size());
  }
  if (text.find(kDoctype) == std::string::npos) {
    const std::size_t eol = text.find('\n');
    const std::size_t at = eol == std::string::npos ? text.size() : eol;
    text.insert(at, std::string("\n") + kDoctype);
  }

  std::FILE* out = std::fopen(tempPath.c_str(), "wb");
  bool written = out != nullptr;
  if (out) {
    written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    written = std::fclose(out) == 0 && written;
  }
  if (!written) {
    std::remove(tempPath.c_str());
    return std::wstring();
  }
  return WidePath(tempPath);
}

} // namespace SerializationHelper
} // namespace Velbrook
