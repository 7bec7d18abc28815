/*
 * Saves quantities and dimensions to Boost archives in memory and loads them back. RoundTrip does
 * this for a given pair of archive types, so the same values pass through XML, text and binary.
 * The other tests look at the XML itself and at a unit that has no name to be saved under.
 */
#include "core/quantity_serialization.h"

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>

#include <gtest/gtest.h>

#include <sstream>

// This file's own names: test files are compiled together in batches.
namespace quantity_serialization_test {

using namespace Velbrook;
typedef Quantity::QUnit QUnit;

namespace {

// Writes both values to a stream, reads them back in the same order, and returns the dimension;
// the quantity comes back through qOut. The two archive types must be of the same kind.
template <class OArchive, class IArchive>
Dimension RoundTrip(const Dimension& d, const Quantity& q, Quantity& qOut)
{
    std::stringstream ss;
    {
        // The inner block destroys the output archive before reading starts. An XML archive writes
        // its closing tags in its destructor, so the stream is incomplete until then.
        OArchive oa(ss);
        // XML archives need a name for each value, and the same name must be used for loading.
        oa << boost::serialization::make_nvp("Size", d);
        oa << boost::serialization::make_nvp("Width", q);
    }
    Dimension out;
    {
        IArchive ia(ss);
        ia >> boost::serialization::make_nvp("Size", out);
        ia >> boost::serialization::make_nvp("Width", qOut);
    }
    return out;
}

} // namespace

TEST(QuantityArchive, XmlElementsAndUnitNames)
{
    std::stringstream ss;
    {
        boost::archive::xml_oarchive oa(ss);
        const Quantity q(2.5, QUnit(Quantity::Inch));
        oa << boost::serialization::make_nvp("Width", q);
    }
    const std::string xml = ss.str();
    // Only the start of the number is matched, since the archive may write more digits or an
    // exponent after 2.5.
    EXPECT_NE(xml.find("<Value>2.5"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Unit>inches</Unit>"), std::string::npos) << xml;
}

TEST(QuantityArchive, RoundTripsInEveryKind)
{
    // The axes differ, so a load that swapped them would be noticed.
    const Dimension d(Quantity(300, QUnit::DotsPerInch), Quantity(600, QUnit::DotsPerInch));
    const Quantity q(12.5, QUnit(Quantity::Millimetre));
    Quantity q1, q2, q3;
    Dimension x = RoundTrip<boost::archive::xml_oarchive, boost::archive::xml_iarchive>(d, q, q1);
    Dimension t = RoundTrip<boost::archive::text_oarchive, boost::archive::text_iarchive>(d, q, q2);
    Dimension b = RoundTrip<boost::archive::binary_oarchive, boost::archive::binary_iarchive>(d, q, q3);
    for (const Dimension* r : {&x, &t, &b}) {
        EXPECT_TRUE(*r == d);
        EXPECT_EQ(r->GetHorizontal().GetUnit(), QUnit::DotsPerInch);
        EXPECT_TRUE(r->IsValid());
    }
    for (const Quantity* r : {&q1, &q2, &q3}) {
        // 12.5 has an exact binary form, so an exact comparison is fair even after a trip through
        // text.
        EXPECT_EQ(r->GetValue(), 12.5);
        EXPECT_EQ(r->GetUnit(), QUnit(Quantity::Millimetre));
    }
}

TEST(QuantityArchive, UnknownUnitNameLoadsWithoutUnit)
{
    std::stringstream ss;
    {
        boost::archive::xml_oarchive oa(ss);
        const Quantity q(3, QUnit(Quantity::Lines)); // lines have no name
        oa << boost::serialization::make_nvp("Count", q);
    }
    // Starts with another value and a real unit, so the checks below prove that loading replaces
    // both: the 3 survives, and the unit is cleared instead of staying at inches.
    Quantity back(1, QUnit(Quantity::Inch));
    {
        boost::archive::xml_iarchive ia(ss);
        ia >> boost::serialization::make_nvp("Count", back);
    }
    EXPECT_EQ(back.GetValue(), 3);
    EXPECT_TRUE(back.GetUnit().IsNone());
}

} // namespace quantity_serialization_test
