// Reader and writer of colour transfer files ("*.lin").

#include "config/linearization_file.h"

#include <algorithm>
#include <istream>
#include <locale>
#include <ostream>
#include <sstream>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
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

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Tokens between single whitespace characters; empty tokens are kept.
std::vector<std::string> SplitLine(const std::string& line)
{
    std::vector<std::string> tokens;
    boost::algorithm::split(tokens, line, IsSpace, boost::algorithm::token_compress_off);
    return tokens;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Header test of a comment line (tokens without the leading "%%").
bool IsHeader(const std::string& line, const std::vector<std::string>& rest)
{
    const std::string trimmed = boost::algorithm::trim_copy_if(line, IsSpace);
    const std::string joined = boost::algorithm::join(rest, " ");
    for (const char* header : {kHeader, kHeaderLinearization}) {
        if (trimmed == header || joined == std::string(header + 3))
            return true;
    }
    return false;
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

    std::string line;
    while (good && !in.fail()) {
        if (!std::getline(in, line))
            break;
        std::vector<std::string> tokens = SplitLine(line);
        if (tokens.empty())
            continue;
        if (tokens[0] == "%%") {
            if (tokens.size() == 1)
                continue;
            tokens.erase(tokens.begin());
            const std::string item = tokens[0];
            const std::vector<std::string> rest(tokens.begin() + 1, tokens.end());
            if (item == "Velbrook") {
                if (!headerSeen && IsHeader(line, tokens))
                    headerSeen = true;
            } else if (item == "Version") {
                versionSeen = true;
            } else if (item == "Name") {
                m_name = boost::algorithm::join(rest, " ");
            } else if (item == "Description") {
                m_description = boost::algorithm::join(rest, " ");
            } else if (item == "Color") {
                if (!headerSeen || !versionSeen) {
                    error += "Name and version header items not found\n";
                    good = false;
                }
                channelName = rest.empty() ? std::string() : rest[0];
            }
            continue;
        }

        // Array lines: "/Xtransarray [ ... ] def", possibly over several lines.
        std::string first = tokens[0];
        const std::size_t bracket = first.find('[', 1);
        if (bracket != std::string::npos)
            first = first.substr(0, bracket);
        if (first.empty() || first[0] != '/' || !EndsWith(first, "transarray"))
            continue;
        std::string name;
        if (first.size() < 2 || !NameForLetter(first[1], name)) {
            error += "Unrecognized transfer color \"" + first + "\"\n";
            good = false;
            break;
        }
        std::string text = line;
        bool streamFailed = false;
        // Only each new piece is searched, so long arrays stay linear.
        bool open = text.find('[') != std::string::npos;
        while (!open) {
            if (!in.good() || !std::getline(in, line)) {
                streamFailed = true;
                break;
            }
            text += ' ';
            text += line;
            open = line.find('[') != std::string::npos;
        }
        bool closed = !streamFailed && text.find(']', text.find('[')) != std::string::npos;
        while (!streamFailed && !closed) {
            if (!in.good() || !std::getline(in, line)) {
                streamFailed = true;
                break;
            }
            text += ' ';
            text += line;
            closed = line.find(']') != std::string::npos;
        }
        if (streamFailed)
            continue;  // an array cut by the end of the file is ignored

        const std::size_t from = text.find('[');
        const std::size_t to = text.find(']', from);
        std::istringstream numbers(text.substr(from + 1, to - from - 1));
        numbers.imbue(std::locale::classic());
        CurveInfo::Table table{{0, 0}, {255, 255}};
        bool valueOk = true;
        for (int entry = 0; entry < 256; ++entry) {
            long long value = 0;
            if (!(numbers >> value))
                break;
            table[entry] = static_cast<int>(std::max(-1000000LL, std::min(value, 1000000LL)));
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
