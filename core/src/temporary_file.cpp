/*
 * Creates uniquely named new files, in the temporary folder or one the caller names, and holds
 * them as C streams. CreateNew does the opening for both the random names drawn from NameGenerator
 * and those supplied by NextName. It leaves errno behind, and the loops that try names go on only
 * after EEXIST. The temporary folder is found by creating a probe file in one candidate after
 * another. TemporaryFile and FileNamer share their stream through a shared pointer, so a file
 * stays open until its last holder lets go.
 */
#include "core/temporary_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>
#include <mutex>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/random_device.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "platform/process.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

const char kPrefix[] = "velbrook";
const int kTemporaryNameTries = 1001;

// Process-wide generator of the six-digit name parts.
class NameGenerator
{
public:
    // The lock covers the first seeding as well as the draw. The range ends at 0xFFFFFF, so a
    // number always fits six hexadecimal digits.
    std::uint32_t Draw()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_seeded) {
            SeedUnpredictably();
            m_seeded = true;
        }
        return m_distribution(m_engine);
    }

    // Setting m_seeded keeps the next Draw from replacing this seed, and the reset drops what the
    // distribution may have kept, so equal seeds give equal sequences of names.
    void Seed(std::uint32_t seed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_engine.seed(seed);
        m_distribution.reset();
        m_seeded = true;
    }

private:
    // Names must not be foreseeable by other users of a shared folder: the
    // state comes from the system's random source, with the clock and the
    // process id only as a last resort.
    void SeedUnpredictably()
    {
        try {
            boost::random::random_device device;
            std::vector<std::uint32_t> words(16);
            for (std::uint32_t& w : words)
                w = device();
            auto first = words.begin();
            m_engine.seed(first, words.end());
        } catch (...) {
            m_engine.seed(static_cast<std::uint32_t>(
                static_cast<unsigned long long>(std::time(nullptr)) + Platform::ProcessId()));
        }
    }

    std::mutex m_mutex;
    bool m_seeded = false;
    boost::random::mt19937 m_engine;
    boost::random::uniform_int_distribution<std::uint32_t> m_distribution { 0, 0xFFFFFF };
};

NameGenerator& Names()
{
    static NameGenerator generator;
    return generator;
}

std::shared_ptr<std::FILE> Hold(std::FILE* file)
{
    // A shared pointer built with its own deleter calls it even for a null pointer, hence the test
    // before fclose.
    return std::shared_ptr<std::FILE>(file, [](std::FILE* f) {
        if (f)
            std::fclose(f);
    });
}

// Creates `path` as a new file (never through a link, never an existing
// file), owner read/write. -1 with errno set on failure.
int CreateNew(const std::string& path, int access)
{
    int fd;
    do {
        fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens a new temporary file at `path` in `mode` ("w+b" or "w+bD").
std::FILE* OpenNewTemporary(const std::string& path, bool deleteOnClose)
{
    int fd = CreateNew(path, O_RDWR);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "w+b");
    if (!file) {
        // close and unlink may change errno, and callers decide by it whether another name is
        // worth trying.
        int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
        return nullptr;
    }
    if (deleteOnClose)
        ::unlink(path.c_str()); // gone with the last handle
    return file;
}

void AddCandidate(std::vector<std::string>& candidates, const char* variable)
{
    const char* value = std::getenv(variable);
    if (value && *value)
        candidates.push_back(value);
}

} // namespace

namespace Detail {
void SeedTemporaryNames(std::uint32_t seed)
{
    Names().Seed(seed);
}
} // namespace Detail

std::string FindTemporaryDirectory()
{
    std::vector<std::string> candidates;
    boost::system::error_code ec;
    fs::path system = fs::temp_directory_path(ec);
    if (!ec && !system.empty())
        candidates.push_back(system.string());
    AddCandidate(candidates, "TMP");
    AddCandidate(candidates, "TMPDIR");
    AddCandidate(candidates, "TEMP");
    candidates.push_back("/tmp");

    for (const std::string& candidate : candidates) {
        // The folder must be passed: with a null one CreateTemporaryFile would call
        // GetTemporaryDirectory, which may itself be waiting for this search. The probe is opened
        // as delete-on-close, so it leaves no file behind.
        std::FILE* probe = CreateTemporaryFile(true, candidate.c_str(), kPrefix, false);
        if (probe) {
            std::fclose(probe);
            return candidate;
        }
    }
    return std::string();
}

std::string GetTemporaryDirectory()
{
    static std::once_flag once;
    static std::string folder;
    // The result, even an empty one, is kept for the life of the process, so later changes to the
    // environment have no effect. If the search throws, the next call searches again.
    std::call_once(once, [] { folder = FindTemporaryDirectory(); });
    return folder;
}

