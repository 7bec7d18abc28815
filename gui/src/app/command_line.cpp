// The program's command line and the texts of the commands between
// instances.

#include "gui/app/command_line.h"

#include <sys/stat.h>

#include <memory>

#include <boost/filesystem/operations.hpp>
#include <wx/cmdline.h>
#include <wx/intl.h>
#include <wx/msgout.h>

#include "core/paths.h"
#include "widgets/wx_text.h"

namespace Velbrook {

// Turns program arguments into a request to process an image or open a file, and builds and splits
// the text commands sent between instances. ParseCommandLine runs the toolkit's parser and keeps
// its error text; Evaluate then checks the named files and makes their paths full. MakeRunCommand
// puts each argument on its own line and SplitRemoteCommand cuts at line breaks, which is why
// Evaluate refuses a run request whose paths contain one.
void DeclareCommandLine(wxCmdLineParser& parser)
{
    parser.AddOption("i", "image", _("image file to process"), wxCMD_LINE_VAL_STRING);
    parser.AddOption("s", "settings", _("settings file with which to process the image"),
                     wxCMD_LINE_VAL_STRING);
    parser.AddLongSwitch("debug", wxEmptyString);
    parser.AddParam("file", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

ParserArguments::ParserArguments(const std::vector<std::string>& args)
{
    m_storage.reserve(args.size());
    for (const std::string& arg : args)
        m_storage.push_back(FileNameString(arg).ToStdWstring());
    // Pointers are taken only after m_storage is complete. A short string keeps its characters
    // inside the object, so a later reallocation of the vector would leave them dangling.
    for (std::wstring& arg : m_storage)
        m_values.push_back(&arg[0]);
    m_values.push_back(nullptr);
}

// An empty `args` gives a result with neither `parsed` nor an error set. Otherwise the first
// element stands for the program name, which the parser skips.
CommandLine ParseCommandLine(const std::vector<std::string>& args, bool showUsage)
{
    CommandLine result;
    if (args.empty())
        return result;
    ParserArguments argv(args);
    wxCmdLineParser parser(argv.Count(), argv.Values());
    DeclareCommandLine(parser);
    // The parser prints its refusal through the toolkit's message output:
    // kept here while it parses, the text goes into the result. (Nothing
    // touches the log targets: swapping them shows the messages logged so
    // far, in a box that a remote command would then wait on.)
    class KeptText final : public wxMessageOutput {
    public:
        void Output(const wxString& text) override { kept += text; }
        wxString kept;
    } output;
    wxMessageOutput* const previous = wxMessageOutput::Set(&output);
    const int rc = parser.Parse(showUsage);
    // Restored right after parsing, because `output` is a local object and must not stay installed
    // once this function returns.
    wxMessageOutput::Set(previous);
    if (rc != 0) {
        result.error = FileNameBytes(output.kept);
        // A refusal always carries some text, which tells it apart from the empty command line
        // above.
        if (result.error.empty())
            result.error = "invalid command line";
        return result;
    }
    return ReadParsedCommandLine(parser);
}

// The parser must already have parsed successfully with the options of DeclareCommandLine. The has
// flags separate an option given with an empty value from one not given.
CommandLine ReadParsedCommandLine(const wxCmdLineParser& parser)
{
    CommandLine result;
    result.parsed = true;
    result.debug = parser.Found("debug");
    wxString value;
    if (parser.Found("i", &value)) {
        result.hasImage = true;
        result.image = FileNameBytes(value);
    }
    if (parser.Found("s", &value)) {
        result.hasSettings = true;
        result.settings = FileNameBytes(value);
    }
    if (parser.GetParamCount() > 0) {
        result.hasFile = true;
        result.file = FileNameBytes(parser.GetParam(0));
    }
    return result;
}

std::string FullPath(const std::string& path)
{
    boost::system::error_code ec;
    boost::filesystem::path p(path);
    if (p.is_relative()) {
        // If the current folder cannot be determined, the path stays relative and is only
        // normalized.
        const boost::filesystem::path current = boost::filesystem::current_path(ec);
        if (!ec)
            p = current / p;
    }
    return NormalizePath(p).string();
}

bool IsRegularFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

CommandLineRequest Evaluate(const CommandLine& line, bool requireAbsolute)
{
    CommandLineRequest request;
    if (!line.parsed)
        return request;
    // With requireAbsolute a relative path is refused, since it would be resolved against the
    // current folder of this process.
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
    // Image and settings together take precedence over a file argument: if either is unusable, the
    // request stays empty and the file is not tried. With only one of the two, that one is ignored
    // and the file counts.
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

// Returns false for a null pointer with a size, an oversized command or a NUL inside the text.
// Empty lines are dropped, so "Run\r\n-i" gives the two pieces "Run" and "-i".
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
    std::string piece;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            if (!piece.empty())
                out.push_back(std::move(piece));
            // A moved-from string has no specified content, so it is cleared before the next
            // piece.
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
    // Splits into five pieces, with "Run" in the place of the program name.
    return "Run\n-i\n" + info.image + "\n-s\n" + info.settings;
}

// Cuts at the second dot: "1.4.2" gives "1.4", while "1.4" and "1" come back unchanged.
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
