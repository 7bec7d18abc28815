// The program's command line and the texts of the commands between
// instances.

#include "gui/app/command_line.h"

#include <sys/stat.h>

#include <memory>

#include <boost/filesystem/operations.hpp>
#include <wx/cmdline.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgout.h>

#include "core/paths.h"

namespace Velbrook {

void DeclareCommandLine(wxCmdLineParser& parser)
{
    parser.AddOption("i", "image", _("image file to process"), wxCMD_LINE_VAL_STRING);
    parser.AddOption("s", "settings", _("settings file with which to process the image"),
                     wxCMD_LINE_VAL_STRING);
    parser.AddLongSwitch("debug", wxEmptyString);
    parser.AddParam("file", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

CommandLine ParseCommandLine(const std::vector<std::string>& args, bool showUsage)
{
    CommandLine result;
    std::vector<std::unique_ptr<wxChar[]>> storage;
    std::vector<wxChar*> argv;
    storage.reserve(args.size());
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) {
        const wxString text = wxString::FromUTF8(arg.data(), arg.size());
        const std::wstring wide = text.ToStdWstring();
        std::unique_ptr<wxChar[]> copy(new wxChar[wide.size() + 1]);
        std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, copy.get());
        argv.push_back(copy.get());
        storage.push_back(std::move(copy));
    }
    argv.push_back(nullptr);
    if (args.empty())
        return result;

    wxCmdLineParser parser(static_cast<int>(args.size()), argv.data());
    DeclareCommandLine(parser);
    wxString message;
    {
        // The parser prints its errors through the message output: route
        // that into a log buffer and keep the text in the result instead.
        wxLogBuffer* buffer = new wxLogBuffer;
        wxLog* previous = wxLog::SetActiveTarget(buffer);
        wxMessageOutput* previousOutput = wxMessageOutput::Set(new wxMessageOutputLog);
        const int rc = parser.Parse(showUsage);
        delete wxMessageOutput::Set(previousOutput);
        wxLog::SetActiveTarget(previous);
        message = buffer->GetBuffer();
        delete buffer;
        if (rc != 0) {
            result.error = message.utf8_string();
            if (result.error.empty())
                result.error = "invalid command line";
            return result;
        }
    }
    return ReadParsedCommandLine(parser);
}

CommandLine ReadParsedCommandLine(const wxCmdLineParser& parser)
{
    CommandLine result;
    result.parsed = true;
    result.debug = parser.Found("debug");
    wxString value;
    if (parser.Found("i", &value)) {
        result.hasImage = true;
        result.image = value.utf8_string();
    }
    if (parser.Found("s", &value)) {
        result.hasSettings = true;
        result.settings = value.utf8_string();
    }
    if (parser.GetParamCount() > 0) {
        result.hasFile = true;
        result.file = parser.GetParam(0).utf8_string();
    }
    return result;
}

std::string FullPath(const std::string& path)
{
    boost::system::error_code ec;
    boost::filesystem::path p(path);
    if (p.is_relative()) {
        const boost::filesystem::path current = boost::filesystem::current_path(ec);
        if (!ec)
            p = current / p;
    }
    return NormalizePath(p).string();
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

CommandLineRequest Evaluate(const CommandLine& line, bool requireAbsolute)
{
    CommandLineRequest request;
    if (!line.parsed)
        return request;
    auto usable = [requireAbsolute](const std::string& path) {
        if (requireAbsolute && (path.empty() || path[0] != '/'))
            return false;
        return IsRegularFile(path);
    };
    // A line break would split the path in the command that hands a run
    // request to another instance. A file argument is never handed over:
    // any name will do.
    auto handable = [&usable](const std::string& path) {
        return path.find_first_of("\r\n") == std::string::npos && usable(path);
    };
    if (line.hasImage && line.hasSettings) {
        if (handable(line.image) && handable(line.settings)) {
            request.hasRunRequest = true;
            request.run.image = FullPath(line.image);
            request.run.settings = FullPath(line.settings);
        }
        return request;
    }
    if (line.hasFile && usable(line.file))
        request.file = FullPath(line.file);
    return request;
}

namespace {

bool ValidUtf8(const unsigned char* s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

} // namespace

bool SplitRemoteCommand(const char* data, std::size_t size, std::vector<std::string>& out)
{
    out.clear();
    if (!data && size)
        return false;
    if (size > kMaxRemoteCommand)
        return false;
    // One terminating NUL is part of the command's length.
    if (size > 0 && data[size - 1] == '\0')
        --size;
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == '\0')
            return false;
    if (!ValidUtf8(reinterpret_cast<const unsigned char*>(data), size))
        return false;
    std::string piece;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            if (!piece.empty())
                out.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        out.push_back(std::move(piece));
    return true;
}

std::string MakeRaiseCommand()
{
    return "Raise";
}

std::string MakeRunCommand(const DesignInfo& info)
{
    return "Run\n-i\n" + info.image + "\n-s\n" + info.settings;
}

std::string VersionKey(const std::string& version)
{
    const std::size_t first = version.find('.');
    if (first == std::string::npos)
        return version;
    const std::size_t second = version.find('.', first + 1);
    if (second == std::string::npos)
        return version;
    return version.substr(0, second);
}

} // namespace Velbrook
