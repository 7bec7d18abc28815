#include "core/bounded_file.h"

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Velbrook {

namespace {

// Closes the descriptor when it goes.
struct ClosedOnExit {
    int fd;
    ~ClosedOnExit() { ::close(fd); }
};

} // namespace

BoundedRead ReadFileWithin(const std::string& path, std::uint64_t limit, std::string& bytes)
{
    bytes.clear();
    // Without O_NONBLOCK opening a FIFO would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return BoundedRead::kUnreadable;
    const ClosedOnExit closed{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return BoundedRead::kUnreadable;
    if (!S_ISREG(st.st_mode))
        return BoundedRead::kNotRegular;
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit)
        return BoundedRead::kBeyondBound;

    // One byte more than the bound is asked for: a file that grew since its
    // size was taken shows itself by filling it.
    std::string data;
    data.resize(static_cast<std::size_t>(static_cast<std::uint64_t>(st.st_size) < limit ? st.st_size : limit) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got > limit)
                return BoundedRead::kBeyondBound;
            // The file grew, still within the bound.
            const std::uint64_t room = limit + 1 - got;
            data.resize(got + static_cast<std::size_t>(room < got ? room : (got ? got : 1)));
        }
        const ssize_t n = ::read(fd, &data[got], data.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return BoundedRead::kUnreadable;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit)
        return BoundedRead::kBeyondBound;
    data.resize(got);
    bytes.swap(data);
    return BoundedRead::kRead;
}

std::string BoundText(std::uint64_t bytes)
{
    if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1ull << 10) && bytes % (1ull << 10) == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace Velbrook
