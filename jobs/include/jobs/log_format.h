#pragma once
// Log formatters: turn the fields of one log record into one line of text.
//
//   CVLFFancyFormatter  expands the record's "_Format" template, whose
//                       parameters are named "%[name]" or "%[name|spec]";
//   CVLFFuncFormatter   wraps a plain callback that writes into a buffer;
//                       every client has three of them: "formatter:basic",
//                       "formatter:debug" and "formatter:fancy".

#include <string>
#include <vector>

#include "core/registered_string.h"

namespace Velbrook {

namespace LogInfo { class Map; }
class CVLFClient;

class CVLFFormatter {
public:
    explicit CVLFFormatter(const RegisteredString<char>& name) : m_name(name) {}
    virtual ~CVLFFormatter() = default;

    // Writes the line into `out` and answers true; on false `out` is
    // unchanged.
    virtual bool Format(CVLFClient* client, const LogInfo::Map& fields, std::string& out) = 0;

    // The same with the calling thread's current client.
    bool Format(const LogInfo::Map& fields, std::string& out);

    const RegisteredString<char>& GetName() const { return m_name; }

private:
    RegisteredString<char> m_name;
};

class CVLFFancyFormatter : public CVLFFormatter {
public:
    explicit CVLFFancyFormatter(const RegisteredString<char>& name) : CVLFFormatter(name) {}

    using CVLFFormatter::Format;
    bool Format(CVLFClient* client, const LogInfo::Map& fields, std::string& out) override;

    // Rewrites the placeholders of a template into numbered directives of
    // the format library ("%[a] %[b|.2f]" becomes "%1% %2$.2f") and lists
    // their names in order.
    static std::string RewriteTemplate(const std::string& text,
                                       std::vector<RegisteredString<char>>& names);

    // The largest width or precision a directive may give: a line is one
    // line of text, not a field padded to any size.
    static constexpr unsigned long kMaxDirectiveNumber = 4096;

    // Whether a rewritten template may go to the format library: every
    // directive's width and precision at most kMaxDirectiveNumber and its
    // argument number at most `argumentCount`, and no tabulation filled
    // with "%" (the library would read past the directives it counted),
    // read the way the library reads its directives. False with `why`
    // naming what was refused first. Format answers false for a refused
    // template.
    static bool CheckDirectives(const std::string& format, size_t argumentCount, std::string& why);
};

// A formatter callback: writes the line into `buffer`, whose capacity in
// bytes `*length` holds on entry, and answers true; answers false when the
// line does not fit or cannot be made.
typedef bool (*VLFFormatFunc)(CVLFClient* client, const LogInfo::Map& fields, char* buffer,
                              unsigned* length, void* userData);

class CVLFFuncFormatter : public CVLFFormatter {
public:
    CVLFFuncFormatter(const RegisteredString<char>& name, VLFFormatFunc callback, void* userData)
        : CVLFFormatter(name), m_callback(callback), m_userData(userData) {}

    using CVLFFormatter::Format;
    // Tries buffers of 256, 512 and 1024 bytes.
    bool Format(CVLFClient* client, const LogInfo::Map& fields, std::string& out) override;

private:
    VLFFormatFunc m_callback;
    void* m_userData;
};

// The names of the three standard formatters.
const RegisteredString<char>& VLFBasicFormatterName();   // "formatter:basic"
const RegisteredString<char>& VLFDebugFormatterName();   // "formatter:debug"
const RegisteredString<char>& VLFFancyFormatterName();   // "formatter:fancy"

// The standard callbacks; they ignore their user data.
//   basic: time, level and message, then every other field as " name = text".
bool VLFBasicFormat(CVLFClient* client, const LogInfo::Map& fields, char* buffer,
                    unsigned* length, void* userData);
//   debug: the basic line.
bool VLFDebugFormat(CVLFClient* client, const LogInfo::Map& fields, char* buffer,
                    unsigned* length, void* userData);
//   fancy: the line of the process-wide fancy formatter, cut to the buffer.
bool VLFFancyFormat(CVLFClient* client, const LogInfo::Map& fields, char* buffer,
                    unsigned* length, void* userData);

} // namespace Velbrook
