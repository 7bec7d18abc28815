#pragma once
// Metadata: the named values attached to an image document, its classes and
// pixel parts, and handed to image readers and writers as their options.
// Values are typed record items (LogInfo::Item); the typed getters convert
// the stored value to what the caller asks for.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/loginfo.h"

namespace Velbrook {

class Dimension;

// A value that cannot be read as asked: "Undefined Element", "Can not
// convert to Dimension" or "Can not convert to list of integers".
class InvalidData : public std::runtime_error {
public:
  explicit InvalidData(const char* message) : std::runtime_error(message) {}
};

class Metadata {
public:
  // A key that is missing, or whose value cannot be read as asked. The
  // message is always "Key does not exist".
  class InvalidKey : public std::runtime_error {
  public:
    explicit InvalidKey(const std::string& key)
        : std::runtime_error("Key does not exist"), m_key(key) {}
    const std::string& GetKey() const { return m_key; }

  private:
    std::string m_key;
  };

  using Entries = std::map<std::string, LogInfo::Item>;

  // Empty, list separator ",".
  Metadata();
  // Separator ","; the source's entries are added as by Merge.
  Metadata(const Metadata& other);
  // Replaces the entries by the other's; the separator stays.
  Metadata& operator=(const Metadata& other);

  // Every entry of `other`, in key order, is created when absent and then
  // assigned the other's item. Entries not in `other` stay.
  void Merge(const Metadata& other);

  // The entry, created with a default item when absent.
  LogInfo::Item& operator[](const std::string& key) { return m_entries[key]; }

  // Conversions by the kind held (see the item conversions below). A
  // missing key: InvalidData "Undefined Element".
  int GetInt(const std::string& key) const;
  // As GetInt; an unconvertible kind throws InvalidKey carrying the key.
  Dimension GetDimension(const std::string& key) const;
  // The item's text with the map's separator; a missing key throws
  // InvalidKey.
  std::string GetString(const std::string& key) const;

  // These report by their result and leave `out` untouched on false.
  bool TryGetString(const std::string& key, std::string& out) const;
  bool TryGetIntList(const std::string& key, std::vector<std::int64_t>& out) const;
  // Only an entry holding a dimension.
  bool TryGetDimension(const std::string& key, Dimension& out) const;

  // The key exists and holds anything but a truth value.
  bool IsDefined(const std::string& key) const;

  const std::string& GetSeparator() const { return m_separator; }
  void SetSeparator(const std::string& separator) { m_separator = separator; }

  const Entries& GetEntries() const { return m_entries; }
  std::size_t Erase(const std::string& key) { return m_entries.erase(key); }
  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }

  // The item conversions.
  //   ToInt: truth value, texts, quantities, dimensions, times, durations,
  //     blobs, paths and lists of unsigned integers give 0; integers their
  //     low 32 bits; a real number x gives x + 0.5 truncated toward zero; a
  //     list of integers the wrapping sum of their low 32 bits; a list of
  //     reals the sum + 0.5 truncated; a list of texts the wrapping sum of
  //     the texts read as decimal integers.
  static int ToInt(const LogInfo::Item& item);
  //   ToDimension: numbers give both axes the number without unit; a
  //     dimension is copied; anything else throws InvalidData.
  static Dimension ToDimension(const LogInfo::Item& item);
  //   ToIntList: a number gives one element (a real x + 0.5 truncated to 32
  //     bits), a dimension the empty list, lists of integers a copy, lists
  //     of reals and texts their elements converted; anything else throws
  //     InvalidData.
  static std::vector<std::int64_t> ToIntList(const LogInfo::Item& item);

private:
  const LogInfo::Item* Find(const std::string& key) const;

  Entries m_entries;
  std::string m_separator;
};

} // namespace Velbrook
