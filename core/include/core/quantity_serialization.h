#pragma once
// Archive forms of quantities and dimensions.  Include in the source files
// that serialize records, not in headers.
//
//   Velbrook::Quantity    "Value": the number; "Unit": the unit's English
//                         long plural name ("inches"), read back through the
//                         unit-name lookup without translation (an unknown
//                         name gives no unit)
//   Velbrook::Dimension   "Horiz", "Vert": the two axis quantities

#include "core/dimension.h"
#include "core/quantity.h"
#include "core/quantity_text.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>

#include <string>

namespace boost {
namespace serialization {

template <class Archive>
void save(Archive& ar, const Velbrook::Quantity& q, const unsigned int /*version*/)
{
    const double value = q.GetValue();
    const std::string unit = Velbrook::UnitNames::Instance().GetEnglishPlural(q.GetUnit(), true);
    ar << boost::serialization::make_nvp("Value", value);
    ar << boost::serialization::make_nvp("Unit", unit);
}

template <class Archive>
void load(Archive& ar, Velbrook::Quantity& q, const unsigned int /*version*/)
{
    double value = 0;
    std::string name;
    ar >> boost::serialization::make_nvp("Value", value);
    ar >> boost::serialization::make_nvp("Unit", name);
    Velbrook::Quantity::QUnit unit;
    if (!Velbrook::UnitNames::Instance().LookUp(name, unit))
        unit = Velbrook::Quantity::QUnit();
    q.Set(value, unit);
}

template <class Archive>
void serialize(Archive& ar, Velbrook::Quantity& q, const unsigned int version)
{
    boost::serialization::split_free(ar, q, version);
}

template <class Archive>
void save(Archive& ar, const Velbrook::Dimension& d, const unsigned int /*version*/)
{
    ar << boost::serialization::make_nvp("Horiz", d.GetHorizontal());
    ar << boost::serialization::make_nvp("Vert", d.GetVertical());
}

template <class Archive>
void load(Archive& ar, Velbrook::Dimension& d, const unsigned int /*version*/)
{
    Velbrook::Watched<Velbrook::Dimension>::LockPtr lock = d.AcquireLock();
    ar >> boost::serialization::make_nvp("Horiz", d.GetHorizontal());
    ar >> boost::serialization::make_nvp("Vert", d.GetVertical());
    d.UpdateValid();
}

template <class Archive>
void serialize(Archive& ar, Velbrook::Dimension& d, const unsigned int version)
{
    boost::serialization::split_free(ar, d, version);
}

} // namespace serialization
} // namespace boost
