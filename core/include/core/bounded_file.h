#pragma once
// Reading a whole file from outside held to a bound: its size is checked
// before anything is read, and so are the bytes actually read, so a file
// that grows while it is read never passes the bound. Only a regular file is
// read: a FIFO, a device or a folder is refused without waiting for a
// writer.

#include <cstdint>
#include <string>

namespace Velbrook {

enum class BoundedRead {
    kRead,          // the file's bytes, at most the bound
    kBeyondBound,   // the file holds more than the bound
    kNotRegular,    // a folder, FIFO, device or socket
    kUnreadable,    // missing, or it cannot be opened or read
};

// Reads the file named by `path` (bytes, as the file system takes them)
// into `bytes` when it is a regular file of at most `limit` bytes; `bytes`
// is left empty otherwise.
BoundedRead ReadFileWithin(const std::string& path, std::uint64_t limit, std::string& bytes);

// A size as bounds are given: "256 KiB", "16 MiB" (whole KiB or MiB), else
// the number of bytes ("100 bytes").
std::string BoundText(std::uint64_t bytes);

} // namespace Velbrook
