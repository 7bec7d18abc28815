#pragma once
// Ink prices, the ink a job used and what it cost.
//
// Inks and ink groups are keyed by registered strings: "Cyan", "Magenta",
// "Yellow", "Black", "White", and the groups "CMYK" (the four colour inks)
// and "Total" (every ink). Two keys made from the same text are the same key.
//
// Archive forms (all class version 0):
//   Cost      "Value", "MilliLiters"
//   Prices    "Amounts": map key -> Cost
//   JobUsage  "Colors": sequence of keys; "Counts": map key -> Usage
//   Usage     "Drops" (unsigned 64-bit), "MilliLiters"
// JobCosts is not archived.

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/serialization/version.hpp>

#include "core/registered_string.h"
#include "core/watched.h"

namespace Velbrook {
namespace InkUsage {

using Key = RegisteredString<char>;

// The process-wide keys, registered on first use.
const Key& CyanKey();
const Key& MagentaKey();
const Key& YellowKey();
const Key& BlackKey();
const Key& WhiteKey();
const Key& CMYKKey();
const Key& TotalKey();
// Registers all seven keys (the program calls it once at start-up).
void RegisterKeys();
// True for Cyan, Magenta, Yellow and Black.
bool IsColorInk(const Key& key);

// One price: `Value` buys `MilliLiters` of ink. As a cost: the value of the
// ink used and its volume.
struct Cost {
    double Value = 0.0;
    double MilliLiters = 0.0;

    bool operator==(const Cost& o) const { return Value == o.Value && MilliLiters == o.MilliLiters; }
    bool operator!=(const Cost& o) const { return !(*this == o); }

    template <class Archive> void serialize(Archive& ar, const unsigned int version);
};

// Prices by ink key. An entry "CMYK" stands for each colour ink that has no
// price of its own.
struct Prices {
    std::map<Key, Cost> Amounts;

    // The price that applies to an ink (its own, else "CMYK" for a colour
    // ink); null when none applies.
    const Cost* Find(const Key& ink) const;

    bool operator==(const Prices& o) const { return Amounts == o.Amounts; }
    bool operator!=(const Prices& o) const { return !(*this == o); }

    template <class Archive> void serialize(Archive& ar, const unsigned int version);
};

// The ink one job used.
struct JobUsage {
    struct Usage {
        uint64_t Drops = 0;
        double MilliLiters = 0.0;

        bool operator==(const Usage& o) const { return Drops == o.Drops && MilliLiters == o.MilliLiters; }
        bool operator!=(const Usage& o) const { return !(*this == o); }

        template <class Archive> void serialize(Archive& ar, const unsigned int version);
    };

    std::vector<Key> Colors;        // the inks of the job, in order
    std::map<Key, Usage> Counts;    // the use per ink

    bool operator==(const JobUsage& o) const { return Colors == o.Colors && Counts == o.Counts; }
    bool operator!=(const JobUsage& o) const { return !(*this == o); }

    template <class Archive> void serialize(Archive& ar, const unsigned int version);
};

// The costs of one job, observable so that windows follow it: per ink key,
// (cost, millilitres), with the group entries "CMYK" and "Total".
class JobCosts : public Watched<JobCosts> {
public:
    using Entry = std::pair<double, double>;   // cost, millilitres
    using Map = std::map<Key, Entry>;

    JobCosts() = default;
    JobCosts(const JobCosts& other);
    JobCosts& operator=(const JobCosts& other);   // notifies when the map changed

    // Recomputes the map from the usage and the prices; replaces it (and
    // notifies the watchers) only when the result differs. Each ink counts
    // once, however often the usage's colour list names it: a white layer
    // reports its channel twice, and white ink is counted once. An ink
    // without a usable price (none, or a price for 0 millilitres) adds its
    // volume but no cost; an ink listed without counts adds nothing.
    // Answers whether the map changed.
    bool Compute(const JobUsage& usage, const Prices& prices);

    Map Get() const;
    // The entry of a key, (0, 0) when absent.
    Entry Get(const Key& key) const;
    bool empty() const;

private:
    // Takes the map when it differs from the current one, then notifies the
    // watchers (outside the lock); answers whether it changed.
    bool Replace(Map costs);

    mutable std::mutex m_lock;
    Map m_costs;
};

// Progress labels of a print job's layers (0 White, 1 Color, 2 Highlight):
// the image preparation label and the printing label, each ending with a
// colon and two blanks; empty text for any other layer.
const char* LayerImageLabel(int layer);
const char* LayerPrintingLabel(int layer);

} // namespace InkUsage
} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::InkUsage::Cost, 0)
BOOST_CLASS_VERSION(Velbrook::InkUsage::Prices, 0)
BOOST_CLASS_VERSION(Velbrook::InkUsage::JobUsage, 0)
BOOST_CLASS_VERSION(Velbrook::InkUsage::JobUsage::Usage, 0)
