// Archive forms of LogInfo::Map, LogInfo::Item and LogInfo::Item::Time,
// compiled once for every archive the program reads and writes.

#include "jobs/loginfo.h"

#include <sstream>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/date_time/posix_time/time_serialize.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/throw_exception.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include "core/archives.h"
#include "core/blob.h"
#include "core/serialization_types.h"
#include "core/time_serialization.h"

namespace Velbrook {
namespace LogInfo {

namespace {

// The "item" element of an item: "which" (the alternative) and "value".
// `itemVersion` is the class version of the item being read: in version 0
// alternative 7 was a bare UTC date-time.
struct ValueForm {
  // Not owned: the form lives only during Item::serialize and writes straight into that item's
  // value.
  Item::Value* value;
  unsigned int itemVersion;

  // The kind number goes first because load needs it to choose the type of what follows.
  template <class Archive> void save(Archive& ar, const unsigned int /*version*/) const {
    const int which = value->which();
    ar << boost::serialization::make_nvp("which", which);
    SaveVisitor<Archive> visitor{ar};
    boost::apply_visitor(visitor, *value);
  }

  template <class Archive> void load(Archive& ar, const unsigned int /*version*/) {
    int which = -1;
    ar >> boost::serialization::make_nvp("which", which);
    // Checked before the switch, which has no default: an unknown kind would otherwise leave the
    // old value in place and the archive standing before an unread element.
    if (which < 0 || which >= Item::kKindCount)
      boost::serialization::throw_exception(
          boost::archive::archive_exception(boost::archive::archive_exception::unsupported_version));
    // Saving writes the variant's index and loading compares it with the Kind constants, so both
    // must keep the same order. Renumbering a kind would make existing archives load as the wrong
    // type.
    switch (which) {
    case Item::kBool: *value = Read<bool>(ar); break;
    case Item::kInt: *value = Read<std::int64_t>(ar); break;
    case Item::kUInt: *value = Read<std::uint64_t>(ar); break;
    case Item::kReal: *value = Read<double>(ar); break;
    case Item::kText: *value = Read<VarString>(ar); break;
    case Item::kQuantity: *value = ReadOwned<Quantity>(ar); break;
    case Item::kDimension: *value = ReadOwned<Dimension>(ar); break;
    case Item::kTime:
      // The version 0 form carries no zone, so the time gets UTC. Later versions go through
      // Item::Time's own serialize, which stores text.
      if (itemVersion == 0)
        *value = Item::Time(Read<boost::posix_time::ptime>(ar), UtcZone());
      else
        *value = Read<Item::Time>(ar);
      break;
    // Read as the library type to match the overload in SaveVisitor that writes it so.
    case Item::kDuration: *value = Item::Duration(Read<boost::posix_time::time_duration>(ar)); break;
    case Item::kBlob: *value = ReadOwned<Blob>(ar); break;
    case Item::kPath: *value = Read<Item::Path>(ar); break;
    case Item::kIntList: *value = Read<Item::IntList>(ar); break;
    case Item::kUIntList: *value = Read<Item::UIntList>(ar); break;
    case Item::kRealList: *value = Read<Item::RealList>(ar); break;
    case Item::kTextList: *value = Read<Item::TextList>(ar); break;
    }
  }

  // Supplies the serialize member that calls save or load depending on the archive's direction.
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  template <class Archive> struct SaveVisitor : boost::static_visitor<> {
    Archive& ar;
    explicit SaveVisitor(Archive& a) : ar(a) {}
    // Taken by the kinds with no closer overload below. The element is named "value" for every
    // kind, and the Read functions expect that name.
    template <class T> void operator()(const T& v) const {
      ar << boost::serialization::make_nvp("value", v);
    }
    // A duration's form is the date-time library's own.
    void operator()(const Item::Duration& v) const {
      const boost::posix_time::time_duration d = v;
      ar << boost::serialization::make_nvp("value", d);
    }
    // Writes the object itself and not its owner, so the archive doesn't show how the item holds
    // it. ReadOwned is the counterpart.
    template <class T> void operator()(const Owned<T>& v) const {
      const T& inner = *v;
      ar << boost::serialization::make_nvp("value", inner);
    }
  };

