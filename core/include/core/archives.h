#pragma once
// The input archives used to load settings files and job files.
//
// They read exactly what boost::archive::text_iarchive, xml_iarchive and
// binary_iarchive read (same file formats, same behaviour), with one
// difference: a string length or collection count read from the data that
// cannot be true (larger than the whole input, or than a fixed ceiling when
// the input's size is unknown) fails the load with an input error instead of
// allocating that much memory first. Output uses the library's own archives.
//
// Wide strings are checked the same way (their length counts characters of
// sizeof(wchar_t) bytes).
//
// The library's XML input archive reads its closing tag in its destructor
// and throws from there when the tag is damaged, which ends the process.
// XmlIArchive reads it in Finish() instead; every archive here has Finish(),
// to be called once the object has been read.

#include <istream>
#include <set>
#include <string>
#include <vector>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>

#include "core/serialization.h"

namespace Velbrook {
namespace SerializationHelper {

// Largest string length or collection count accepted from a stream whose
// size cannot be found out.
constexpr unsigned long long kUnknownSizeLimit = 64ull << 20;

// The limit for a stream: its total size when it can be found (no string or
// collection in it can be longer), else kUnknownSizeLimit.
unsigned long long InputSizeLimit(std::istream& is);

// Throws the library's input-stream error when n exceeds the limit.
void CheckInputSize(unsigned long long n, unsigned long long limit);

// Keeps the class ids of one input archive in step with the library's own
// table: a class id read from a file for a pointer must name a class already
// seen or be the next one. The library indexes its table with the id as read,
// before any check of its own (far beyond its end for a hostile id).
class ClassIdGuard {
public:
  // A class the library registered as it loaded an object of it (or as
  // asked to): `serializer` names it.
  void Registered(const void* serializer);
  // Around the load of one pointer; `expected` names the class the library
  // registers when the pointer's class id is new, `actual` the one loaded.
  void BeginPointer(const void* expected);
  void EndPointer(const void* actual);
  // A class id read from the file; throws an input error when it names no
  // class seen and is not the next one either.
  void Check(int id);

private:
  struct Pointer {
    const void* expected;
    bool newClass;
  };
  std::set<const void*> m_known;
  std::vector<Pointer> m_pointers;
  long m_count = 0;
};

// Reads the text of an XML element from `in` up to the next "<" (left
// unread), as the XML grammar of the library reads it: every character but
// "&" as it is, and the references "&amp;", "&lt;", "&gt;", "&apos;",
// "&quot;", "&#N;" and "&#xN;" (N within 32 bits, cut to a character as the
// library cuts it). Anything else after "&" is the library's parsing
// error; text without a "<" after it its input error.
void ReadXmlText(std::streambuf& in, std::string& out);

// Reads a real number as the text archives write it; unlike the library's
// own reading, "nan", "inf" and "-inf" (which the library writes for such
// values) read back as what they name.
void ReadReal(std::istream& is, double& t);
void ReadReal(std::istream& is, float& t);

class TextIArchive : public boost::archive::text_iarchive_impl<TextIArchive> {
  using Base = boost::archive::text_iarchive_impl<TextIArchive>;

public:
  explicit TextIArchive(std::istream& is, unsigned int flags = 0);
  ~TextIArchive() override;
  void Finish() {}
  // Throws an input error when `n` exceeds what the input can hold.
  void CheckLength(unsigned long long n) const { CheckInputSize(n, m_limit); }

protected:
  friend class boost::archive::detail::interface_iarchive<TextIArchive>;
  friend class boost::archive::basic_text_iarchive<TextIArchive>;
  friend class boost::archive::load_access;
  friend class boost::archive::text_iarchive_impl<TextIArchive>;

  using Base::load;
  void load(std::string& s);
  void load(std::wstring& s);
  void load(boost::serialization::collection_size_type& t);
  void load(double& t) { ReadReal(m_is, t); }
  void load(float& t) { ReadReal(m_is, t); }
  using Base::load_override;

public:
  // The library's loads, watched so that class ids read can be checked.
  void load_object(void* t, const boost::archive::detail::basic_iserializer& bis) {
    m_classes.Registered(&bis);
    Base::load_object(t, bis);
  }
  const boost::archive::detail::basic_pointer_iserializer*
  load_pointer(void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
               const boost::archive::detail::basic_pointer_iserializer* (*finder)(
                   const boost::serialization::extended_type_info&)) {
    m_classes.BeginPointer(bpis ? &bpis->get_basic_serializer() : nullptr);
    const auto* loaded = Base::load_pointer(t, bpis, finder);
    m_classes.EndPointer(loaded ? &loaded->get_basic_serializer() : nullptr);
    return loaded;
  }
  void register_basic_serializer(const boost::archive::detail::basic_iserializer& bis) {
    m_classes.Registered(&bis);
    Base::register_basic_serializer(bis);
  }

protected:
  void load_override(boost::archive::class_id_type& t) {
    Base::load_override(t);
    m_classes.Check(t);
  }

private:
  ClassIdGuard m_classes;
  std::istream& m_is;
  unsigned long long m_limit;
};

class XmlIArchive : public boost::archive::xml_iarchive_impl<XmlIArchive> {
  using Base = boost::archive::xml_iarchive_impl<XmlIArchive>;

public:
  explicit XmlIArchive(std::istream& is, unsigned int flags = 0);
  ~XmlIArchive() override;
  void CheckLength(unsigned long long n) const { CheckInputSize(n, m_limit); }
  // Reads the archive's closing tag; throws an input error when it is not
  // there.
  void Finish();
  // A binary object's Base64 text, decoded straight from the stream's
  // buffer (see core/base64.h): the same text as the library reads, at the
  // cost of a plain decode; damaged text is an input error.
  void load_binary(void* address, std::size_t count);

