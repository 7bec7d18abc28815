#pragma once
// Blob: a shared byte buffer with the text of its origin and a lazily
// computed MD5 digest, so that identical data can be recognised by digest.
//
// Copy construction makes a private copy of the bytes; assignment shares the
// other's array. An array is changed in place only while exactly one Blob
// holds it, so Allocate and Read never change bytes another Blob sees.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/serialization/binary_object.hpp>
#include "core/archive_limits.h"
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>

namespace Velbrook {

class Blob
{
public:
    typedef std::vector<char> Bytes;
    enum { DigestSize = 16 };

    // With a non-null `data`: a copy of `size` bytes and the source text
    // (when not null). With a null `data` the Blob stays empty.
    Blob(std::size_t size = 0, const void* data = nullptr, const char* source = nullptr);
    // The rest of the stream (see Read).
    explicit Blob(std::istream& in, const char* source = nullptr);

    // A private copy of the other's bytes; no source, digest not computed.
    Blob(const Blob& other);
    // Shares the other's bytes, digest and source.
    Blob& operator=(const Blob& other);
    Blob(Blob&& other) noexcept = default;
    Blob& operator=(Blob&& other) noexcept = default;

    // Prepares exactly `n` bytes for the caller to fill (new zero bytes when
    // the array was absent or shared); clears the digest and the source.
    char* Allocate(std::size_t n);

    // Replaces the bytes by the rest of the stream and sets the source (empty
    // when null). A stream already failed leaves the Blob untouched. A
    // seekable stream is read by its size, and when it delivers fewer bytes
    // than its size claimed the Blob holds only the bytes that arrived. A
    // size beyond 32 bits raises boost::numeric::bad_numeric_cast.
    void Read(std::istream& in, const char* source = nullptr);

    // Writes the 16-byte MD5 digest of the bytes to `out`; false (and `out`
    // untouched) when the Blob holds no bytes.
    bool GetDigest(unsigned char out[DigestSize]) const;
    // The digest as 32 lower-case hexadecimal digits; empty without bytes.
    std::string GetDigestText() const;

    std::size_t GetSize() const { return m_bytes ? m_bytes->size() : 0; }
    // First byte of the array; null when there is no array.
    const char* GetData() const { return m_bytes && !m_bytes->empty() ? m_bytes->data() : nullptr; }
    const std::string& GetSource() const { return m_source; }
    void SetSource(const std::string& source) { m_source = source; }
    bool IsEmpty() const { return GetSize() == 0; }

    // Archive form (XML archives): "source", "size" and, for a non-zero
    // size, "data" as the archive's Base64 binary object. An archive that
    // leaves binary objects of that size out (core/archive_limits.h) skips
    // "data", and the Blob is empty.
    template <class Archive>
    void save(Archive& ar, const unsigned int /*version*/) const
    {
        std::uint32_t size = static_cast<std::uint32_t>(GetSize());
        ar << boost::serialization::make_nvp("source", m_source);
        ar << boost::serialization::make_nvp("size", size);
        if (size != 0) {
            boost::serialization::binary_object data(m_bytes->data(), size);
            ar << boost::serialization::make_nvp("data", data);
        }
    }

    template <class Archive>
    void load(Archive& ar, const unsigned int /*version*/)
    {
        // Read into a fresh Blob so that a failed load leaves this one as
        // it was.
        std::string source;
        std::uint32_t size = 0;
        ar >> boost::serialization::make_nvp("source", source);
        ar >> boost::serialization::make_nvp("size", size);
        SerializationHelper::CheckArchiveLength(ar, size);
        if (size != 0 && !SerializationHelper::TakesBinary(ar, size)) {
            // Beyond what the reader takes: left out, its text never
            // decoded; the Blob is empty.
            SerializationHelper::SkipBinary(ar, "data", size);
            m_bytes.reset();
            m_digestValid = false;
            m_source = source;
            return;
        }
        std::shared_ptr<Bytes> bytes;
        if (size != 0) {
            bytes = std::make_shared<Bytes>(size);
            boost::serialization::binary_object data(bytes->data(), size);
            ar >> boost::serialization::make_nvp("data", data);
        }
        m_bytes = bytes;
        m_digestValid = false;
        m_source = source;
    }

    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    bool Shared() const { return m_bytes && m_bytes.use_count() > 1; }

    std::shared_ptr<Bytes> m_bytes;
    mutable bool m_digestValid;
    mutable unsigned char m_digest[DigestSize];
    std::string m_source;
};

} // namespace Velbrook

#include <boost/serialization/version.hpp>
BOOST_CLASS_VERSION(Velbrook::Blob, 1)
