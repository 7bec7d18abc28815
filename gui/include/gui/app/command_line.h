#pragma once
// The program's command line and the commands a second instance sends.
//
// Command line: options "-i"/"--image" and "-s"/"--settings" (texts), the
// switch "--debug" and one optional parameter "file"; nothing else (no help
// or verbosity switches). ParseCommandLine parses an argument list (the
// first entry is the program name) with the toolkit's parser; Evaluate
// turns a parsed line into a run request or a file argument.
//
// File names are bytes: the arguments' bytes are taken as given, UTF-8 or
// not, and the paths of a parsed line are those bytes.
//
// Remote commands: one text ("Raise", "Run\n-i\n<image>\n-s\n<settings>")
// split at carriage returns and line feeds, empty pieces dropped; its file
// names are bytes as they are (UTF-8 or not). SplitRemoteCommand refuses
// texts over kMaxRemoteCommand bytes or with a NUL byte inside (one
// terminating NUL is allowed).
//
// Threads: ParseCommandLine on the main thread (the parser prints through
// the toolkit's process-wide message output, which it sets while it
// parses); the rest on any thread, nothing here keeps state.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class wxCmdLineParser;

namespace Velbrook {

// Declares the program's options on a parser (help texts translated).
void DeclareCommandLine(wxCmdLineParser& parser);

struct CommandLine {
    bool parsed = false;     // false: the parser refused the line
    std::string error;       // the parser's message when it refused
    bool debug = false;
    bool hasImage = false, hasSettings = false, hasFile = false;
    std::string image, settings, file;
};

// An argument list as the toolkit's parser takes it, each argument's bytes
// kept (a byte that is no UTF-8 carried as U+DC80..U+DCFF, FileNameString):
// the toolkit's own conversion of the program's arguments drops one that
// is no UTF-8.
class ParserArguments {
public:
    explicit ParserArguments(const std::vector<std::string>& args);
    ParserArguments(const ParserArguments&) = delete;
    ParserArguments& operator=(const ParserArguments&) = delete;
    int Count() const { return static_cast<int>(m_storage.size()); }
    // NULL-terminated, valid while this object lives.
    wchar_t** Values() { return m_values.data(); }

private:
    std::vector<std::wstring> m_storage;
    std::vector<wchar_t*> m_values;
};

// Parses `args` (args[0] is the program name). A refusal's text goes into
// the result, never to the log or the screen (a remote command is parsed
// while the operator may have a box open, and waits on nothing shown);
// with `showUsage` the toolkit's usage text is part of it.
CommandLine ParseCommandLine(const std::vector<std::string>& args, bool showUsage = false);
// The values of a parser that has parsed a line successfully.
CommandLine ReadParsedCommandLine(const wxCmdLineParser& parser);

// A run request: the full paths of an image and of the settings with which
// to print it.
struct DesignInfo {
    std::string image;
    std::string settings;
    // The connection of the second start or print driver that handed the
    // request over (ZentroServer::Requester), told the request's outcome;
    // 0 for the program's own command line.
    std::uint64_t requester = 0;
};

// What a parsed command line asks for.
struct CommandLineRequest {
    bool hasRunRequest = false;
    DesignInfo run;
    std::string file; // the file argument ("" when none)
};

// Both "-i" and "-s" naming regular files: a run request with their full
// paths. Otherwise, without both options, a "file" naming a regular file
// becomes the file argument (full path). Names that are not regular files
// (missing, folders, FIFOs) are ignored without a message. With
// `requireAbsolute` (commands from another instance) relative paths are
// refused too.
CommandLineRequest Evaluate(const CommandLine& line, bool requireAbsolute = false);

// The full path of `path` against the current folder, "." and ".." resolved.
std::string FullPath(const std::string& path);
// Whether `path` names a regular file (links followed; never opened).
bool IsRegularFile(const std::string& path);

constexpr std::size_t kMaxRemoteCommand = 64u * 1024u;

// Splits a remote command; false when it is refused (see above).
bool SplitRemoteCommand(const char* data, std::size_t size, std::vector<std::string>& out);
// The text of the commands.
std::string MakeRaiseCommand();
std::string MakeRunCommand(const DesignInfo& info);

// The version key: the version text cut at its second dot ("5.2.3" gives
// "5.2"); a text with fewer than two dots is used whole.
std::string VersionKey(const std::string& version);

} // namespace Velbrook
