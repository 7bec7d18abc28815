// End tags of XML settings archives: a damaged or foreign end tag fails the
// load cleanly, however long its name is.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/archives.h"

// This file's own names: test files are compiled together in batches.
namespace xml_end_tag_test {

namespace {

std::string Archive(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<!DOCTYPE boost_serialization>\n"
           "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n" +
           body + "\n</boost_serialization>\n";
}

bool Load(const std::string& text, int& outer, int& inner)
{
    std::istringstream in(text);
    try {
        Velbrook::SerializationHelper::XmlIArchive ar(in);
        ar >> boost::serialization::make_nvp("Outer", outer);
        ar >> boost::serialization::make_nvp("Inner", inner);
        ar.Finish();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

TEST(XmlEndTags, EveryEndTagMustNameItsElement)
{
    struct Case {
        const char* what;
        std::string body;
        bool ok;
    };
    const Case cases[] = {
        {"matching", "<Outer>1</Outer><Inner>2</Inner>", true},
        {"longer end tag", "<Outer>1</Outer><Inner>2</Inner" + std::string(5000, 'x') + ">", false},
        {"longer outer end tag", "<Outer>1</Outerrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr><Inner>2</Inner>", false},
        {"shorter end tag", "<Outer>1</Outer><Inner>2</Inn>", false},
        {"other end tag", "<Outer>1</Outer><Inner>2</Other>", false},
    };
    for (const Case& c : cases) {
        int outer = 0, inner = 0;
        EXPECT_EQ(c.ok, Load(Archive(c.body), outer, inner)) << c.what;
        if (c.ok) {
            EXPECT_EQ(1, outer);
            EXPECT_EQ(2, inner);
        }
    }
}

} // namespace xml_end_tag_test
