#include "core/archive_repair.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/xml/xml.h>

#include "core/temporary_file.h"

namespace Velbrook {
namespace SerializationHelper {

namespace {

const char kDoctype[] = "<!DOCTYPE boost_serialization>";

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
  std::string tempPath;
  std::FILE* temp = CreateTemporaryFile(false, folder, "velbrook", false, &tempPath);
  if (!temp)
    return std::wstring();
  std::fclose(temp);

  std::string text;
  {
    wxLogNull quiet;
    wxXmlDocument doc;
    wxFileInputStream in(wxString::FromUTF8(NarrowPath(path).c_str()));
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
