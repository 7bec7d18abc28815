/*
 * Stores LogInfo items under string keys and converts them on reading to an int, a dimension, a
 * string or a list of integers. The readers look the key up with Find, and the To... converters
 * switch on the kind the item holds. GetInt, GetDimension and GetString throw when the key is
 * missing, while the TryGet... forms return false. Copying and merging work on the entries alone;
 * the separator used to join lists into text is set at construction.
 */
#include "jobs/metadata.h"

#include <cmath>
#include <cstdlib>

#include "core/dimension.h"
#include "core/quantity.h"

namespace Velbrook {

namespace {

const char kSeparator[] = ",";

// The low 32 bits of a 64-bit value, as a signed number.
std::int32_t Low32(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// x + 0.5 truncated toward zero, kept to its low 32 bits (values beyond the
// 64-bit range and NaN give 0 rather than undefined behaviour).
std::int32_t RoundedLow32(double x) {
  // For example 2.5 becomes 3.0 and gives 3, while -1.2 becomes -0.7 and gives 0.
  const double t = std::trunc(x + 0.5);
  // Written as a negated range test because both comparisons are false for NaN, which then takes
  // this exit too.
  if (!(t > -9.2e18 && t < 9.2e18))
    return 0;
  return Low32(static_cast<std::uint64_t>(static_cast<std::int64_t>(t)));
}

// The C library's reading of a decimal integer: leading white space, an
// optional sign, the leading digits; 0 when there are none.
std::int64_t DecimalValue(const std::string& text) {
  return static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

const char kNoDimension[] = "Can not convert to Dimension";
const char kNoIntList[] = "Can not convert to list of integers";

} // namespace

Metadata::Metadata() : m_separator(kSeparator) {}

Metadata::Metadata(const Metadata& other) : m_separator(kSeparator) { Merge(other); }

Metadata& Metadata::operator=(const Metadata& other) {
  if (this != &other) {
    // The copy is made before the swap, so an exception while copying leaves the present entries
    // as they were.
    Entries copy(other.m_entries);
    m_entries.swap(copy);
  }
  return *this;
}

// On a key both sides have, the other side's value wins; keys found only here are kept.
void Metadata::Merge(const Metadata& other) {
  for (const auto& entry : other.m_entries)
    m_entries[entry.first] = entry.second;
}

// The result points into m_entries, so don't hold it across a change to the map.
const LogInfo::Item* Metadata::Find(const std::string& key) const {
  const auto it = m_entries.find(key);
  return it == m_entries.end() ? nullptr : &it->second;
}

// Lists give the sum of their elements. A kind without a case, such as a dimension, gives 0
// instead of an error.
int Metadata::ToInt(const LogInfo::Item& item) {
  using LogInfo::Item;
  switch (item.Which()) {
  case Item::kInt:
    return Low32(static_cast<std::uint64_t>(*item.GetIf<std::int64_t>()));
  case Item::kUInt:
    return Low32(*item.GetIf<std::uint64_t>());
  case Item::kReal:
    return RoundedLow32(*item.GetIf<double>());
  case Item::kIntList: {
    // Unsigned, so that a sum past 32 bits wraps around instead of being undefined.
    std::uint32_t sum = 0;
    for (std::int64_t v : *item.GetIf<Item::IntList>())
      sum += static_cast<std::uint32_t>(v);
    return static_cast<std::int32_t>(sum);
  }
  case Item::kRealList: {
    // Summed first and rounded once: 0.4 and 0.4 give 0.8, hence 1.
    double sum = 0;
    for (double v : *item.GetIf<Item::RealList>())
      sum += v;
    return RoundedLow32(sum);
  }
  case Item::kTextList: {
    std::uint32_t sum = 0;
    for (const std::string& v : *item.GetIf<Item::TextList>())
      sum += static_cast<std::uint32_t>(DecimalValue(v));
    return static_cast<std::int32_t>(sum);
  }
  default:
    return 0;
  }
}

Dimension Metadata::ToDimension(const LogInfo::Item& item) {
  using LogInfo::Item;
  const Quantity::QUnit none;
  switch (item.Which()) {
  case Item::kInt:
    return Dimension(static_cast<double>(*item.GetIf<std::int64_t>()), none);
  case Item::kUInt:
    return Dimension(static_cast<double>(*item.GetIf<std::uint64_t>()), none);
  case Item::kReal:
    return Dimension(*item.GetIf<double>(), none);
  case Item::kDimension:
    return Dimension(*item.GetDimensionPtr());
  default:
    throw InvalidData(kNoDimension);
  }
}

std::vector<std::int64_t> Metadata::ToIntList(const LogInfo::Item& item) {
  using LogInfo::Item;
  std::vector<std::int64_t> out;
  switch (item.Which()) {
  case Item::kInt:
    out.push_back(*item.GetIf<std::int64_t>());
    break;
  case Item::kUInt:
    out.push_back(static_cast<std::int64_t>(*item.GetIf<std::uint64_t>()));
    break;
  case Item::kReal:
    out.push_back(RoundedLow32(*item.GetIf<double>()));
    break;
  // A dimension yields an empty list, not an error.
  case Item::kDimension:
    break;
  case Item::kIntList:
    out = *item.GetIf<Item::IntList>();
    break;
  case Item::kRealList:
    // Each element is rounded by itself, so 0.4 and 0.4 give 0 and 0 here.
    for (double v : *item.GetIf<Item::RealList>())
      out.push_back(RoundedLow32(v));
    break;
  case Item::kTextList:
    for (const std::string& v : *item.GetIf<Item::TextList>())
      out.push_back(DecimalValue(v));
    break;
  default:
    throw InvalidData(kNoIntList);
  }
  return out;
}

int Metadata::GetInt(const std::string& key) const {
  const LogInfo::Item* item = Find(key);
  if (!item)
    throw InvalidData("Undefined Element");
  return ToInt(*item);
}

Dimension Metadata::GetDimension(const std::string& key) const {
  const LogInfo::Item* item = Find(key);
  if (!item)
    throw InvalidData("Undefined Element");
  // A kind that has no dimension is reported by key, as InvalidKey; a missing key has already
  // thrown InvalidData above.
  try {
    return ToDimension(*item);
  } catch (const InvalidData&) {
    throw InvalidKey(key);
  }
}

std::string Metadata::GetString(const std::string& key) const {
  const LogInfo::Item* item = Find(key);
  if (!item)
    throw InvalidKey(key);
  return item->AsString(nullptr, m_separator.c_str()).str();
}

bool Metadata::TryGetString(const std::string& key, std::string& out) const {
  const LogInfo::Item* item = Find(key);
  if (!item)
    return false;
  out = item->AsString(nullptr, m_separator.c_str()).str();
  return true;
}

bool Metadata::TryGetIntList(const std::string& key, std::vector<std::int64_t>& out) const {
  const LogInfo::Item* item = Find(key);
  if (!item)
    return false;
  try {
    // A throwing conversion leaves out untouched, as the assignment comes after it.
    out = ToIntList(*item);
  } catch (const InvalidData&) {
    return false;
  }
  return true;
}

bool Metadata::TryGetDimension(const std::string& key, Dimension& out) const {
  const LogInfo::Item* item = Find(key);
  return item && item->GetDimension(out);
}

// An entry holding a bool counts as not defined.
bool Metadata::IsDefined(const std::string& key) const {
  const LogInfo::Item* item = Find(key);
  return item && item->Which() != LogInfo::Item::kBool;
}

} // namespace Velbrook
