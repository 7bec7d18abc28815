// Binary objects (a Blob's bytes) in XML archives: the Base64 text the
// library writes reads back exactly, however its white space is laid out,
// and damaged text is refused with a message saying what is wrong. A
// reader's bounds: binary objects over a limit are left out, what lies
// outside limited ones is bounded as read, and texts may be kept from the
// registry.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/binary_object.hpp>

#include "core/archives.h"
#include "core/base64.h"
#include "core/blob.h"
#include "core/registered_string.h"
#include "core/registered_string_serialization.h"

// This file's own names: test files are compiled together in batches.
namespace xml_binary_test {

namespace {

using boost::serialization::make_nvp;

std::string Bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u + std::uint32_t(size);
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

// The library's own XML archive of `bytes` as element "data", followed by
// element "after" holding 7.
std::string Written(const std::string& bytes)
{
    std::ostringstream os;
    {
        boost::archive::xml_oarchive oa(os);
        const boost::serialization::binary_object data(bytes.data(), bytes.size());
        const int after = 7;
        oa << make_nvp("data", data);
        oa << make_nvp("after", after);
    }
    return os.str();
}

// The text between "<data>" and "</data>" of `archive` replaced by what
// `edit` makes of it.
template <class Edit> std::string EditText(const std::string& archive, Edit edit)
{
    const std::size_t begin = archive.find("<data>") + 6;
    const std::size_t end = archive.find("</data>");
    return archive.substr(0, begin) + edit(archive.substr(begin, end - begin)) + archive.substr(end);
}

// Reads `size` bytes of element "data" and element "after" with `Archive`;
// the error's text when it throws.
template <class Archive> std::string Read(const std::string& text, std::size_t size, std::string& bytes)
{
    std::istringstream in(text);
    bytes.assign(size, '\0');
    try {
        Archive ar(in);
        boost::serialization::binary_object data(&bytes[0], size);
        int after = 0;
        ar >> make_nvp("data", data);
        ar >> make_nvp("after", after);
        if (after != 7)
            return "element after the data read wrongly";
        return "";
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

std::string Spaced(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (i % 5 == 4)
            out += " \t";
    }
    return out;
}

} // namespace

// Every size of a last group and around a line of 76 letters and a block
// of the reader, as written and laid out otherwise; the library's own
// reader takes the same text to the same bytes where it reads it at all
// (after the letters it skips all up to the next white space: an end tag
// on the letters' line, or padding after white space, is not read).
TEST(XmlBinaryObjects, ReadBackExactly)
{
    struct Layout {
        const char* name;
        bool libraryReads;
        std::string (*edit)(const std::string&);
    };
    const Layout layouts[] = {
        {"as written", true, [](const std::string& t) { return t; }},
        {"on one line", false,
         [](const std::string& t) {
             std::string out;
             for (char c : t)
                 if (c != '\n')
                     out += c;
             return out;
         }},
        {"with CR LF and indented", true, [](const std::string& t) {
             std::string out;
             for (char c : t)
                 out += c == '\n' ? std::string("\r\n\t\t") : std::string(1, c);
             return out;
         }},
        {"spaced every 5", false, [](const std::string& t) { return Spaced(t); }},
    };
    for (std::size_t size : {0, 1, 2, 3, 4, 5, 6, 7, 56, 57, 58, 59, 114, 1000, 12287, 12288, 12289, 100001}) {
        const std::string bytes = Bytes(size);
        const std::string written = Written(bytes);
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + layout.name);
            const std::string text = EditText(written, layout.edit);
            std::string ours, library;
            EXPECT_EQ(Read<Velbrook::SerializationHelper::XmlIArchive>(text, size, ours), "");
            EXPECT_TRUE(ours == bytes);
            if (layout.libraryReads) {
                EXPECT_EQ(Read<boost::archive::xml_iarchive>(text, size, library), "");
                EXPECT_TRUE(library == bytes);
            }
        }
    }
}