  // Binary objects of more than `most` bytes are left out from here on: a
  // Blob reads such an object's element with SkipBinary instead of its
  // bytes (see core/archive_limits.h). At first nothing is left out.
  void LimitBinary(std::size_t most) { m_binaryLimit = most; }
  bool TakesBinary(std::size_t size);
  // Reads the element `name` of a binary object of `size` bytes without
  // keeping it: its Base64 text is checked as load_binary checks it, never
  // decoded.
  void SkipBinary(const char* name, std::size_t size);
  // The bytes of the binary objects left out since the last call.
  unsigned long long TakeSkippedBinary() {
    const unsigned long long skipped = m_skippedBinary;
    m_skippedBinary = 0;
    return skipped;
  }
  // The characters of Base64 text read or skipped for binary objects
  // while a limit was set: of each object at most as many as the library
  // writes for its size (Base64TextSize), so that white space added to it
  // is not counted.
  unsigned long long LimitedBinaryText() const { return m_limitedText; }

  // From here on, reading fails with an input error once more than `most`
  // characters of the input read since this call lie outside the text that
  // LimitedBinaryText counts: checked before every start and end tag (the
  // white space before it, the tag and the text after a start tag looked
  // at first, no further than the bound lets), so that no more than about
  // `most` characters of anything else are parsed, however they are laid
  // out. Only where the stream tells its position and can go back to it;
  // a later call starts the count again.
  void LimitOtherText(unsigned long long most);
  // True once reading failed for that bound.
  bool PassedOtherText() const { return m_passedOther; }

  // Whether a text read as a VarString may be registered ("Registered"
  // true): when not, every such text is kept as an owned copy and the
  // registry is not touched (see core/registered_string_serialization.h).
  // At first texts are registered as their archive form says.
  void RegisterTexts(bool on) { m_registerTexts = on; }
  bool RegistersTexts() const { return m_registerTexts; }

protected:
  friend class boost::archive::detail::interface_iarchive<XmlIArchive>;
  friend class boost::archive::basic_xml_iarchive<XmlIArchive>;
  friend class boost::archive::load_access;
  friend class boost::archive::xml_iarchive_impl<XmlIArchive>;

