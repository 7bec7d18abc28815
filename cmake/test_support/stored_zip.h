// ZIP archives of stored (uncompressed) entries put together byte by byte at
// test (or benchmark) time, with full control over names and contents: no
// ZIP writer of the system is needed to make the files its readers take.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace StoredZip {

// The CRC-32 of the bytes, as a ZIP entry carries it.
inline std::uint32_t Crc32(const std::string& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Little-endian fields.
inline void Put16(std::string& out, unsigned v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}
inline void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// An archive of the entries (name, bytes) in their order, each stored.
inline std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string out, central;
    for (const auto& e : entries) {
        const std::uint32_t offset = std::uint32_t(out.size());
        std::string header;
        Put16(header, 20);   // version needed
        Put16(header, 0);    // flags
        Put16(header, 0);    // method: stored
        Put16(header, 0);    // time
        Put16(header, 0);    // date
        Put32(header, Crc32(e.second));
        Put32(header, std::uint32_t(e.second.size()));
        Put32(header, std::uint32_t(e.second.size()));
        Put16(header, unsigned(e.first.size()));
        Put16(header, 0);    // extra field length
        out += "PK\x03\x04" + header + e.first + e.second;
        central += "PK\x01\x02";
        Put16(central, 20);  // version made by
        central += header;
        Put16(central, 0);   // comment length
        Put16(central, 0);   // disk
        Put16(central, 0);   // internal attributes
        Put32(central, 0);   // external attributes
        Put32(central, offset);
        central += e.first;
    }
    const std::uint32_t at = std::uint32_t(out.size());
    out += central;
    out += "PK\x05\x06";
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, unsigned(entries.size()));
    Put16(out, unsigned(entries.size()));
    Put32(out, std::uint32_t(central.size()));
    Put32(out, at);
    Put16(out, 0);
    return out;
}

// The same of entries by name (in the order of their names). A template,
// so that a braced list of entries is taken as the list above.
template <class Less>
std::string Archive(const std::map<std::string, std::string, Less>& entries)
{
    return Archive(std::vector<std::pair<std::string, std::string>>(entries.begin(), entries.end()));
}

} // namespace StoredZip
