#pragma once
// Writing an object into job information as XML archive text, and reading it
// back. Include in source files only (pulls in the archive classes).

#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/serialization/nvp.hpp>

#include "core/archives.h"
#include "jobs/loginfo.h"

namespace Velbrook {
namespace SerializationHelper {

// Writes `object` as one element named `key` into a complete XML archive
// held in memory (declaration, "<!DOCTYPE boost_serialization>", the
// "boost_serialization" element around the object's element) and stores the
// text as a plain text value under `key` in `map`. Archive errors propagate.
template <class T>
void StoreXml(LogInfo::Map& map, const char* key, const T& object) {
  if (!key || !*key)
    throw std::invalid_argument("StoreXml needs a key");
  std::ostringstream text;
  {
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp(key, object);
  }
  map[RegisteredString<char>(key)].SetString(text.str());
}

// Reads back what StoreXml wrote under `key`: false (and `object` unchanged)
// when the map has no text there or the text is no archive of T.
template <class T>
bool RestoreXml(const LogInfo::Map& map, const char* key, T& object) {
  const LogInfo::Item* item = map.FindItem(RegisteredString<char>(key));
  if (!item || item->Which() != LogInfo::Item::kText)
    return false;
  try {
    std::istringstream text(item->GetIf<VarString>()->str());
    T copy(object);
    {
      XmlIArchive archive(text);
      archive >> boost::serialization::make_nvp(key, copy);
      archive.Finish();
    }
    object = copy;
    return true;
  } catch (...) {
    return false;
  }
}

} // namespace SerializationHelper
} // namespace Velbrook
