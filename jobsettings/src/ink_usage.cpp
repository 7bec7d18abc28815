/*
 * Works out what a job's ink costs from its measured use and a price table, and supplies the ink
 * names and layer labels used in reports. JobCosts::Compute builds a new map without a lock and
 * passes it to Replace, which swaps it in under m_lock and then notifies watchers. Readers get
 * copies taken under the same lock, so they never see a half-built result.
 */
#include "jobsettings/ink_usage.h"

#include <set>
#include <utility>

#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include "core/archives.h"
#include "core/registered_string_serialization.h"

namespace Velbrook {
namespace InkUsage {

// A local static is built on the first call and is the same object afterwards, so these keys can
// be used during static initialization in other units.
const Key& CyanKey() { static const Key k("Cyan"); return k; }
const Key& MagentaKey() { static const Key k("Magenta"); return k; }
const Key& YellowKey() { static const Key k("Yellow"); return k; }
const Key& BlackKey() { static const Key k("Black"); return k; }
const Key& WhiteKey() { static const Key k("White"); return k; }
const Key& CMYKKey() { static const Key k("CMYK"); return k; }
const Key& TotalKey() { static const Key k("Total"); return k; }

// The results are dropped on purpose: calling the accessors constructs the keys at a known moment.
void RegisterKeys()
{
    CyanKey();
    MagentaKey();
    YellowKey();
    BlackKey();
    WhiteKey();
    CMYKKey();
    TotalKey();
}

bool IsColorInk(const Key& key)
{
    return key == CyanKey() || key == MagentaKey() || key == YellowKey() || key == BlackKey();
}

template <class Archive>
void Cost::serialize(Archive& ar, const unsigned int /*version*/)
{
    ar& boost::serialization::make_nvp("Value", Value);
    ar& boost::serialization::make_nvp("MilliLiters", MilliLiters);
}

// An ink's own price wins. Cyan, magenta, yellow and black fall back to the shared CMYK price, but
// White without its own price gives null. The pointer refers into Amounts and ends with that
// element.
const Cost* Prices::Find(const Key& ink) const
{
    auto it = Amounts.find(ink);
    if (it != Amounts.end())
        return &it->second;
    if (IsColorInk(ink)) {
        it = Amounts.find(CMYKKey());
        if (it != Amounts.end())
            return &it->second;
    }
    return nullptr;
}

template <class Archive>
void Prices::serialize(Archive& ar, const unsigned int /*version*/)
{
    ar& boost::serialization::make_nvp("Amounts", Amounts);
}

template <class Archive>
void JobUsage::Usage::serialize(Archive& ar, const unsigned int /*version*/)
{
    ar& boost::serialization::make_nvp("Drops", Drops);
    ar& boost::serialization::make_nvp("MilliLiters", MilliLiters);
}

template <class Archive>
void JobUsage::serialize(Archive& ar, const unsigned int /*version*/)
{
    ar& boost::serialization::make_nvp("Colors", Colors);
    ar& boost::serialization::make_nvp("Counts", Counts);
}

JobCosts::JobCosts(const JobCosts& other) : Watched<JobCosts>(other), m_costs(other.Get()) {}

JobCosts& JobCosts::operator=(const JobCosts& other)
{
    if (this == &other)
        return *this;
    // Get releases the other object's lock before Replace takes this one's, so two objects
    // assigned to each other on two threads cannot deadlock.
    Replace(other.Get());
    return *this;
}

bool JobCosts::Compute(const JobUsage& usage, const Prices& prices)
{
    Map costs;
    std::set<Key> seen;
    for (const Key& ink : usage.Colors) {
        // An ink listed twice would otherwise have its volume and cost added twice.
        if (!seen.insert(ink).second)
            continue;
        // Created before the count is looked up, so a listed ink without a count still appears,
        // with zeros.
        Entry& entry = costs[ink];
        const auto counted = usage.Counts.find(ink);
        if (counted == usage.Counts.end())
            continue;
        const double ml = counted->second.MilliLiters;
        entry.second += ml;
        const Cost* price = prices.Find(ink);
        // A price is Value per MilliLiters: 50 per 1000 ml with 20 ml used gives 50 * 20 / 1000 =
        // 1. Without a price, or with one for 0 ml, the volume still counts but the cost stays 0.
        if (price && price->MilliLiters != 0)
            entry.first += price->Value * ml / price->MilliLiters;
    }
    Entry total{0.0, 0.0}, cmyk{0.0, 0.0};
    for (const auto& e : costs) {
        total.first += e.second.first;
        total.second += e.second.second;
        if (IsColorInk(e.first)) {
            cmyk.first += e.second.first;
            cmyk.second += e.second.second;
        }
    }
    // The sums go in after the loop so that they are not added to themselves. Cyan at 1 and White
    // at 2 give CMYK 1 and Total 3.
    costs[CMYKKey()] = cmyk;
    costs[TotalKey()] = total;
    return Replace(std::move(costs));
}

bool JobCosts::Replace(Map costs)
{
    bool changed;
    {
        std::lock_guard<std::mutex> g(m_lock);
        changed = costs != m_costs;
        if (changed)
            m_costs.swap(costs);
    }
    // Called after the lock is released, because a watcher that calls Get from the notification
    // would block on this non-recursive mutex.
    if (changed)
        Changed();
    return changed;
}

JobCosts::Map JobCosts::Get() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_costs;
}

JobCosts::Entry JobCosts::Get(const Key& key) const
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_costs.find(key);
    return it == m_costs.end() ? Entry{0.0, 0.0} : it->second;
}

bool JobCosts::empty() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_costs.empty();
}

const char* LayerImageLabel(int layer)
{
    switch (layer) {
    case 0: return "White image:  ";
    case 1: return "Color image:  ";
    case 2: return "Highlight image:  ";
    default: return "";
    }
}

const char* LayerPrintingLabel(int layer)
{
    switch (layer) {
    case 0: return "White printing:  ";
    case 1: return "Color printing:  ";
    case 2: return "Highlight printing:  ";
    default: return "";
    }
}

} // namespace InkUsage
} // namespace Velbrook

VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::InkUsage::Cost)
VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::InkUsage::Prices)
VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::InkUsage::JobUsage)
VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::InkUsage::JobUsage::Usage)
