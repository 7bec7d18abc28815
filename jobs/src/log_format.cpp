// The log formatters: the fancy formatter with its "%[name]" templates, the
// function formatter and the standard callbacks.

#include "jobs/log_format.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <algorithm>
#include <cstring>
#include <memory>

#include <boost/date_time/local_time/local_time.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

#include "core/blob.h"
#include "jobs/log_client.h"
#include "jobs/loginfo.h"

namespace Velbrook {

std::string CVLFFancyFormatter::RewriteTemplate(const std::string& text,
                                                std::vector<RegisteredString<char>>& names) {
    std::string f = text;
    const size_t length = f.size();   // the length before any replacement
    size_t count = 0;
    size_t pos = 0;
    for (;;) {
        const size_t i = f.find('%', pos);
        if (i == std::string::npos || !(i + 3 < length))
            break;
        // The text may have shrunk below its first length: check each index.
        if (i + 1 >= f.size() || f[i + 1] != '[') {
            pos = i + 1;
            continue;
        }
        const size_t j = f.find(']', i + 2);
        if (j == std::string::npos) {
            pos = i + 1;
            continue;
        }
        const size_t k = f.find('|', i + 2);
        const bool plain = k == std::string::npos || k > j;
        const std::string name = f.substr(i + 2, (plain ? j : k) - (i + 2));
        names.emplace_back(name.c_str());
        ++count;
        // The directive is built in a string of its own size: a spec of any
        // length fits.
        std::string directive = "%" + std::to_string(count);
        if (plain)
            directive += '%';
        else
            directive += '$' + f.substr(k + 1, j - k - 1);
        f.replace(i, j - i + 1, directive);
        pos = i + 1;
    }
    return f;
}

bool CVLFFancyFormatter::CheckDirectives(const std::string& f, size_t argumentCount, std::string& why) {
    // The directives as Boost.Format reads them: "%%"; "%N%"; "%" or "%|",
    // then "N$" or a width, flags, a width or "*", "." with a precision or
    // "*", length modifiers, the conversion ("T" takes the next character
    // as its fill) and in bars the closing "|". The library reads every
    // number into an int unchecked and pads to any width; the numbers are
    // bounded here first, and a "%" fill refused. What the library refuses
    // anyway is left to it.
    const size_t n = f.size();
    size_t i = 0;
    auto isDigit = [&](size_t at) { return at < n && f[at] >= '0' && f[at] <= '9'; };
    // Reads the digits at i; false (with `why`) when they pass `most`.
    auto number = [&](const char* what, unsigned long most) {
        const size_t from = i;
        unsigned long value = 0;
        bool over = false;
        for (; isDigit(i); ++i) {
            if (!over)
                value = value * 10 + static_cast<unsigned long>(f[i] - '0');
            over = over || value > most;
        }
        if (!over)
            return true;
        const std::string digits = i - from > 24 ? f.substr(from, 20) + "..." : f.substr(from, i - from);
        why = std::string(what) + " " + digits + " at offset " + std::to_string(from) + " is over " +
              std::to_string(most);
        return false;
    };
    while ((i = f.find('%', i)) != std::string::npos) {
        if (++i >= n)
            break;
        if (f[i] == '%') {
            ++i;
            continue;
        }
        const bool bars = f[i] == '|';
        if (bars && ++i >= n)
            break;
        bool width = false;
        if (f[i] != '0' && isDigit(i)) {
            size_t end = i;
            while (isDigit(end))
                ++end;
            const bool argument = end < n && (f[end] == '%' || f[end] == '$');
            if (!number(argument ? "argument number" : "width", argument ? argumentCount : kMaxDirectiveNumber))
                return false;
            if (argument && f[i++] == '%')
                continue;
            width = !argument;
        }
        if (!width) {
            while (i < n && f[i] != '\0' && std::strchr("'-=_ +0#", f[i]))
                ++i;
            if (i < n && f[i] == '*')
                ++i;
            else if (isDigit(i) && !number("width", kMaxDirectiveNumber))
                return false;
        }
        if (i < n && f[i] == '.') {
            ++i;
            if (i < n && f[i] == '*')
                ++i;
            else if (isDigit(i) && !number("precision", kMaxDirectiveNumber))
                return false;
        }
        while (i < n) {
            if (f[i] != '\0' && std::strchr("hljzLw", f[i])) {
                ++i;
            } else if (f[i] == 'I') {
                ++i;
                if (f.compare(i, 2, "32") == 0 || f.compare(i, 2, "64") == 0)
                    i += 2;
            } else {
                break;
            }
        }
        if (i < n && bars && f[i] == '|') {
            ++i;
            continue;
        }
        if (i + 1 < n && f[i] == 'T' && f[i + 1] == '%') {
            // The library counts its directives before it reads them and
            // takes this "%" for the first of a "%%": it would read one
            // directive more than it made room for.
            why = "a tabulation filled with \"%\" at offset " + std::to_string(i);
            return false;
        }
        if (i < n)
            i += f[i] == 'T' ? 2 : 1;
        if (i < n && bars && f[i] == '|')
            ++i;
    }
    return true;
}

namespace {

// Feeds one field to the format by its value kind: numbers and truth
// values as themselves, times as the date-time library prints them with
// their zone, everything else as text.
void FeedItem(boost::format& format, const LogInfo::Item& item) {
    using Item = LogInfo::Item;
    switch (item.Which()) {
    case Item::kBool:
        format % *item.GetIf<bool>();
        return;
    case Item::kInt:
        format % *item.GetIf<std::int64_t>();
        return;
    case Item::kUInt:
        format % *item.GetIf<std::uint64_t>();
        return;
    case Item::kReal:
        format % *item.GetIf<double>();
        return;
    case Item::kText:
        format % item.GetIf<VarString>()->c_str();
        return;
    case Item::kTime: {
        const Item::Time& time = *item.GetIf<Item::Time>();
        format % boost::local_time::local_date_time(time.GetUtc(), time.GetZone());
        return;
    }
    case Item::kDuration:
        format % boost::posix_time::to_simple_string(*item.GetIf<Item::Duration>());
        return;
    case Item::kBlob: {
        const Blob* blob = item.GetBlobPtr();
        const char* data = blob ? blob->GetData() : nullptr;
        const size_t size = blob ? blob->GetSize() : 0;
        const char* end = data ? static_cast<const char*>(std::memchr(data, '\0', size)) : nullptr;
        format % (data ? std::string(data, end ? size_t(end - data) : size) : std::string());
        return;
    }
    default:
        // Quantities, dimensions, paths and lists: their default texts.
        format % item.AsString(nullptr, ",").c_str();
        return;
    }
}

// One piece of a rewritten template for the direct path: literal text, or a
// directive that prints argument Arg (0-based) with a printf conversion.
struct Piece {
    std::string Literal;
    int Arg = -1;          // -1: literal
    std::string Flags;     // of "-0+"
    int Width = -1;
    int Precision = -1;
    char Conversion = 0;   // 0: none given ("%N%")
    // The printf patterns for texts, integers and reals, made once.
    std::string TextPattern, IntPattern, UIntPattern, RealPattern;
};

// The printf pattern of a directive with the given length modifier and
// conversion.
std::string Pattern(const Piece& d, const char* length, char conversion) {
    std::string p = "%" + d.Flags;
    if (d.Width >= 0)
        p += std::to_string(d.Width);
    if (d.Precision >= 0)
        p += "." + std::to_string(d.Precision);
    return p + length + conversion;
}

// Splits a rewritten template into pieces when every directive is one the
// direct path prints exactly as the format library would: "%%", "%N%" and
// "%N$" with flags "-0+", a width, a precision and one of "diufFeEgGs".
// False for anything else; such templates always go through the library.
bool SplitTemplate(const std::string& f, size_t argCount, std::vector<Piece>& pieces) {
    std::string literal;
    size_t i = 0;
    auto number = [&](int& value) {
        if (i >= f.size() || !std::isdigit(static_cast<unsigned char>(f[i])))
            return false;
        long v = 0;
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])) && v < 100000)
            v = v * 10 + (f[i++] - '0');
        value = int(v);
        return v < 100000;
    };
    while (i < f.size()) {
        if (f[i] != '%') {
            literal += f[i++];
            continue;
        }
        ++i;
        if (i < f.size() && f[i] == '%') {
            literal += '%';
            ++i;
            continue;
        }
        Piece d;
        int index = 0;
        if (!number(index) || index < 1 || size_t(index) > argCount || i >= f.size())
            return false;
        d.Arg = index - 1;
        if (f[i] == '%') {
            ++i;
        } else if (f[i] == '$') {
            ++i;
            while (i < f.size() && std::strchr("-0+", f[i]) && f[i] != '\0')
                d.Flags += f[i++];
            if (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])) && !number(d.Width))
                return false;
            if (i < f.size() && f[i] == '.') {
                ++i;
                if (!number(d.Precision))
                    return false;
            }
            if (i >= f.size() || f[i] == '\0' || !std::strchr("diufFeEgGs", f[i]))
                return false;
            d.Conversion = f[i++];
        } else {
            return false;
        }
        if (!literal.empty()) {
            Piece text;
            text.Literal.swap(literal);
            pieces.push_back(std::move(text));
        }
        d.TextPattern = Pattern(d, "", 's');
        d.IntPattern = Pattern(d, "ll", 'd');
        d.UIntPattern = Pattern(d, "ll", 'u');
        Piece real = d;
        if (real.Precision < 0)
            real.Precision = 6;   // the stream's default precision
        // Without a conversion the stream prints in its general notation.
        d.RealPattern = Pattern(real, "", d.Conversion == 0 ? 'g' : d.Conversion == 'F' ? 'f' : d.Conversion);
        pieces.push_back(std::move(d));
    }
    if (!literal.empty()) {
        Piece text;
        text.Literal.swap(literal);
        pieces.push_back(std::move(text));
    }
    return true;
}

