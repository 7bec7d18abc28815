/*
 * Keeps a debug report in a folder of its own below the crash folder, with an XML index, so that
 * it can be saved, loaded later and packed. Construction derives the names; an empty
 * m_reportFolder means that nothing can be saved. Save copies files from the toolkit's scratch
 * folder into the report folder, and Load goes the other way once the index and the files it lists
 * have been checked.
 */
#include "widgets/crash_report.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "widgets/crash_index.h"
#include "widgets/private_folder.h"
#include "wx_utf8.h"
#include "widgets/wx_text.h"

namespace Velbrook {
namespace {

// The result has to fit into the buffer with its terminator; the two formats used here give 15 and
// 19 characters for a four-digit year.
std::string LocalTime(const char* format)
{
    char buffer[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm;
    localtime_r(&now, &tm);
    std::strftime(buffer, sizeof buffer, format, &tm);
    return buffer;
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

wxVelbrookCrashReport::wxVelbrookCrashReport() : m_crashFolder(PrivateFiles::CrashFolder())
{
    Init();
}

wxVelbrookCrashReport::wxVelbrookCrashReport(const std::string& crashFolder)
    : m_crashFolder(crashFolder)
{
    Init();
}

wxString wxVelbrookCrashReport::GetReportName() const
{
    if (wxTheApp && !wxTheApp->GetAppName().empty())
        return wxTheApp->GetAppName();
    return wxS("wx");
}

// Creates the crash folder only. The report folder is just named here and made by MakeReportFolder
// when something is about to be written.
void wxVelbrookCrashReport::Init()
{
    std::string error;
    if (!PrivateFiles::EnsureFolder(m_crashFolder, &error)) {
        wxLogSysError(_("Failed to create directory \"%s\""), ShownText(m_crashFolder));
        wxLogError(_("Debug report couldn't be created."));
        m_reportFolder.clear();
        m_indexPath.clear();
        return;
    }
    // The process id and the time keep reports apart, as in "wx_dbgrpt-4711-" followed by the
    // time. Folder, index and compressed file share this name.
    const std::string name = Utf8(GetReportName()) + "_dbgrpt-" + std::to_string(::getpid()) + "-" +
                             LocalTime("%Y%m%dT%H%M%S");
    m_reportFolder = m_crashFolder + "/" + name;
    m_indexPath = m_reportFolder + "/" + name + ".xml";
    SetCompressedFileDirectory(FileNameString(m_crashFolder));
    SetCompressedFileBaseName(FileNameString(name));
}

bool wxVelbrookCrashReport::MakeReportFolder()
{
    return !m_reportFolder.empty() && PrivateFiles::EnsureFolder(m_reportFolder);
}

wxString wxVelbrookCrashReport::GetIndexFile(bool create)
{
    if (create && !m_indexPath.empty() && MakeReportFolder()) {
        // O_EXCL leaves an existing index as it is, and 0600 keeps a new one to its owner. A
        // failed open is ignored, since the path is returned either way.
        const int fd = ::open(m_indexPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    return FileNameString(m_indexPath);
}

// Copies the files first and writes the index last, so a failed copy returns before the index is
// replaced. m_indexPath changes only on success.
bool wxVelbrookCrashReport::Save(const wxString& indexFile)
{
    if (m_reportFolder.empty() || !MakeReportFolder())
        return false;
    CrashIndex::Index index;
    index.dir = m_reportFolder;
    index.timestamp = LocalTime("%Y-%m-%dT%H:%M:%S");
    const std::string scratch = Utf8(GetDirectory());
    for (size_t i = 0; i < GetFilesCount(); ++i) {
        wxString name, description;
        GetFile(i, &name, &description);
        const std::string file = Utf8(name);
        std::string bytes;
        // If both folders are the same, the files are in place already and only need listing.
        if (scratch != m_reportFolder) {
            if (!PrivateFiles::ReadSmallFile(scratch + "/" + file, 256u * 1024u * 1024u, bytes) ||
                !PrivateFiles::ReplaceFile(m_reportFolder + "/" + file, bytes))
                return false;
        }
        index.files.push_back({file, Utf8(description)});
    }
    const std::string target = Utf8(indexFile);
    if (!PrivateFiles::ReplaceFile(target, CrashIndex::Write(index)))
        return false;
    m_indexPath = target;
    return true;
}

bool wxVelbrookCrashReport::Save(wxString* fileName)
{
    const wxString index = FileNameString(m_indexPath);
    if (m_indexPath.empty() || !Save(index))
        return false;
    if (fileName)
        *fileName = index;
    return true;
}

// After a failure m_reportFolder stays empty, so Save refuses until a later Load succeeds.
bool wxVelbrookCrashReport::Load(const wxString& indexFile)
{
    // Forget the current files (their scratch copies are deleted). Reset is
    // not used: it would make the toolkit forget its scratch folder, and
    // files added later would be copied into the working folder.
    while (GetFilesCount() > 0) {
        wxString name, description;
        GetFile(0, &name, &description);
        RemoveFile(name);
    }
    m_reportFolder.clear();
    if (GetDirectory().empty())
        return false;  // the toolkit could not make its scratch folder
    const std::string path = Utf8(indexFile);
    std::string bytes;
    if (!PrivateFiles::ReadSmallFile(path, CrashIndex::kMaxIndexSize, bytes))
        return false;
    CrashIndex::Index index;
    if (!CrashIndex::Parse(bytes, index))
        return false;
    // The folder name comes from the content of the index, so it must be checked before files
    // below it are opened.
    if (!CrashIndex::IsInsideFolder(index.dir, m_crashFolder))
        return false;
    // A pass of its own, so that one bad entry rejects the report before any file is added. lstat
    // does not follow links, hence a symbolic link is not a regular file here.
    for (const CrashIndex::Entry& entry : index.files) {
        const std::string file = index.dir + "/" + entry.filename;
        struct stat st;
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
    }
    for (const CrashIndex::Entry& entry : index.files)
        AddFile(FileNameString(index.dir + "/" + entry.filename), ShownText(entry.description));
    m_reportFolder = index.dir;
    m_indexPath = path;
    // A loaded report is packed under its own folder's name, not under the one made by Init.
    SetCompressedFileBaseName(FileNameString(BaseName(index.dir)));
    return true;
}

bool wxVelbrookCrashReport::DoProcess()
{
    const bool ok = wxDebugReportCompress::DoProcess();
    // The index goes only after the base class has succeeded; after a failure it is still there to
    // be loaded again.
    if (ok && !m_indexPath.empty()) {
        struct stat st;
        if (::lstat(m_indexPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(m_indexPath.c_str());
    }
    return ok;
}

} // namespace Velbrook
