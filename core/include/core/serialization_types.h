#pragma once
// Archive forms of the core value types that settings records contain.
// Include in the source files that serialize records, not in headers.
//
//   boost::filesystem::path   "path": the path's text as UTF-8
//   Quantity, Dimension:        see "core/quantity_serialization.h"
//   RegisteredString, VarString: see "core/registered_string_serialization.h"
//
// All are class version 0 with the library's class information.

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "core/quantity_serialization.h"
#include "core/registered_string_serialization.h"

namespace boost {
namespace serialization {

// Paths are kept as UTF-8 text throughout the program, so the archive text
// is the path's own text.
template <class Archive>
void save(Archive& ar, const boost::filesystem::path& p, const unsigned int /*version*/) {
  const std::string text = p.string();
  ar << boost::serialization::make_nvp("path", text);
}

template <class Archive>
void load(Archive& ar, boost::filesystem::path& p, const unsigned int /*version*/) {
  std::string text;
  ar >> boost::serialization::make_nvp("path", text);
  p = boost::filesystem::path(text);
}

template <class Archive>
void serialize(Archive& ar, boost::filesystem::path& p, const unsigned int version) {
  boost::serialization::split_free(ar, p, version);
}

} // namespace serialization
} // namespace boost