template <class... Args>
void AppendPrintf(std::string& out, const std::string& pattern, Args... args) {
    char small[128];
    const int n = std::snprintf(small, sizeof small, pattern.c_str(), args...);
    if (n < 0)
        return;
    if (size_t(n) < sizeof small) {
        out.append(small, size_t(n));
        return;
    }
    const size_t at = out.size();
    out.resize(at + size_t(n) + 1);
    std::snprintf(&out[at], size_t(n) + 1, pattern.c_str(), args...);
    out.resize(at + size_t(n));
}

// Prints one field (or the "not found" text) for a directive the way the
// format library prints it, for the kinds of values where printf gives the
// same text; false for anything else.
bool AppendDirect(std::string& out, const Piece& d, const LogInfo::Item* item, const RegisteredString<char>& name) {
    using Item = LogInfo::Item;
    const char c = d.Conversion;
    if (d.Flags.find('-') != std::string::npos && d.Flags.find('0') != std::string::npos)
        return false;   // the two adjustments combine differently
    const bool anyFlag = !d.Flags.empty() || d.Width >= 0 || d.Precision >= 0;
    auto text = [&](const char* s) {
        if (c != 0 && c != 's')
            return false;
        if (d.Flags.find_first_of("0+") != std::string::npos)
            return false;
        if (!anyFlag)
            out += s;
        else
            AppendPrintf(out, d.TextPattern, s);
        return true;
    };
    if (!item)
        return text((std::string("[\"") + name.c_str() + "\" not found]").c_str());
    switch (item->Which()) {
    case Item::kInt:
    case Item::kUInt: {
        if ((c != 0 && c != 'd' && c != 'i' && c != 'u') || d.Precision >= 0)
            return false;
        if (item->Which() == Item::kInt) {
            const long long v = *item->GetIf<std::int64_t>();
            if (c == 'u' && v < 0)
                return false;
            if (!anyFlag)
                out += std::to_string(v);
            else
                AppendPrintf(out, d.IntPattern, v);
        } else {
            const unsigned long long v = *item->GetIf<std::uint64_t>();
            if (!anyFlag)
                out += std::to_string(v);
            else
                AppendPrintf(out, d.UIntPattern, v);
        }
        return true;
    }
    case Item::kReal: {
        const double v = *item->GetIf<double>();
        if (!std::isfinite(v) || (c != 0 && !std::strchr("fFeEgG", c)))
            return false;
        if (d.Flags.empty() && d.Width < 0) {
            // Without flags or width the shortest exact conversion prints
            // the same digits as printf, at a fraction of its cost.
            const std::chars_format kind = c == 'e' || c == 'E' ? std::chars_format::scientific
                : c == 'f' || c == 'F'                          ? std::chars_format::fixed
                                                                : std::chars_format::general;
            char buffer[400];
            const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v, kind,
                                                         d.Precision >= 0 ? d.Precision : 6);
            if (r.ec == std::errc()) {
                if (c == 'E' || c == 'G')
                    std::transform(buffer, r.ptr, buffer, [](char ch) { return ch == 'e' ? 'E' : ch; });
                out.append(buffer, r.ptr);
                return true;
            }
        }
        AppendPrintf(out, d.RealPattern, v);
        return true;
    }
    case Item::kText:
        return text(item->GetIf<VarString>()->c_str());
    case Item::kBool:
        if (c != 0 || anyFlag)
            return false;
        out += *item->GetIf<bool>() ? '1' : '0';
        return true;
    default:
        return false;
    }
}

