// Reader and writer of colour transfer files ("*.lin").

#include "config/linearization_file.h"

#include <algorithm>
#include <climits>
#include <streambuf>
#include <vector>
#include <istream>
#include <locale>
#include <ostream>
#include <sstream>

#include <boost/algorithm/string/trim.hpp>

namespace Velbrook {

namespace {

const char kHeader[] = "%% Velbrook Color Transfer file";
const char kHeaderLinearization[] = "%% Velbrook Color Transfer Linearization file";

struct Channel {
    char letter;
    const char* array;
    const char* name;
};
const Channel kChannels[] = {
    {'C', "Ctransarray", "Cyan"},   {'M', "Mtransarray", "Magenta"}, {'Y', "Ytransarray", "Yellow"},
    {'V', "Vtransarray", "Black"},  {'W', "Wtransarray", "White"},
};

bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool IsSpace(int c) { return IsBlank(c) || c == '\n'; }

// What a comment line keeps of its text: the rest of a longer line is
// skipped (no header item needs more).
constexpr std::size_t kMaxCommentLine = 64 * 1024;
// What an array line keeps of its first token for the error message; its
// first two and last ten characters decide what the line is.
constexpr std::size_t kMaxTokenKept = 4096;

// Reads the text character by character without ever holding a whole line:
// a line may be tens of megabytes long.
class CharSource {
public:
    explicit CharSource(std::istream& in) : m_buf(in.rdbuf()) {}
    int Get() { return m_buf ? m_buf->sbumpc() : std::char_traits<char>::eof(); }
    int Peek() { return m_buf ? m_buf->sgetc() : std::char_traits<char>::eof(); }
    static bool End(int c) { return c == std::char_traits<char>::eof(); }
    // Skips to the start of the next line.
    void SkipLine()
    {
        for (int c = Get(); !End(c) && c != '\n'; c = Get()) {
        }
    }
    // The rest of the line (at most `keep` characters of it); the line end is
    // consumed, not kept.
    std::string RestOfLine(std::size_t keep)
    {
        std::string text;
        for (int c = Get(); !End(c) && c != '\n'; c = Get())
            if (text.size() < keep)
                text += char(c);
        return text;
    }

private:
    std::streambuf* m_buf;
};

// The first token of a line: the characters up to the first whitespace
// character, or up to a "[" after the first character.
struct FirstToken {
    std::string kept;   // its first kMaxTokenKept characters
    std::string tail;   // its last ten characters
    std::size_t length = 0;
    int delimiter = 0;  // the character that ended it (eof at the end)

    std::string Text() const { return length > kept.size() ? kept + "..." : kept; }
};

FirstToken ReadFirstToken(CharSource& in)
{
    FirstToken t;
    for (int c = in.Get();; c = in.Get()) {
        if (CharSource::End(c) || IsSpace(c) || (c == '[' && t.length > 0)) {
            t.delimiter = c;
            return t;
        }
        ++t.length;
        if (t.kept.size() < kMaxTokenKept)
            t.kept += char(c);
        t.tail += char(c);
        if (t.tail.size() > 10)
            t.tail.erase(0, 1);
    }
}

// Every whitespace character of `text` as one blank: the tokens between
// single whitespace characters joined with single blanks.
std::string Joined(std::string text)
{
    for (char& c : text)
        if (IsSpace(static_cast<unsigned char>(c)))
            c = ' ';
    return text;
}

// Header test of a comment line (`rest`: the text after "%%" and its blank).
bool IsHeader(const std::string& line, const std::string& rest)
{
    const std::string trimmed = boost::algorithm::trim_copy_if(line, [](char c) { return IsSpace(static_cast<unsigned char>(c)); });
    const std::string joined = Joined(rest);
    for (const char* header : {kHeader, kHeaderLinearization}) {
        if (trimmed == header || joined == std::string(header + 3))
            return true;
    }
    return false;
}

// The first token of `text` (up to its first whitespace character) and what
// follows that character.
void SplitFirst(const std::string& text, std::string& first, std::string& rest)
{
    std::size_t at = 0;
    while (at < text.size() && !IsSpace(static_cast<unsigned char>(text[at])))
        ++at;
    first = text.substr(0, at);
    rest = at < text.size() ? text.substr(at + 1) : std::string();
}

// The values of one array, read from just after its "[" up to the first
// "]": decimal integers in turn, as a stream reads them, until the first
// item that is not one; values after the 256th are skipped unread.
struct ArrayValues {
    std::vector<long long> values;   // at most 256
    bool closed = false;             // a "]" was found
};

ArrayValues ReadArrayValues(CharSource& in)
{
    ArrayValues out;
    bool converting = true;
    int c = in.Get();
    while (!CharSource::End(c)) {
        if (c == ']') {
            out.closed = true;
            return out;
        }
        if (!converting || IsSpace(c)) {
            c = in.Get();
            continue;
        }
        // One number: an optional sign and at least one digit.
        bool negative = false;
        if (c == '+' || c == '-') {
            negative = c == '-';
            c = in.Get();
        }
        if (c < '0' || c > '9') {
            converting = false;
            continue;
        }
        unsigned long long magnitude = 0;
        bool overflow = false;
        for (; c >= '0' && c <= '9'; c = in.Get()) {
            if (magnitude > (static_cast<unsigned long long>(LLONG_MAX) - unsigned(c - '0')) / 10)
                overflow = true;
            else
                magnitude = magnitude * 10 + unsigned(c - '0');
        }
        if (overflow) {
            converting = false;
            continue;
        }
        out.values.push_back(negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude));
        if (out.values.size() == 256)
            converting = false;
    }
    return out;
}

} // namespace

