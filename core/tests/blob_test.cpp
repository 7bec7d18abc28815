/*
 * Checks MD5 against known digests and the md5sum tool, and Blob through construction, sharing,
 * stream reading and XML archives. Digests double as content checks: DigestOf asks the blob,
 * Md5Hex computes the value from a string, and a stale digest shows up as a difference.
 * UnseekableBuf and LyingBuf feed Blob::Read streams that have no known length or a false one.
 * Many tests start from a blob that already holds bytes, to show what an operation replaces and
 * what it must leave alone.
 */
#include "core/blob.h"
#include "core/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/numeric/conversion/cast.hpp>

// This file's own names: test files are compiled together in batches.
namespace blob_test {

using Velbrook::Blob;
using Velbrook::MD5;

namespace {

std::string DigestOf(const Blob& blob)
{
    return blob.GetDigestText();
}

std::string Md5Hex(const std::string& text)
{
    unsigned char d[MD5::DigestSize];
    MD5::Compute(text.data(), text.size(), d);
    return MD5::ToHex(d);
}

// A stream buffer that cannot seek (like a pipe).
class UnseekableBuf : public std::streambuf
{
public:
    // The read area points into the member copy, not the argument, so it stays valid for the life
    // of the buffer. Seeking is not overridden, and the base class answers every seek with -1.
    explicit UnseekableBuf(const std::string& data) : m_data(data)
    {
        char* p = &m_data[0];
        setg(p, p, p + m_data.size());
    }

private:
    std::string m_data;
};

// A seekable stream buffer that claims `claimed` bytes but delivers only
// the bytes of `data`.
class LyingBuf : public std::streambuf
{
public:
    // With ten bytes and a claim of 100, seeking to the end reports 100, yet reading after a
    // rewind stops after ten.
    LyingBuf(const std::string& data, std::streamoff claimed) : m_data(data), m_claimed(claimed)
    {
        char* p = &m_data[0];
        setg(p, p, p + m_data.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        // Only the flag changes here; the read pointers stay put, as there are no bytes at the
        // claimed position.
        if (dir == std::ios_base::end && off == 0) {
            m_atEnd = true;
            return pos_type(m_claimed);
        }
        // This is how a position query arrives: it repeats the claim after a seek to the end and
        // otherwise gives the true offset.
        if (dir == std::ios_base::cur && off == 0)
            return m_atEnd ? pos_type(m_claimed) : pos_type(gptr() - eback());
        // Going back to the start clears the flag and makes the real bytes readable again.
        if (dir == std::ios_base::beg && off == 0) {
            m_atEnd = false;
            setg(eback(), eback(), egptr());
            return pos_type(0);
        }
        // Other seeks fail with the standard's error value, so only the moves needed to measure
        // and rewind a stream work.
        return pos_type(off_type(-1));
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        // An absolute position is an offset from the start, so only position 0 succeeds.
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    std::string m_data;
    std::streamoff m_claimed;
    bool m_atEnd = false;
};

// Because 7 is odd, the values run through all 256 bytes before they repeat, starting 3, 10, 17. A
// zero byte comes at index 219, so longer patterns also catch code that treats the data as a C
// string.
std::string Pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return s;
}

} // namespace

TEST(MD5Test, KnownDigestsOfRfc1321)
{
    struct Case { const char* text; const char* digest; };
    // The short inputs fit one 64-byte block together with their padding. The 62-byte one has no
    // room left for the length and needs a second block, and the 80-byte one fills a block and
    // runs on.
    const Case cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
          "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
        { "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.digest, Md5Hex(c.text)) << '"' << c.text << '"';
}

TEST(MD5Test, PiecewiseUpdateEqualsOnePass)
{
    const std::string data = Pattern(1000);
    unsigned char whole[16];
    MD5::Compute(data.data(), data.size(), whole);
    // The steps lie around 56, where padding no longer fits the block, and around the block size
    // of 64. The last piece is usually shorter: with step 129, seven full pieces leave 97 bytes.
    for (std::size_t step : { 1u, 3u, 55u, 56u, 63u, 64u, 65u, 129u }) {
        MD5 md5;
        for (std::size_t i = 0; i < data.size(); i += step)
            md5.Update(data.data() + i, std::min(step, data.size() - i));
        unsigned char d[16];
        md5.Final(d);
        EXPECT_EQ(MD5::ToHex(whole), MD5::ToHex(d)) << "step " << step;
    }
}

TEST(MD5Test, EqualsMd5sumOfAFile)
{
    namespace fs = boost::filesystem;
    fs::path file = fs::temp_directory_path() / fs::unique_path("blob-md5-%%%%-%%%%.bin");
    // The size is no multiple of 64: 1093 full blocks leave 49 bytes over.
    const std::string data = Pattern(70001);
    {
        // The inner block closes the file, so that all bytes are written before the blob and
        // md5sum read it.
        std::ofstream out(file.string(), std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::ifstream in(file.string(), std::ios::binary);
    Blob blob(in, file.string().c_str());
    EXPECT_EQ(data.size(), blob.GetSize());
    EXPECT_EQ(file.string(), blob.GetSource());

    std::string command = "md5sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char line[256] = { 0 };
    ASSERT_NE(nullptr, std::fgets(line, sizeof(line), pipe));
    ::pclose(pipe);
    fs::remove(file);
    // md5sum prints 32 hexadecimal digits followed by the file name, so only the digits are
    // compared.
    EXPECT_EQ(std::string(line).substr(0, 32), DigestOf(blob));
}

TEST(BlobTest, ConstructFromBytes)
{
    const char text[] = "hello";
    // The size leaves out the terminating zero, which therefore must not enter the digest.
    Blob b(5, text, "origin");
    EXPECT_EQ(5u, b.GetSize());
    EXPECT_EQ(0, std::memcmp(b.GetData(), "hello", 5));
    EXPECT_EQ("origin", b.GetSource());
    EXPECT_EQ("5d41402abc4b2a76b9719d911017c592", DigestOf(b));

    // With null data the size and the source are both ignored, and the result equals an empty
    // blob.
    Blob nullData(5, nullptr, "ignored");
    EXPECT_EQ(0u, nullData.GetSize());
    EXPECT_EQ("", nullData.GetSource());
    EXPECT_EQ(nullptr, nullData.GetData());
}

TEST(BlobTest, EmptyBlobHasNoDigest)
{
    unsigned char out[16];
    // The filler shows whether a refused GetDigest wrote to the buffer; the first and last bytes
    // stand for the whole.
    std::memset(out, 0xAB, sizeof(out));
    Blob empty;
    EXPECT_FALSE(empty.GetDigest(out));
    EXPECT_EQ(0xAB, out[0]);
    EXPECT_EQ(0xAB, out[15]);

    // Allocating zero bytes is a second way to become empty and must behave like a blob that never
    // held data.
    Blob zero;
    zero.Allocate(0);
    EXPECT_EQ(0u, zero.GetSize());
    EXPECT_FALSE(zero.GetDigest(out));
    EXPECT_EQ(0xAB, out[0]);
}

TEST(BlobTest, AllocateClearsSourceAndDigest)
{
    Blob b(3, "abc", "file.icc");
    // The digest is asked for before Allocate, so one kept from the old bytes would show up in the
    // last check.
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", DigestOf(b));
    char* p = b.Allocate(1);
    EXPECT_EQ("", b.GetSource());
    p[0] = 'a';
    EXPECT_EQ("0cc175b9c0f1b6a831c399e269772661", DigestOf(b));
}

TEST(BlobTest, AllocateGivesZeroBytesInNewArray)
{
    Blob b;
    char* p = b.Allocate(10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0, p[i]);
}

TEST(BlobTest, AssignmentSharesAndAllocateDoesNotTouchTheOther)
{
    Blob a(3, "abc", "src");
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", DigestOf(a));
    Blob b;
    b = a;
    EXPECT_EQ(a.GetData(), b.GetData()); // shared array
    EXPECT_EQ("src", b.GetSource());
    EXPECT_EQ(DigestOf(a), DigestOf(b));

    // Allocate gives b an array of its own, so the write through p must not reach the bytes that a
    // still uses.
    char* p = b.Allocate(3);
    EXPECT_NE(a.GetData(), b.GetData());
    p[0] = 'x';
    EXPECT_EQ(0, std::memcmp(a.GetData(), "abc", 3));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", DigestOf(a));

    // And the other way round.
    Blob c;
    c = a;
    // Here the first owner moves away, and c must keep the old array alive.
    a.Allocate(2)[0] = 'q';
    EXPECT_EQ(0, std::memcmp(c.GetData(), "abc", 3));
}

TEST(BlobTest, CopyConstructionMakesAPrivateCopy)
{
    Blob a(3, "abc", "src");
    // Unlike assignment, copy construction duplicates the bytes and does not take over the source.
    Blob b(a);
    EXPECT_NE(a.GetData(), b.GetData());
    EXPECT_EQ(3u, b.GetSize());
    EXPECT_EQ("", b.GetSource());
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", DigestOf(b));

    // A blob without data and one with zero bytes both give a copy whose data pointer is null.
    Blob none;
    Blob noneCopy(none);
    EXPECT_EQ(nullptr, noneCopy.GetData());
    Blob zero;
    zero.Allocate(0);
    Blob zeroCopy(zero);
    EXPECT_EQ(nullptr, zeroCopy.GetData());
    EXPECT_EQ(0u, zeroCopy.GetSize());
}

TEST(BlobTest, ReadSeekableStream)
{
    const std::string data = Pattern(5000);
    std::istringstream in(data);
    Blob b;
    b.Read(in, "mem");
    // The string is built from pointer and size because the pattern contains zero bytes.
    EXPECT_EQ(data, std::string(b.GetData(), b.GetSize()));
    EXPECT_EQ("mem", b.GetSource());
    EXPECT_EQ(Md5Hex(data), DigestOf(b));

    std::istringstream again(data);
    // Reading without a name must clear the earlier "mem", or the new bytes would carry the wrong
    // source.
    b.Read(again);
    EXPECT_EQ("", b.GetSource());
}

TEST(BlobTest, ReadNonSeekableStreamInChunks)
{
    // The sizes sit just below, at and above 1024 to catch mistakes at the edge of a chunk of that
    // size; 2500 would take two full ones and 452 bytes more.
    for (std::size_t n : { 0u, 1u, 1023u, 1024u, 1025u, 2500u }) {
        const std::string data = Pattern(n);
        UnseekableBuf buf(data);
        std::istream in(&buf);
        // The old content makes the case of zero bytes meaningful: size and source must still be
        // replaced.
        Blob b(3, "old", "old");
        b.Read(in, "pipe");
        ASSERT_EQ(n, b.GetSize()) << n;
        // An empty blob may have a null data pointer, which must not be handed to the string
        // constructor.
        if (n) {
            EXPECT_EQ(data, std::string(b.GetData(), b.GetSize()));
        }
        EXPECT_EQ("pipe", b.GetSource());
    }
}

TEST(BlobTest, ReadNonSeekableDoesNotChangeASharedArray)
{
    Blob a(3, "abc");
    Blob b;
    b = a;
    // Four bytes do not fit the shared array of three, and even those that would fit must not be
    // written into it.
    UnseekableBuf buf("xyz!");
    std::istream in(&buf);
    b.Read(in);
    EXPECT_EQ(4u, b.GetSize());
    EXPECT_EQ(0, std::memcmp(a.GetData(), "abc", 3));
}

TEST(BlobTest, ReadEmptySeekableStreamLeavesNoBytes)
{
    Blob b(3, "abc", "x");
    std::istringstream in("");
    // An empty stream is still a successful read, so the old bytes go and the new source is set.
    b.Read(in, "empty");
    EXPECT_EQ(0u, b.GetSize());
    EXPECT_EQ(nullptr, b.GetData());
    EXPECT_EQ("empty", b.GetSource());
    unsigned char d[16];
    EXPECT_FALSE(b.GetDigest(d));
}

TEST(BlobTest, ReadFromFailedStreamChangesNothing)
{
    Blob b(3, "abc", "keep");
    std::istringstream in("data");
    // With the fail bit already set, Read must stop before it touches size, source or bytes,
    // unlike the empty stream above.
    in.setstate(std::ios::failbit);
    b.Read(in, "new");
    EXPECT_EQ(3u, b.GetSize());
    EXPECT_EQ("keep", b.GetSource());
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", DigestOf(b));
}

TEST(BlobTest, ShortSizedStreamKeepsOnlyBytesRead)
{
    // The buffer claims 100 bytes and delivers ten. Size and digest must follow what arrived,
    // without the unfilled rest.
    LyingBuf buf("0123456789", 100);
    std::istream in(&buf);
    Blob b;
    b.Read(in, "short");
    ASSERT_EQ(10u, b.GetSize());
    EXPECT_EQ("0123456789", std::string(b.GetData(), b.GetSize()));
    EXPECT_EQ(Md5Hex("0123456789"), DigestOf(b));
}

TEST(BlobTest, SizeBeyond32BitsThrowsAndKeepsBytes)
{
    // The claim is 5368709120 bytes, above the 32-bit limit of 4294967295. The blob keeps its
    // state only if the size is converted before the old bytes are given up.
    LyingBuf buf("0123456789", std::streamoff(5) << 30);
    std::istream in(&buf);
    Blob b(3, "abc", "keep");
    EXPECT_THROW(b.Read(in, "huge"), boost::numeric::bad_numeric_cast);
    EXPECT_EQ(3u, b.GetSize());
    EXPECT_EQ("keep", b.GetSource());
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", DigestOf(b));
}

TEST(BlobTest, XmlArchiveRoundTrip)
{
    const std::string data = Pattern(300);
    Blob b(data.size(), data.data(), "C:/profiles/a.icc");
    std::ostringstream os;
    {
        // The archive writes its closing tags when it is destroyed, so the text is complete only
        // after this block.
        boost::archive::xml_oarchive oa(os);
        oa << boost::serialization::make_nvp("blob", b);
    }
    EXPECT_NE(std::string::npos, os.str().find("<source>C:/profiles/a.icc</source>"));
    EXPECT_NE(std::string::npos, os.str().find("<size>300</size>"));

    // Loading into a filled blob shows that bytes, source and digest are all replaced.
    Blob loaded(3, "old", "old");
    std::istringstream is(os.str());
    {
        boost::archive::xml_iarchive ia(is);
        ia >> boost::serialization::make_nvp("blob", loaded);
    }
    EXPECT_EQ(data, std::string(loaded.GetData(), loaded.GetSize()));
    EXPECT_EQ("C:/profiles/a.icc", loaded.GetSource());
    EXPECT_EQ(Md5Hex(data), DigestOf(loaded));
}

TEST(BlobTest, XmlArchiveOfEmptyBlob)
{
    Blob b;
    std::ostringstream os;
    {
        boost::archive::xml_oarchive oa(os);
        oa << boost::serialization::make_nvp("blob", b);
    }
    EXPECT_NE(std::string::npos, os.str().find("<size>0</size>"));
    // An empty blob writes no data element, so loading has to go by the size and not look for one.
    EXPECT_EQ(std::string::npos, os.str().find("<data>"));

    Blob loaded(3, "old", "old");
    std::istringstream is(os.str());
    {
        boost::archive::xml_iarchive ia(is);
        ia >> boost::serialization::make_nvp("blob", loaded);
    }
    EXPECT_EQ(0u, loaded.GetSize());
    EXPECT_EQ("", loaded.GetSource());
}

TEST(BlobTest, XmlArchiveWithLyingSizeFailsAndKeepsBlob)
{
    Blob b(4, "abcd", "src");
    std::ostringstream os;
    {
        boost::archive::xml_oarchive oa(os);
        oa << boost::serialization::make_nvp("blob", b);
    }
    std::string text = os.str();
    std::size_t at = text.find("<size>4</size>");
    ASSERT_NE(std::string::npos, at);
    // The replaced text is 14 characters long. The archive now announces 400 bytes but still
    // carries the data of four.
    text.replace(at, 14, "<size>400</size>");

    Blob loaded(3, "old", "old");
    std::istringstream is(text);
    EXPECT_ANY_THROW({
        boost::archive::xml_iarchive ia(is);
        ia >> boost::serialization::make_nvp("blob", loaded);
    });
    // A failed load must leave the target as it was, so the old content may be replaced only after
    // the data has proved complete.
    EXPECT_EQ(3u, loaded.GetSize());
    EXPECT_EQ("old", loaded.GetSource());
}

} // namespace blob_test