// A template rewritten and parsed once: the names of its fields in order,
// the pieces of the direct path (when it can print every directive), and
// the parsed format, whose bound arguments are cleared before each use.
struct ParsedTemplate {
    std::string Text;
    std::vector<RegisteredString<char>> Names;
    bool Direct = false;
    std::vector<Piece> Pieces;
    std::unique_ptr<boost::format> Format;
};

bool UsesEveryArgument(const std::vector<Piece>& pieces, size_t count) {
    std::vector<bool> used(count, false);
    for (const Piece& piece : pieces)
        if (piece.Arg >= 0)
            used[size_t(piece.Arg)] = true;
    return std::find(used.begin(), used.end(), false) == used.end();
}

// Whether numbers print the same through printf and through a stream with
// the global locale: both must be the classic one.
bool ClassicNumbers() {
    const std::lconv* conv = std::localeconv();
    return conv && conv->decimal_point && std::strcmp(conv->decimal_point, ".") == 0
        && std::locale() == std::locale::classic();
}

// The templates this thread formatted last, most recent first. A log line
// mostly repeats one of a few templates, so a short list searched in order
// finds it at once; parsing is not shared between threads, so no lock.
class TemplateCache {
public:
    // The parsed template, or null when the format library refuses it.
    ParsedTemplate* Find(const char* text, size_t length) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            ParsedTemplate& entry = *m_entries[i];
            if (entry.Text.size() == length && std::memcmp(entry.Text.data(), text, length) == 0) {
                if (i != 0)
                    std::rotate(m_entries.begin(), m_entries.begin() + long(i), m_entries.begin() + long(i) + 1);
                return m_entries.front().get();
            }
        }
        auto entry = std::make_unique<ParsedTemplate>();
        entry->Text.assign(text, length);
        try {
            const std::string rewritten = CVLFFancyFormatter::RewriteTemplate(entry->Text, entry->Names);
            std::string why;
            if (!CVLFFancyFormatter::CheckDirectives(rewritten, entry->Names.size(), why))
                return nullptr;
            entry->Format = std::make_unique<boost::format>(rewritten);
            // The library also refuses a template that uses fewer arguments
            // than it is fed; such templates keep its errors.
            entry->Direct = SplitTemplate(rewritten, entry->Names.size(), entry->Pieces)
                && UsesEveryArgument(entry->Pieces, entry->Names.size());
        } catch (const std::exception&) {
            return nullptr;
        }
        if (m_entries.size() == kSize)
            m_entries.pop_back();
        m_entries.insert(m_entries.begin(), std::move(entry));
        return m_entries.front().get();
    }

