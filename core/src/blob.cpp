/*
 * Holds a run of bytes behind a shared pointer, together with a source label and an MD5 digest
 * computed on first request. Assignment shares the buffer while copy construction duplicates it,
 * so the code that refills a blob takes a new buffer when the current one is shared. Replacing the
 * bytes also has to drop the cached digest.
 */
#include "core/blob.h"

#include <algorithm>
#include <cstring>
#include <istream>

#include <boost/numeric/conversion/cast.hpp>

#include "core/md5.h"

namespace Velbrook {

Blob::Blob(std::size_t size, const void* data, const char* source)
    : m_digestValid(false)
{
    std::memset(m_digest, 0, sizeof(m_digest));
    // Null data leaves the blob empty whatever the size, and the source is then ignored.
    if (data) {
        char* p = Allocate(size);
        if (size)
            std::memcpy(p, data, size);
        // Set after Allocate, which clears the label.
        if (source)
            m_source = source;
    }
}

Blob::Blob(std::istream& in, const char* source)
    : m_digestValid(false)
{
    std::memset(m_digest, 0, sizeof(m_digest));
    Read(in, source);
}

Blob::Blob(const Blob& other)
    : m_digestValid(false)
{
    std::memset(m_digest, 0, sizeof(m_digest));
    if (other.GetSize() != 0)
        m_bytes = std::make_shared<Bytes>(*other.m_bytes);
}

Blob& Blob::operator=(const Blob& other)
{
    if (this != &other) {
        m_bytes = other.m_bytes;
        m_digestValid = other.m_digestValid;
        std::memcpy(m_digest, other.m_digest, sizeof(m_digest));
        m_source = other.m_source;
    }
    return *this;
}

char* Blob::Allocate(std::size_t n)
{
    // A shared buffer is replaced by n zero bytes, so the other holders keep theirs; an unshared
    // one is resized and keeps its old bytes up to n.
    if (!m_bytes || Shared())
        m_bytes = std::make_shared<Bytes>(n);
    else
        m_bytes->resize(n);
    // Later writes through the returned pointer do not reset this, so fill the buffer before
    // asking for a digest.
    m_digestValid = false;
    m_source.clear();
    return m_bytes->data();
}

void Blob::Read(std::istream& in, const char* source)
{
    if (in.fail())
        return;
    // Needed here because the paths below that reset or clear the buffer bypass Allocate.
    m_digestValid = false;

    in.seekg(0, std::ios::end);
    std::streamoff end = in.fail() ? -1 : static_cast<std::streamoff>(in.tellg());
    if (end >= 0) {
        in.seekg(0, std::ios::beg);
        if (end == 0) {
            m_bytes.reset();
        } else {
            // Throws if the length does not fit 32 bits, before the old bytes are touched.
            std::uint32_t size = boost::numeric_cast<std::uint32_t>(end);
            char* p = Allocate(size);
            std::size_t got = 0;
            while (got < size && in) {
                in.read(p + got, static_cast<std::streamsize>(size - got));
                std::streamsize n = in.gcount();
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            // Keep only what arrived: a tail of zero bytes would be taken
            // for real data (and digested as such).
            if (got == 0)
                m_bytes.reset();
            else if (got < size)
                m_bytes->resize(got);
        }
    } else {
        if (!m_bytes || Shared())
            m_bytes = std::make_shared<Bytes>();
        else
            m_bytes->clear();
        // The failed seek left the stream in a state where every read would fail.
        in.clear();
        char chunk[1024];
        for (;;) {
            in.read(chunk, sizeof(chunk));
            std::streamsize n = in.gcount();
            // Append before testing for failure: 2500 bytes arrive as 1024, 1024 and 452, and the
            // last read also sets failbit.
            if (n > 0)
                m_bytes->insert(m_bytes->end(), chunk, chunk + n);
            if (in.fail())
                break;
        }
        if (m_bytes->empty())
            m_bytes.reset();
    }
    m_source = source ? source : "";
}

bool Blob::GetDigest(unsigned char out[DigestSize]) const
{
    if (!m_digestValid && GetSize() != 0) {
        MD5::Compute(m_bytes->data(), m_bytes->size(), m_digest);
        m_digestValid = true;
    }
    // Still invalid only when the blob is empty; out is then left untouched.
    if (!m_digestValid)
        return false;
    std::memcpy(out, m_digest, sizeof(m_digest));
    return true;
}

std::string Blob::GetDigestText() const
{
    unsigned char digest[DigestSize];
    if (!GetDigest(digest))
        return std::string();
    return MD5::ToHex(digest);
}

} // namespace Velbrook
