#pragma once
// Archive forms of RegisteredString and VarString for Boost.Serialization.
//
//   RegisteredString: "String" (the text); loading registers the text in the
//                     registry the handle belongs to.
//   VarString:        "Registered" (bool: a registered string is held), then
//                     "String" (the text). Loading registers the text when
//                     "Registered" is true; otherwise it uses the registered
//                     string if the text is already known, else an owned copy.
//                     An archive that registers no texts (RegistersTexts in
//                     core/archive_limits.h) gives an owned copy either way,
//                     without looking at the registry.

#include "core/archive_limits.h"
#include "core/registered_string.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>

namespace boost {
namespace serialization {

template <class Archive, class CharT>
void save(Archive& ar, const Velbrook::RegisteredString<CharT>& s, const unsigned int /*version*/) {
    const std::basic_string<CharT> text = s.str();
    ar << boost::serialization::make_nvp("String", text);
}

template <class Archive, class CharT>
void load(Archive& ar, Velbrook::RegisteredString<CharT>& s, const unsigned int /*version*/) {
    std::basic_string<CharT> text;
    ar >> boost::serialization::make_nvp("String", text);
    s = text.c_str();
}

template <class Archive, class CharT>
void serialize(Archive& ar, Velbrook::RegisteredString<CharT>& s, const unsigned int version) {
    boost::serialization::split_free(ar, s, version);
}

template <class Archive>
void save(Archive& ar, const Velbrook::VarString& s, const unsigned int /*version*/) {
    const bool registered = s.IsRegistered();
    const std::string text = s.str();
    ar << boost::serialization::make_nvp("Registered", registered);
    ar << boost::serialization::make_nvp("String", text);
}

template <class Archive>
void load(Archive& ar, Velbrook::VarString& s, const unsigned int /*version*/) {
    bool registered = false;
    std::string text;
    ar >> boost::serialization::make_nvp("Registered", registered);
    ar >> boost::serialization::make_nvp("String", text);
    if (!Velbrook::SerializationHelper::RegistersTexts(ar))
        s.Assign(text, Velbrook::VarString::COPY);
    else
        s.Assign(text, registered ? Velbrook::VarString::REGISTER : Velbrook::VarString::REGISTERED_OR_COPY);
}

template <class Archive>
void serialize(Archive& ar, Velbrook::VarString& s, const unsigned int version) {
    boost::serialization::split_free(ar, s, version);
}

} // namespace serialization
} // namespace boost