private:
    static constexpr size_t kSize = 16;
    std::vector<std::unique_ptr<ParsedTemplate>> m_entries;
};

thread_local TemplateCache t_templates;

} // namespace

bool CVLFFancyFormatter::Format(CVLFClient* /*client*/, const LogInfo::Map& fields,
                                std::string& out) {
    const LogInfo::Item* formatItem = fields.FindItem(VLFKey::Format());
    if (!formatItem) {
        const LogInfo::Item* messageItem = fields.FindItem(VLFKey::Message());
        if (!messageItem)
            return false;
        out = messageItem->AsString(nullptr, ",").c_str();
        return true;
    }
    const char* text = formatItem->AsString(nullptr, nullptr).c_str();
    ParsedTemplate* parsed = t_templates.Find(text, std::strlen(text));
    if (!parsed)
        return false;
    if (parsed->Direct && ClassicNumbers()) {
        // Printed straight into the line; a field of a kind the direct path
        // does not print sends the whole line through the library.
        std::string line;
        bool direct = true;
        for (const Piece& piece : parsed->Pieces) {
            if (piece.Arg < 0) {
                line += piece.Literal;
                continue;
            }
            const RegisteredString<char>& name = parsed->Names[size_t(piece.Arg)];
            if (!AppendDirect(line, piece, fields.FindItem(name), name)) {
                direct = false;
                break;
            }
        }
        if (direct) {
            out.swap(line);
            return true;
        }
    }
    try {
        boost::format& format = *parsed->Format;
        format.clear();
        for (const RegisteredString<char>& name : parsed->Names) {
            const LogInfo::Item* item = fields.FindItem(name);
            if (item)
                FeedItem(format, *item);
            else
                format % (std::string("[\"") + name.c_str() + "\" not found]");
        }
        std::string line = format.str();
        out.swap(line);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CVLFFuncFormatter::Format(CVLFClient* client, const LogInfo::Map& fields, std::string& out) {
    if (!m_callback)
        return false;
    for (unsigned capacity = 256; capacity < 2048; capacity *= 2) {
        std::vector<char> buffer(capacity, '\0');
        unsigned length = capacity;
        if (m_callback(client, fields, buffer.data(), &length, m_userData)) {
            const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\0', capacity));
            out.assign(buffer.data(), end ? size_t(end - buffer.data()) : capacity);
            return true;
        }
    }
    return false;
}

const RegisteredString<char>& VLFBasicFormatterName() {
    static const RegisteredString<char> name("formatter:basic");
    return name;
}
const RegisteredString<char>& VLFDebugFormatterName() {
    static const RegisteredString<char> name("formatter:debug");
    return name;
}
const RegisteredString<char>& VLFFancyFormatterName() {
    static const RegisteredString<char> name("formatter:fancy");
    return name;
}

namespace {

// Writes `text` at `buffer + used` within `capacity` the way the buffer
// protocol asks: as much as fits, a terminator only when there is room.
// Answers false when the text was cut.
bool Append(char* buffer, unsigned capacity, unsigned& used, const std::string& text) {
    const unsigned room = capacity - used;
    const unsigned n = text.size() < room ? unsigned(text.size()) : room;
    std::memcpy(buffer + used, text.data(), n);
    used += n;
    if (used < capacity)
        buffer[used] = '\0';
    return n == text.size();
}

} // namespace

bool VLFBasicFormat(CVLFClient* /*client*/, const LogInfo::Map& fields, char* buffer,
                    unsigned* length, void* /*userData*/) {
    if (!buffer || !length || *length == 0)
        return false;
    const unsigned capacity = *length;
    std::string head = "";
    head += fields.GetString(VLFKey::Time(), nullptr);
    head += ", L";
    head += fields.GetString(VLFKey::Level(), nullptr);
    head += ": \"";
    head += fields.GetString(VLFKey::Message(), nullptr);
    head += '"';
    if (head.size() > capacity)
        return false;
    unsigned used = 0;
    Append(buffer, capacity, used, head);
    for (const auto& field : fields) {
        if (used >= capacity)
            break;
        const char* name = field.first.c_str();
        if (std::strcmp(name, "_Time") == 0 || std::strcmp(name, "_Level") == 0 ||
            std::strcmp(name, "_Message") == 0)
            continue;
        std::string piece = " ";
        piece += name;
        piece += " = ";
        piece += field.second.AsString(nullptr, nullptr).c_str();
        if (!Append(buffer, capacity, used, piece))
            break;
    }
    return true;
}

bool VLFDebugFormat(CVLFClient* client, const LogInfo::Map& fields, char* buffer,
                    unsigned* length, void* userData) {
    return VLFBasicFormat(client, fields, buffer, length, userData);
}

bool VLFFancyFormat(CVLFClient* client, const LogInfo::Map& fields, char* buffer,
                    unsigned* length, void* /*userData*/) {
    static CVLFFancyFormatter* const fancy = new CVLFFancyFormatter(VLFFancyFormatterName());
    if (!buffer || !length)
        return false;
    if (!client)
        client = CVLFClient::GetCurrentClient();
    std::string line;
    if (!fancy->Format(client, fields, line))
        return false;
    std::strncpy(buffer, line.c_str(), *length);
    return true;
}

} // namespace Velbrook