// Blobs both ways through real archives: written by the library, read by
// ours and by the library's, and the bytes ours read written again the same.
TEST(XmlBinaryObjects, BlobRoundTrip)
{
    for (std::size_t size : {1, 2, 3, 76, 4096, 70000}) {
        SCOPED_TRACE(size);
        const std::string bytes = Bytes(size);
        const Velbrook::Blob blob(bytes.size(), bytes.data(), "png");
        std::ostringstream os;
        {
            boost::archive::xml_oarchive oa(os);
            oa << make_nvp("blob", blob);
        }
        Velbrook::Blob ours, library;
        {
            std::istringstream in(os.str());
            Velbrook::SerializationHelper::XmlIArchive ia(in);
            ia >> make_nvp("blob", ours);
            ia.Finish();
        }
        {
            std::istringstream in(os.str());
            boost::archive::xml_iarchive ia(in);
            ia >> make_nvp("blob", library);
        }
        ASSERT_EQ(ours.GetSize(), size);
        EXPECT_EQ(std::string(ours.GetData(), size), bytes);
        EXPECT_EQ(ours.GetSource(), "png");
        EXPECT_EQ(ours.GetDigestText(), library.GetDigestText());
        std::ostringstream again;
        {
            boost::archive::xml_oarchive oa(again);
            oa << make_nvp("blob", ours);
        }
        EXPECT_EQ(again.str(), os.str());
    }
}