  using Base::load;
  // A text, read straight from the stream's buffer as the library's
  // grammar reads it (see ReadXmlText): at the cost of a copy, where the
  // library's reading takes a stream sentry a character and a parser pass.
  void load(std::string& s);
  void load(boost::serialization::collection_size_type& t);
  void load(double& t) { ReadReal(is, t); }
  void load(float& t) { ReadReal(is, t); }
  // These check the name of every element's end tag, the outermost too (a
  // file saved under another root name is not read).
  void load_start(const char* name);
  void load_end(const char* name);
  using Base::load_override;

private:
  // Where the input stands: -1 when the stream cannot tell.
  long long Position();
  // The bound of LimitOtherText before a tag: the white space there is
  // skipped, and the tag (with the text after a start tag) looked at,
  // no further than the bound lets.
  enum class Tag { Start, End };
  void CheckOtherText(Tag tag);

public:
  // The library's loads, watched so that class ids read can be checked.
  void load_object(void* t, const boost::archive::detail::basic_iserializer& bis) {
    m_classes.Registered(&bis);
    Base::load_object(t, bis);
  }
  const boost::archive::detail::basic_pointer_iserializer*
  load_pointer(void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
               const boost::archive::detail::basic_pointer_iserializer* (*finder)(
                   const boost::serialization::extended_type_info&)) {
    m_classes.BeginPointer(bpis ? &bpis->get_basic_serializer() : nullptr);
    const auto* loaded = Base::load_pointer(t, bpis, finder);
    m_classes.EndPointer(loaded ? &loaded->get_basic_serializer() : nullptr);
    return loaded;
  }
  void register_basic_serializer(const boost::archive::detail::basic_iserializer& bis) {
    m_classes.Registered(&bis);
    Base::register_basic_serializer(bis);
  }

protected:
  void load_override(boost::archive::class_id_type& t) {
    Base::load_override(t);
    m_classes.Check(t);
  }

private:
  ClassIdGuard m_classes;
  unsigned long long m_limit;
  std::size_t m_binaryLimit = static_cast<std::size_t>(-1);
  unsigned long long m_skippedBinary = 0;
  unsigned long long m_limitedText = 0;
  // LimitOtherText: the bound, the position and the limited text where the
  // count began; no bound when the start is -1.
  unsigned long long m_otherMost = 0;
  long long m_otherStart = -1;
  unsigned long long m_otherLimitedStart = 0;
  bool m_passedOther = false;
  bool m_binaryNext = false;
  bool m_registerTexts = true;
  unsigned int m_depth = 0;
  bool m_closingTagPending;
  bool m_checkTags;
};

class BinaryIArchive
    : public boost::archive::binary_iarchive_impl<BinaryIArchive, std::istream::char_type,
                                                  std::istream::traits_type> {
  using Base = boost::archive::binary_iarchive_impl<BinaryIArchive, std::istream::char_type,
                                                    std::istream::traits_type>;

public:
  explicit BinaryIArchive(std::istream& is, unsigned int flags = 0);
  ~BinaryIArchive() override;
  void Finish() {}
  void CheckLength(unsigned long long n) const { CheckInputSize(n, m_limit); }

protected:
  friend class boost::archive::detail::interface_iarchive<BinaryIArchive>;
  friend class boost::archive::basic_binary_iarchive<BinaryIArchive>;
  friend class boost::archive::basic_binary_iprimitive<BinaryIArchive, std::istream::char_type,
                                                       std::istream::traits_type>;
  friend class boost::archive::load_access;
  friend Base;

  using Base::load;
  void load(bool& b);
  void load(std::string& s);
  void load(std::wstring& s);
  void load(boost::serialization::collection_size_type& t);
  using Base::load_override;
  void load_override(boost::serialization::collection_size_type& t);

public:
  // The library's loads, watched so that class ids read can be checked.
  void load_object(void* t, const boost::archive::detail::basic_iserializer& bis) {
    m_classes.Registered(&bis);
    Base::load_object(t, bis);
  }
  const boost::archive::detail::basic_pointer_iserializer*
  load_pointer(void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
               const boost::archive::detail::basic_pointer_iserializer* (*finder)(
                   const boost::serialization::extended_type_info&)) {
    m_classes.BeginPointer(bpis ? &bpis->get_basic_serializer() : nullptr);
    const auto* loaded = Base::load_pointer(t, bpis, finder);
    m_classes.EndPointer(loaded ? &loaded->get_basic_serializer() : nullptr);
    return loaded;
  }
  void register_basic_serializer(const boost::archive::detail::basic_iserializer& bis) {
    m_classes.Registered(&bis);
    Base::register_basic_serializer(bis);
  }

protected:
  void load_override(boost::archive::class_id_type& t) {
    Base::load_override(t);
    m_classes.Check(t);
  }

private:
  ClassIdGuard m_classes;
  unsigned long long m_limit;
};

} // namespace SerializationHelper
} // namespace Velbrook

BOOST_SERIALIZATION_REGISTER_ARCHIVE(Velbrook::SerializationHelper::TextIArchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(Velbrook::SerializationHelper::XmlIArchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(Velbrook::SerializationHelper::BinaryIArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(Velbrook::SerializationHelper::BinaryIArchive)

// Explicit instantiation of a type's member serialize for every archive the
// program reads and writes (ours, and the library's own input archives for
// code that uses them directly).
#define VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(T)                                                 \
  template void T::serialize(::Velbrook::SerializationHelper::TextIArchive&, const unsigned int); \
  template void T::serialize(::Velbrook::SerializationHelper::XmlIArchive&, const unsigned int);  \
  template void T::serialize(::Velbrook::SerializationHelper::BinaryIArchive&,                   \
                             const unsigned int);                                                \
  template void T::serialize(::boost::archive::text_oarchive&, const unsigned int);              \
  template void T::serialize(::boost::archive::xml_oarchive&, const unsigned int);               \
  template void T::serialize(::boost::archive::binary_oarchive&, const unsigned int);              \
  template void T::serialize(::boost::archive::text_iarchive&, const unsigned int);              \
  template void T::serialize(::boost::archive::xml_iarchive&, const unsigned int);               \
  template void T::serialize(::boost::archive::binary_iarchive&, const unsigned int);