bool LinearizationFile::NameForLetter(char letter, std::string& name)
{
    for (const Channel& c : kChannels) {
        if (c.letter == letter) {
            name = c.name;
            return true;
        }
    }
    return false;
}

bool LinearizationFile::LetterForName(const std::string& name, char& letter)
{
    for (const Channel& c : kChannels) {
        if (name == c.name) {
            letter = c.letter;
            return true;
        }
    }
    return false;
}

bool LinearizationFile::Read(std::istream& in, std::string* errorOut)
{
    bool good = in.good();
    bool headerSeen = false;
    bool versionSeen = false;
    std::string channelName;
    std::string error;
    m_name.clear();
    m_description.clear();
    if (m_pCurve)
        m_pCurve->BeginRead();

    CharSource source(in);
    while (good && !CharSource::End(source.Peek())) {
        const FirstToken first = ReadFirstToken(source);
        const bool lineEnded = CharSource::End(first.delimiter) || first.delimiter == '\n';
        if (first.length == 2 && first.kept == "%%" && first.delimiter != '[') {
            // A comment line with header items.
            if (lineEnded)
                continue;
            const std::string rest = source.RestOfLine(kMaxCommentLine);
            const std::string line = "%%" + std::string(1, char(first.delimiter)) + rest;
            std::string item, after;
            SplitFirst(rest, item, after);
            if (item == "Velbrook") {
                if (!headerSeen && IsHeader(line, rest))
                    headerSeen = true;
            } else if (item == "Version") {
                versionSeen = true;
            } else if (item == "Name") {
                m_name = Joined(after);
            } else if (item == "Description") {
                m_description = Joined(after);
            } else if (item == "Color") {
                if (!headerSeen || !versionSeen) {
                    error += "Name and version header items not found\n";
                    good = false;
                }
                std::string rest2;
                SplitFirst(after, channelName, rest2);
            }
            continue;
        }

        // Array lines: "/Xtransarray [ ... ] def", possibly over several
        // lines.  Every other line is skipped unread.
        if (first.length == 0 || first.kept[0] != '/' || first.tail != "transarray") {
            if (!lineEnded)
                source.SkipLine();
            continue;
        }
        std::string name;
        if (first.length < 2 || !NameForLetter(first.kept[1], name)) {
            error += "Unrecognized transfer color \"" + first.Text() + "\"\n";
            good = false;
            break;
        }
        // The values start after the first "[" (on this line or a later one)
        // and end at the first "]" after it; an array cut by the end of the
        // text is ignored.
        bool open = first.delimiter == '[';
        if (!open && !CharSource::End(first.delimiter)) {
            for (int c = source.Get(); !CharSource::End(c); c = source.Get())
                if (c == '[') {
                    open = true;
                    break;
                }
        }
        if (!open)
            continue;
        const ArrayValues array = ReadArrayValues(source);
        if (!array.closed)
            continue;
        source.SkipLine();   // whatever follows the "]" on its line

        CurveInfo::Table table{{0, 0}, {255, 255}};
        bool valueOk = true;
        for (std::size_t entry = 0; entry < array.values.size(); ++entry) {
            const long long value = array.values[entry];
            table[int(entry)] = static_cast<int>(std::max(-1000000LL, std::min(value, 1000000LL)));
            if (value < 0 || value > 255) {
                std::ostringstream msg;
                msg.imbue(std::locale::classic());
                msg << "Invalid value (" << value << ") in \"" << name << "\"transarray\n";
                error += msg.str();
                valueOk = false;
                break;
            }
        }
        if (!valueOk) {
            good = false;
            break;
        }
        if (table.size() == 256) {
            if (m_pCurve)
                m_pCurve->AddChannelFromFile(name, table);
        } else {
            good = false;
        }
    }

    if (good && (!m_pCurve || m_pCurve->GetChannelNames().empty())) {
        error += "No colors found\n";
        good = false;
    }
    if (!good && errorOut)
        *errorOut = error;
    return good;
}

bool LinearizationFile::Write(std::ostream& out, std::string* errorOut)
{
    if (!m_pCurve)
        return false;
    out << kHeader << '\n' << "%% Version 1.0" << '\n';
    std::vector<std::string> arrays;
    for (const std::string& name : m_pCurve->GetChannelNames()) {
        char letter = 0;
        if (!LetterForName(name, letter)) {
            if (errorOut)
                *errorOut = "Can't handle color \"" + name + "\"";
            return false;
        }
        const std::string array = std::string(1, letter) + "transarray";
        std::ostringstream row;
        row.imbue(std::locale::classic());
        row << "%% Color " << name << '\n' << '/' << array << " [";
        const std::vector<int> codes = m_pCurve->GetChannel(name)->ToCodes();
        for (std::size_t k = 0; k < codes.size(); ++k) {
            // Held to 0..255: the reader refuses anything else.
            row << (k ? " " : "") << std::max(0, std::min(255, codes[k]));
        }
        row << "] def\n";
        out << row.str();
        arrays.push_back(array);
    }
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        out << "{ 255 mul cvi 255 exch sub " << arrays[i] << " exch get 255 exch sub 255 div }";
        if (i + 1 == arrays.size())
            out << " setcolortransfer";
        out << '\n';
    }
    return bool(out);
}

} // namespace Velbrook
