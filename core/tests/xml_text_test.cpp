// Texts in XML archives: our archive reads every text as the library's own
// XML archive reads it (characters, the five named references, decimal and
// hexadecimal character references), and refuses what the library refuses.
#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/string.hpp>

#include "core/archives.h"

// This file's own names: test files are compiled together in batches.
namespace xml_text_test {

namespace {

using boost::serialization::make_nvp;

// An archive of element "text" holding `raw` as it stands in the file,
// followed by element "after" holding 7.
std::string Archive(const std::string& raw)
{
    std::ostringstream os;
    {
        boost::archive::xml_oarchive oa(os);
        const std::string text = "@@";
        const int after = 7;
        oa << make_nvp("text", text);
        oa << make_nvp("after", after);
    }
    std::string archive = os.str();
    return archive.replace(archive.find("@@"), 2, raw);
}

// The text as `Archive` reads it; "error" when it throws.
template <class Archive> std::string Read(const std::string& archive)
{
    std::istringstream in(archive);
    try {
        Archive ar(in);
        std::string text;
        int after = 0;
        ar >> make_nvp("text", text);
        ar >> make_nvp("after", after);
        if (after != 7)
            return "error: element after the text read wrongly";
        return "text: " + text;
    } catch (const std::exception&) {
        return "error";
    }
}

} // namespace

TEST(XmlTexts, ReadAsTheLibraryReadsThem)
{
    std::string every;
    for (int c = 1; c < 256; ++c)
        if (c != '<' && c != '&')
            every += char(c);
    const std::string cases[] = {
        "", "plain words", "  spaced \t\r\n lines  ", every, std::string("a\0b", 3), ">", "'\"",
        "&amp;&lt;&gt;&apos;&quot;", "x&amp;amp;y", "&#65;&#x41;&#x4a;&#x4A;&#0;&#256;&#321;&#00000065;",
        "&#4294967295;", "&#xFFFFFFFF;", "&#xffffffff;",
        // Refused alike.
        "&#4294967296;", "&#x100000000;", "&#99999999999999999999;", "&#;", "&#x;", "&#X41;", "&#65", "&#6 5;",
        "&amp", "&am;", "&ap;", "&apos", "&foo;", "&", "a & b", "&LT;", "&#-1;", "&#+1;", "&#x-1;",
        std::string(100000, 'y') + "&quot;" + std::string(5000, 'z'),
    };
    for (const std::string& raw : cases) {
        SCOPED_TRACE(raw.substr(0, 60));
        const std::string archive = Archive(raw);
        EXPECT_EQ(Read<Velbrook::SerializationHelper::XmlIArchive>(archive),
                  Read<boost::archive::xml_iarchive>(archive));
    }
    // Texts the library writes, of every character, read back as they were.
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += char(c);
    std::ostringstream os;
    {
        boost::archive::xml_oarchive oa(os);
        oa << make_nvp("text", all);
    }
    std::istringstream in(os.str());
    Velbrook::SerializationHelper::XmlIArchive ia(in);
    std::string back;
    ia >> make_nvp("text", back);
    ia.Finish();
    EXPECT_EQ(back, all);
}

// Text that ends before the element's end: an error, not the text read.
TEST(XmlTexts, TextWithoutAnEndIsRefused)
{
    const std::string archive = Archive("words");
    const std::size_t end = archive.find("words") + 5;
    for (std::size_t cut = archive.find("words"); cut <= end; ++cut)
        EXPECT_EQ(Read<Velbrook::SerializationHelper::XmlIArchive>(archive.substr(0, cut)), "error") << cut;
}

} // namespace xml_text_test