// Damaged Base64 text for a size: refused with the fault named, never a
// blob of other bytes.
TEST(XmlBinaryObjects, DamagedTextIsRefused)
{
    struct Case {
        const char* what;
        std::size_t size;
        std::string text; // between "<data>" and "</data>"
        const char* error;
    };
    const Case cases[] = {
        {"a character outside the alphabet", 6, "\nAAA*AAAA\n", "outside Base64"},
        {"a byte above 127", 3, "\nAA\xc3\xa9\n", "outside Base64"},
        {"a NUL byte", 3, std::string("\nAA\0A\n", 6), "outside Base64"},
        {"a dash (the URL alphabet)", 3, "\nAA-A\n", "outside Base64"},
        {"padding inside the text", 6, "\nAA==AAAA\n", "padding before"},
        {"too few letters", 6, "\nAAAA\n", "ends before"},
        {"no letters", 1, "\n", "ends before"},
        {"too many letters", 3, "\nAAAAAAAA\n", "longer than"},
        {"letters after the padding", 1, "\nAA==AAAA\n", "longer than"},
        {"one sign where two belong", 1, "\nAA=\n", "padding after"},
        {"two signs where one belongs", 2, "\nAAA==\n", "padding after"},
        {"a sign after a whole group", 3, "\nAAAA=\n", "padding after"},
        {"three signs", 1, "\nAA===\n", "padding after"},
        {"bits past one byte", 1, "\nAB==\n", "bits set past"},
        {"bit 2 past one byte", 1, "\nAE==\n", "bits set past"},
        {"bit 3 past one byte", 1, "\nAI==\n", "bits set past"},
        {"bits past two bytes", 2, "\nAAB=\n", "bits set past"},
        {"bit 1 past two bytes", 2, "\nAAC=\n", "bits set past"},
        {"text after the padding", 2, "\nAAA=x\n", "longer than"},
        {"a character after the padding", 2, "\nAAA=*\n", "outside Base64"},
    };
    const std::string written = Written(Bytes(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = EditText(written, [&](const std::string&) { return c.text; });
        std::string bytes;
        const std::string error = Read<Velbrook::SerializationHelper::XmlIArchive>(text, c.size, bytes);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Text cut off inside the letters, at each place: an error, not the bytes
// that arrived.
TEST(XmlBinaryObjects, CutTextIsRefused)
{
    const std::string bytes = Bytes(200);
    const std::string written = Written(bytes);
    const std::size_t begin = written.find("<data>") + 6;
    const std::size_t end = written.find("</data>");
    for (std::size_t cut = begin; cut < end; ++cut) {
        std::string got;
        const std::string error =
            Read<Velbrook::SerializationHelper::XmlIArchive>(written.substr(0, cut), bytes.size(), got);
        EXPECT_NE(error, "") << "cut at " << cut;
    }
}

// A reader's limit on binary objects: a Blob over it is left out, its text
// skipped as read (still checked), and what follows reads right; one at
// the limit is kept.
TEST(XmlBinaryObjects, BlobsOverTheReadersLimitAreLeftOut)
{
    const std::string small = Bytes(100), large = Bytes(1000);
    std::ostringstream os;
    {
        boost::archive::xml_oarchive oa(os);
        const Velbrook::Blob first(small.size(), small.data(), "png"), second(large.size(), large.data(), "png");
        const int after = 7;
        oa << make_nvp("first", first) << make_nvp("second", second) << make_nvp("after", after);
    }
    struct Case {
        std::size_t limit;
        std::size_t first, second; // the sizes kept
        unsigned long long skipped;
    };
    for (const Case& c : {Case{99, 0, 0, 1100}, Case{100, 100, 0, 1000}, Case{999, 100, 0, 1000},
                          Case{1000, 100, 1000, 0}}) {
        SCOPED_TRACE(c.limit);
        std::istringstream in(os.str());
        Velbrook::SerializationHelper::XmlIArchive ia(in);
        ia.LimitBinary(c.limit);
        Velbrook::Blob first, second;
        int after = 0;
        ia >> make_nvp("first", first) >> make_nvp("second", second) >> make_nvp("after", after);
        ia.Finish();
        EXPECT_EQ(first.GetSize(), c.first);
        EXPECT_EQ(second.GetSize(), c.second);
        EXPECT_EQ(second.GetSource(), "png");
        EXPECT_EQ(after, 7);
        EXPECT_EQ(ia.TakeSkippedBinary(), c.skipped);
        EXPECT_EQ(ia.TakeSkippedBinary(), 0u);
    }
    // Damaged text is refused also where it is skipped.
    const std::string archive = os.str();
    const std::size_t letter = archive.find("<data>", archive.find("<second")) + 20;
    std::string damaged = archive;
    damaged[letter] = '*';
    std::istringstream in(damaged);
    Velbrook::SerializationHelper::XmlIArchive ia(in);
    ia.LimitBinary(100);
    Velbrook::Blob first, second;
    ia >> make_nvp("first", first);
    EXPECT_THROW(ia >> make_nvp("second", second), boost::archive::archive_exception);
}

// An archive of a Blob "image" of 1000 bytes, a text "note" and the number
// "after", as the library writes it, then changed by `edit`.
template <class Edit> std::string ImageAndNote(const std::string& note, Edit edit)
{
    const std::string bytes = Bytes(1000);
    std::ostringstream os;
    {
        boost::archive::xml_oarchive oa(os);
        const Velbrook::Blob image(bytes.size(), bytes.data(), "png");
        const int after = 7;
        oa << make_nvp("image", image) << make_nvp("note", note) << make_nvp("after", after);
    }
    std::string archive = os.str();
    edit(archive);
    return archive;
}

// A reader's bound on what lies outside the text of binary objects read
// under a limit: the white space, tags and texts around them count, and so
// does white space added to such a text beyond the line breaks the library
// writes; reading stops at the bound wherever the characters lie.
TEST(XmlBinaryObjects, WhatLiesOutsideLimitedBinaryObjectsIsBoundedAsRead)
{
    const std::string spaces(5000, ' ');
    const auto at = [&spaces](const char* tag, std::size_t past) {
        return [tag, past, &spaces](std::string& archive) {
            const std::size_t where = archive.find(tag);
            archive.insert(past == std::string::npos ? where : archive.find('>', where) + past, spaces);
        };
    };
    const auto asWritten = [](std::string&) {};
    const std::size_t inside = 0, before = std::string::npos;
    struct Case {
        const char* what;
        std::string archive;
        bool limited;   // the image read under a limit
        bool reads;
        std::size_t limit = 1000;   // that limit (below 1000 the image is skipped)
    };
    const Case cases[] = {
        {"as written", ImageAndNote("note", asWritten), true, true},
        {"the image without a limit", ImageAndNote("note", asWritten), false, false},
        {"a note of 5000 characters", ImageAndNote(spaces, asWritten), true, false},
        {"white space before a start tag", ImageAndNote("note", at("<note", before)), true, false},
        {"white space before an end tag", ImageAndNote("note", at("</after>", before)), true, false},
        {"white space inside a start tag", ImageAndNote("note", at("<data", inside)), true, false},
        {"white space amid the Base64 letters", ImageAndNote("note", at("<data", 10)), true, false},
        {"white space amid the Base64 letters of an image beyond its limit", ImageAndNote("note", at("<data", 10)),
         true, false, 999},
        {"white space inside an end tag", ImageAndNote("note", at("</note", inside)), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.archive);
        Velbrook::SerializationHelper::XmlIArchive ia(in);
        ia.LimitOtherText(1000);
        Velbrook::Blob image;
        std::string note;
        int after = 0;
        bool read = false;
        try {
            if (c.limited)
                ia.LimitBinary(c.limit);
            ia >> make_nvp("image", image);
            ia.LimitBinary(std::size_t(-1));
            ia >> make_nvp("note", note) >> make_nvp("after", after);
            ia.Finish();
            read = true;
        } catch (const boost::archive::archive_exception&) {
        }
        EXPECT_EQ(read, c.reads);
        EXPECT_EQ(ia.PassedOtherText(), !c.reads);
        if (read) {
            EXPECT_EQ(image.GetSize(), 1000u);
            EXPECT_EQ(after, 7);
            // Just the text the library writes for the bytes.
            EXPECT_EQ(ia.LimitedBinaryText(), Velbrook::Base64TextSize(1000));
        }
    }
    // Without the bound every one of them reads.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.archive);
        Velbrook::SerializationHelper::XmlIArchive ia(in);
        Velbrook::Blob image;
        std::string note;
        int after = 0;
        EXPECT_NO_THROW(ia >> make_nvp("image", image) >> make_nvp("note", note) >> make_nvp("after", after));
        EXPECT_NO_THROW(ia.Finish());
        EXPECT_EQ(after, 7);
    }
}

// A text marked "Registered" is registered as read, unless the reader says
// texts may not be: then it is kept as a copy, and the registry never
// sees it.
TEST(XmlBinaryObjects, TextsAreKeptFromTheRegistryWhereTheReaderSaysSo)
{
    for (const bool registers : {true, false}) {
        SCOPED_TRACE(registers);
        const std::string text = std::string("a text read with registering ") + (registers ? "on" : "off");
        std::ostringstream os;
        {
            boost::archive::xml_oarchive oa(os);
            const Velbrook::VarString plain(text, Velbrook::VarString::COPY);
            oa << make_nvp("text", plain);
        }
        std::string archive = os.str();
        const std::size_t mark = archive.find("<Registered>0</Registered>");
        ASSERT_NE(mark, std::string::npos);
        archive[mark + 12] = '1';
        ASSERT_FALSE(Velbrook::RegisteredStringA::Find(text.c_str()).Get());
        std::istringstream in(archive);
        Velbrook::SerializationHelper::XmlIArchive ia(in);
        ia.RegisterTexts(registers);
        Velbrook::VarString read;
        ia >> make_nvp("text", read);
        ia.Finish();
        EXPECT_EQ(read.str(), text);
        EXPECT_EQ(read.IsRegistered(), registers);
        EXPECT_EQ(bool(Velbrook::RegisteredStringA::Find(text.c_str()).Get()), registers);
    }
}

} // namespace xml_binary_test
