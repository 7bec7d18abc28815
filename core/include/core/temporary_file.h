#pragma once
// Scratch files and numbered output files.
//
// Temporary files are created in one temporary folder per process, found on
// first use, and are named "velbrook" followed by six random lower-case
// hexadecimal digits. They are always created as new files (never through a
// symbolic link, never by opening a file that exists) and are readable and
// writable by the owner only. A file in the mode "w+bD" has no name on disk
// once created: it disappears when its last handle closes, also when the
// process dies.
//
// Numbered files ("job_0.log", "job_1.log", ...) are created by a FileNamer
// that proposes names until one can be created as a new file.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

namespace Velbrook {

// The process-wide temporary folder: FindTemporaryDirectory's answer on the
// first call, kept for the life of the process. Empty when no folder works.
std::string GetTemporaryDirectory();

// Tries, in order, the system's temporary folder (TMPDIR, TMP, TEMP,
// TEMPDIR, else "/tmp"), then $TMP, $TMPDIR, $TEMP and "/tmp", and answers
// the first in which a temporary file can be created; empty when none.
std::string FindTemporaryDirectory();

// Creates and opens a new file named folder + separator + prefix + six
// hexadecimal digits. A null `folder` means the temporary folder; when there
// is none, null is returned (with "Error creating temporary file --
// temporary directory not found" on the standard error stream when `report`
// is set). Mode "w+bD" when `deleteOnClose`, else "w+b"; both read and
// write. A taken name is never opened: another number is drawn, up to 1001
// names. Null also when the folder refuses new files. `outPath` and
// `outMode`, when given, receive the full path and the mode.
std::FILE* CreateTemporaryFile(bool deleteOnClose, const char* folder, const char* prefix, bool report,
                               std::string* outPath = nullptr, std::string* outMode = nullptr);

class TemporaryFile
{
public:
    // byPath: a named file that Close removes; otherwise a file that goes
    // away by itself when its last handle closes.
    explicit TemporaryFile(bool byPath = false, const char* prefix = "velbrook", const char* folder = nullptr);
    ~TemporaryFile();

    // The open stream; when none is open but the path is known (after
    // Close) the file is created anew, empty, with the stored mode.
    std::FILE* GetFile();
    std::shared_ptr<std::FILE> GetStream();

    // Closes the stream (when this is its last holder) and removes a
    // by-path file. The destructor closes but never removes.
    void Close();

    const std::string& GetPath() const { return m_path; }
    const std::string& GetMode() const { return m_mode; }
    bool IsByPath() const { return m_byPath != 0; }

private:
    std::int32_t m_byPath;
    std::shared_ptr<std::FILE> m_stream;
    std::string m_path;
    std::string m_mode;
};

class FileNamer
{
public:
    // How many taken names CreateUniqueFile passes over before it gives up.
    enum { DefaultTryLimit = 100000 };

    explicit FileNamer(const boost::filesystem::path& folder);
    virtual ~FileNamer();

    // The next name to try; false when there is none.
    virtual bool NextName(std::string& name) = 0;

    // Creates the first proposed name that does not exist yet in the
    // folder, as a new file (owner read/write) open for binary writing, and
    // keeps its stream and path. False when the namer runs out of names,
    // when the folder is missing, a name is not valid, creation is refused
    // for another reason than a taken name, or the try limit is reached.
    bool CreateUniqueFile();

    const boost::filesystem::path& GetFolder() const { return m_folder; }
    const boost::filesystem::path& GetChosenPath() const { return m_chosenPath; }
    std::FILE* GetFile() const { return m_stream.get(); }
    std::shared_ptr<std::FILE> GetStream() const { return m_stream; }
    // Closes the stream (when this is its last holder).
    void CloseFile() { m_stream.reset(); }

    void SetTryLimit(int limit) { m_tryLimit = limit; }
    int GetTryLimit() const { return m_tryLimit; }

protected:
    boost::filesystem::path m_folder;
    boost::filesystem::path m_chosenPath;
    std::shared_ptr<std::FILE> m_stream;
    int m_tryLimit;
};

// Names from a format text with one integer placeholder (Boost.Format
// syntax, "job_%d.log") and a counter.
class IncrementalFileNamer : public FileNamer
{
public:
    IncrementalFileNamer(const boost::filesystem::path& folder, const std::string& pattern, std::int32_t start = 0);

    // False for an empty or unusable pattern and when the counter would
    // overflow; else the formatted name, and the counter moves on.
    bool NextName(std::string& name) override;

    std::int32_t GetCounter() const { return m_counter; }
    const std::string& GetPattern() const { return m_pattern; }

private:
    std::string m_pattern;
    std::int32_t m_counter;
};

namespace Detail {
// Restarts the process-wide name generator from a known seed, so that tests
// can foresee the names it draws (mt19937, uniform over 0 ... 0xFFFFFF).
void SeedTemporaryNames(std::uint32_t seed);
} // namespace Detail

} // namespace Velbrook