  // Reads into the object that a default-constructed Owned already holds; the dereference depends
  // on it not being empty.
  template <class T, class Archive> static Owned<T> ReadOwned(Archive& ar) {
    Owned<T> v;
    ar >> boost::serialization::make_nvp("value", *v);
    return v;
  }

  // The braces give plain numbers and booleans a zero value before the read.
  template <class T, class Archive> static T Read(Archive& ar) {
    T v{};
    ar >> boost::serialization::make_nvp("value", v);
    return v;
  }
};

// The three words are what to_simple_string writes for special times; they are matched first
// because time_from_string expects a date and a time of day. Text it can't parse makes it throw,
// which ends the load.
boost::posix_time::ptime ParseUtc(const std::string& text) {
  if (text == "not-a-date-time")
    return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  if (text == "+infinity")
    return boost::posix_time::ptime(boost::posix_time::pos_infin);
  if (text == "-infinity")
    return boost::posix_time::ptime(boost::posix_time::neg_infin);
  return boost::posix_time::time_from_string(text);
}

} // namespace

template <class Archive> void Item::Time::serialize(Archive& ar, const unsigned int /*version*/) {
  if constexpr (Archive::is_saving::value) {
    // The text is the UTC time, whatever the element's name says, such as "1970-Jan-01 00:00:01".
    // The zone is not written, so a loaded time has UTC as its zone even if it was saved with
    // another.
    const std::string text = boost::posix_time::to_simple_string(GetUtc());
    ar << boost::serialization::make_nvp("local_date_time", text);
  } else {
    std::string text;
    ar >> boost::serialization::make_nvp("local_date_time", text);
    *this = Time(ParseUtc(text), UtcZone());
  }
}

template <class Archive> void Item::serialize(Archive& ar, const unsigned int version) {
  // Hands the item's class version down, because the form has to know it to read old times.
  ValueForm form{&m_value, version};
  ar& boost::serialization::make_nvp("item", form);
  // Loading writes m_value directly and bypasses Store, so the text cached for the former value
  // must be dropped here.
  if constexpr (Archive::is_loading::value)
    Changed();
}

template <class Archive> void Map::serialize(Archive& ar, const unsigned int /*version*/) {
  // Each entry runs through Item::serialize, so the kinds and versions are dealt with there.
  ar& boost::serialization::make_nvp("map", m_items);
}

namespace {

// A self-check at start-up: a time goes into a map, through an XML archive
// in memory and back. Nothing depends on its outcome.
struct StartupCheck {
  StartupCheck() {
    // This runs during static initialization, where an exception that escapes would end the
    // program before main.
    try {
      Map map;
      map[Map::Key("test")].SetTimeNow();
      Item::Time time;
      map.GetItem(Map::Key("test")).GetTime(time);
      std::stringstream stream;
      {
        // The XML archive writes its closing tags in its destructor, so the block has to end
        // before the stream is read.
        boost::archive::xml_oarchive out(stream);
        out << boost::serialization::make_nvp("log", map);
      }
      Map back;
      {
        SerializationHelper::XmlIArchive in(stream);
        in >> boost::serialization::make_nvp("log", back);
        in.Finish();
      }
      back.GetItem(Map::Key("test")).GetTime(time);
    } catch (...) {
    }
  }
} g_startupCheck;

} // namespace

} // namespace LogInfo
} // namespace Velbrook

// The serialize templates are defined in this .cpp, so other code can link to them only through
// instantiations made here. A new type with its own serialize member needs a line of its own.
VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::LogInfo::Map)
VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::LogInfo::Item)
VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::LogInfo::Item::Time)