std::FILE* CreateTemporaryFile(bool deleteOnClose, const char* folder, const char* prefix, bool report,
                               std::string* outPath, std::string* outMode)
{
    // The D is only a label for outMode and GetStream; fdopen never sees it, and the deletion
    // comes from the unlink in OpenNewTemporary.
    const char* mode = deleteOnClose ? "w+bD" : "w+b";
    std::string base = folder ? std::string(folder) : GetTemporaryDirectory();
    if (base.empty()) {
        if (report)
            std::cerr << "Error creating temporary file -- temporary directory not found" << std::endl;
        return nullptr;
    }
    const char last = base[base.size() - 1];
    if (last != '/' && last != '\\') {
        // A missing separator is added in the style the folder already uses, or as '/' if it has
        // none. With prefix "velbrook" and a draw of 255, "/tmp" leads to "/tmp/velbrook0000ff".
        std::string::size_type sep = base.find_first_of("/\\");
        base += sep == std::string::npos ? '/' : base[sep];
    }
    if (prefix)
        base += prefix;

    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%0*x", 6, static_cast<unsigned>(Names().Draw()));
        const std::string path = base + digits;
        std::FILE* file = OpenNewTemporary(path, deleteOnClose);
        if (file) {
            // The outputs are written only on success. With deleteOnClose the path is already
            // unlinked here and no longer names the open file.
            if (outPath)
                *outPath = path;
            if (outMode)
                *outMode = mode;
            return file;
        }
        // A taken name means: draw again. Anything else (missing or
        // read-only folder, no permission) fails for every name alike.
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

TemporaryFile::TemporaryFile(bool byPath, const char* prefix, const char* folder)
    : m_byPath(byPath ? 1 : 0)
{
    std::FILE* file = CreateTemporaryFile(!byPath, folder, prefix, false, &m_path, &m_mode);
    if (file)
        m_stream = Hold(file);
}

TemporaryFile::~TemporaryFile() = default;

std::FILE* TemporaryFile::GetFile()
{
    // The returned shared pointer is gone at the end of this line; m_stream keeps the file open,
    // so the raw pointer must not be used after Close.
    return GetStream().get();
}

std::shared_ptr<std::FILE> TemporaryFile::GetStream()
{
    if (!m_stream && !m_path.empty()) {
        // Reopening after Close makes a new, empty file under the old name. The create is
        // exclusive, so if that name was taken meanwhile the result is null.
        std::FILE* file = OpenNewTemporary(m_path, m_mode == "w+bD");
        if (file)
            m_stream = Hold(file);
    }
    return m_stream;
}

void TemporaryFile::Close()
{
    m_stream.reset();
    if (m_byPath && !m_path.empty())
        ::unlink(m_path.c_str());
}

FileNamer::FileNamer(const fs::path& folder)
    : m_folder(folder), m_tryLimit(DefaultTryLimit)
{
}

FileNamer::~FileNamer() = default;

bool FileNamer::CreateUniqueFile()
{
    std::string name;
    for (int tries = 0; tries < m_tryLimit; ++tries) {
        // A subclass ends the search by returning false. On failure m_stream and m_chosenPath keep
        // their earlier values.
        if (!NextName(name))
            return false;
        const fs::path candidate = m_folder / name;
        int fd = CreateNew(candidate.string(), O_WRONLY);
        if (fd >= 0) {
            std::FILE* file = ::fdopen(fd, "wb");
            if (!file) {
                ::close(fd);
                ::unlink(candidate.c_str());
                return false;
            }
            m_stream = Hold(file);
            m_chosenPath = candidate;
            return true;
        }
        // Only a taken name is worth another try; a missing folder, a bad
        // name or a refusal would fail the same way for every name.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

IncrementalFileNamer::IncrementalFileNamer(const fs::path& folder, const std::string& pattern, std::int32_t start)
    : FileNamer(folder), m_pattern(pattern), m_counter(start)
{
}

bool IncrementalFileNamer::NextName(std::string& name)
{
    if (m_pattern.empty())
        return false;
    // The largest value is never used, because stepping past it would overflow the signed counter.
    if (m_counter == std::numeric_limits<std::int32_t>::max())
        return false;
    try {
        name = (boost::format(m_pattern) % m_counter).str();
    } catch (const boost::io::format_error&) {
        return false; // not a pattern with one integer placeholder
    }
    // The counter moves on whether or not the name proves free, and is kept between calls. With
    // "scan%03d.tif" and a start of 7, an existing scan007.tif leads to scan008.tif and leaves the
    // counter at 9.
    ++m_counter;
    return true;
}

} // namespace Velbrook
