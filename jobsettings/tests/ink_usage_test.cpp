/*
 * Checks the ink usage, price and cost records and the layer labels. SaveAs writes with Boost's
 * output archives and LoadAs reads with the SerializationHelper input archives, so a round trip
 * tests the one against the other. Both pick the format from the same number: 1 is text, 2 is XML,
 * any other is binary. The cost tests fill a JobUsage and a Prices by hand, run Compute on a
 * JobCosts and read the entries back with Get.
 */
#include "jobsettings/ink_usage.h"

#include <fstream>

#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <gtest/gtest.h>

#include "core/archives.h"
#include "settings_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace ink_usage_test {

using namespace SettingsTest;
using namespace Velbrook::InkUsage;
namespace SH = Velbrook::SerializationHelper;

namespace {

// The archive is local to its branch, so it is destroyed before the stream. That order matters for
// XML, where Boost writes the closing root tag in the archive's destructor.
template <class T>
void SaveAs(int kind, const T& object, const std::string& file)
{
    std::ofstream out(file, std::ios::binary);
    if (kind == 1) {
        boost::archive::text_oarchive oa(out);
        oa << boost::serialization::make_nvp("Record", object);
    } else if (kind == 2) {
        boost::archive::xml_oarchive oa(out);
        oa << boost::serialization::make_nvp("Record", object);
    } else {
        boost::archive::binary_oarchive oa(out);
        oa << boost::serialization::make_nvp("Record", object);
    }
}

template <class T>
T LoadAs(int kind, const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    T object;
    if (kind == 1) {
        SH::TextIArchive ia(in);
        ia >> boost::serialization::make_nvp("Record", object);
    } else if (kind == 2) {
        SH::XmlIArchive ia(in);
        ia >> boost::serialization::make_nvp("Record", object);
        ia.Finish();
    } else {
        SH::BinaryIArchive ia(in);
        ia >> boost::serialization::make_nvp("Record", object);
    }
    return object;
}

TEST(InkUsage, KeysMadeFromTheSameTextAreTheSameKey)
{
    const Key cyan("Cyan");
    // This compares two pointers, not their text, so it passes only if both keys share one stored
    // string.
    EXPECT_EQ(cyan.c_str(), CyanKey().c_str());
    JobUsage usage;
    usage.Counts[cyan].Drops = 5;
    EXPECT_EQ(usage.Counts.at(CyanKey()).Drops, 5u);
    EXPECT_STREQ(TotalKey().c_str(), "Total");
    EXPECT_STREQ(CMYKKey().c_str(), "CMYK");
    EXPECT_TRUE(IsColorInk(BlackKey()));
    EXPECT_FALSE(IsColorInk(WhiteKey()));
}

TEST(InkUsage, RecordsRoundTripThroughEachArchiveKind)
{
    TempFolder tmp;
    JobUsage usage;
    // White is listed twice because Colors may repeat a channel, while Counts has one entry per
    // key.
    usage.Colors = {CyanKey(), MagentaKey(), WhiteKey(), WhiteKey()};
    // Cut to 32 bits, this count would come back as 7.
    usage.Counts[CyanKey()] = {(1ull << 32) + 7, 2.5};   // above 2^32
    usage.Counts[WhiteKey()] = {~0ull, 4.0};
    Prices prices;
    prices.Amounts[CMYKKey()] = {10, 100};
    prices.Amounts[WhiteKey()] = {20.5, 1000};
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        SaveAs(kind, usage, tmp.file("usage"));
        EXPECT_TRUE(LoadAs<JobUsage>(kind, tmp.file("usage")) == usage);
        SaveAs(kind, prices, tmp.file("prices"));
        EXPECT_TRUE(LoadAs<Prices>(kind, tmp.file("prices")) == prices);
    }
}

TEST(InkUsage, XmlFormsHaveTheirElementNames)
{
    TempFolder tmp;
    JobUsage usage;
    usage.Colors = {BlackKey()};
    usage.Counts[BlackKey()] = {3, 0.5};
    SaveAs(2, usage, tmp.file("usage.xml"));
    const auto root = ReadXml(tmp.file("usage.xml")).get_child("boost_serialization.Record");
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Colors", "Counts"}));
    EXPECT_EQ(ChildNames(root.get_child("Colors")), (std::vector<std::string>{"count", "item_version", "item"}));
    EXPECT_EQ(root.get<std::string>("Colors.item.String"), "Black");
    const auto& item = root.get_child("Counts.item");
    EXPECT_EQ(item.get<std::string>("first.String"), "Black");
    EXPECT_EQ(ChildNames(item.get_child("second")), (std::vector<std::string>{"Drops", "MilliLiters"}));
    EXPECT_EQ(item.get<uint64_t>("second.Drops"), 3u);
}

// A call with goingAway set leaves the number as it is, so changes counts only the notices of new
// costs.
struct CountingWatcher : Velbrook::Watcher<JobCosts> {
    int changes = 0;
    void Update(Velbrook::Watched<JobCosts>*, bool goingAway) override
    {
        if (!goingAway)
            ++changes;
    }
};

TEST(InkUsage, CostsFollowPricesAndGroups)
{
    JobUsage usage;
    usage.Colors = {CyanKey(), MagentaKey(), WhiteKey()};
    usage.Counts[CyanKey()] = {100, 2.0};
    usage.Counts[MagentaKey()] = {50, 1.0};
    usage.Counts[WhiteKey()] = {400, 4.0};
    Prices prices;
    prices.Amounts[CMYKKey()] = {10, 100};
    prices.Amounts[WhiteKey()] = {20, 100};
    JobCosts costs;
    CountingWatcher watcher;
    costs.AddWatcher(&watcher);
    EXPECT_TRUE(costs.Compute(usage, prices));
    // Cost is volume times Value over MilliLiters. Cyan has no price of its own and takes the CMYK
    // one: 2.0 * 10 / 100 = 0.2. The drop counts enter none of the expected figures.
    EXPECT_DOUBLE_EQ(costs.Get(CyanKey()).first, 0.2);
    EXPECT_DOUBLE_EQ(costs.Get(MagentaKey()).first, 0.1);
    EXPECT_DOUBLE_EQ(costs.Get(WhiteKey()).first, 0.8);
    // The CMYK group sums cyan and magenta, 0.2 + 0.1 for 3.0 ml. The total adds white: 0.3 + 0.8
    // = 1.1 for 7.0 ml.
    EXPECT_DOUBLE_EQ(costs.Get(CMYKKey()).first, 0.3);
    EXPECT_DOUBLE_EQ(costs.Get(CMYKKey()).second, 3.0);
    EXPECT_DOUBLE_EQ(costs.Get(TotalKey()).first, 1.1);
    EXPECT_DOUBLE_EQ(costs.Get(TotalKey()).second, 7.0);
    EXPECT_EQ(watcher.changes, 1);
    // The same again changes nothing and tells no one.
    EXPECT_FALSE(costs.Compute(usage, prices));
    EXPECT_EQ(watcher.changes, 1);
    // A white layer names its channel twice: white still counts once.
    usage.Colors.push_back(WhiteKey());
    // Counting both entries would double white to 8.0 ml and make Compute report a change.
    EXPECT_FALSE(costs.Compute(usage, prices));
    EXPECT_DOUBLE_EQ(costs.Get(WhiteKey()).second, 4.0);
    // The watcher is declared after costs and so is destroyed first; its registration has to end
    // before that.
    costs.RemoveWatcher(&watcher);
}

TEST(InkUsage, UnpricedInksAddVolumeButNoCost)
{
    const Key red("Red");
    JobUsage usage;
    // Orphan is listed as a colour but gets no counts, and must yield a zero entry.
    usage.Colors = {red, YellowKey(), BlackKey(), Key("Orphan")};
    usage.Counts[red] = {1, 1.5};
    usage.Counts[YellowKey()] = {1, 2.0};
    usage.Counts[BlackKey()] = {1, 3.0};
    Prices prices;
    prices.Amounts[YellowKey()] = {5, 0};   // no meaningful price per millilitre
    prices.Amounts[CMYKKey()] = {1, 1};     // Black falls back to it; Yellow has its own
    JobCosts costs;
    costs.Compute(usage, prices);
    EXPECT_EQ(costs.Get(red), (JobCosts::Entry{0.0, 1.5}));
    EXPECT_EQ(costs.Get(YellowKey()), (JobCosts::Entry{0.0, 2.0}));
    EXPECT_EQ(costs.Get(BlackKey()), (JobCosts::Entry{3.0, 3.0}));
    EXPECT_EQ(costs.Get(Key("Orphan")), (JobCosts::Entry{0.0, 0.0}));
    // Yellow's 2.0 ml and Black's 3.0 ml make 5.0, with only Black adding cost, 3.0 * 1 / 1. Red
    // stays out of the group, but its 1.5 ml reaches the total of 6.5.
    EXPECT_EQ(costs.Get(CMYKKey()), (JobCosts::Entry{3.0, 5.0}));
    EXPECT_EQ(costs.Get(TotalKey()), (JobCosts::Entry{3.0, 6.5}));
}

TEST(InkUsage, LayerLabels)
{
    EXPECT_STREQ(LayerImageLabel(0), "White image:  ");
    EXPECT_STREQ(LayerImageLabel(1), "Color image:  ");
    EXPECT_STREQ(LayerImageLabel(2), "Highlight image:  ");
    EXPECT_STREQ(LayerPrintingLabel(0), "White printing:  ");
    EXPECT_STREQ(LayerPrintingLabel(1), "Color printing:  ");
    EXPECT_STREQ(LayerPrintingLabel(2), "Highlight printing:  ");
    // A number outside 0 to 2 gives an empty string and not null, which EXPECT_STREQ tells apart.
    EXPECT_STREQ(LayerImageLabel(3), "");
    EXPECT_STREQ(LayerPrintingLabel(-1), "");
}

} // namespace

} // namespace ink_usage_test
