// The log formatters: the fancy formatter with its "%[name]" templates, the
// function formatter and the standard callbacks.

#include "jobs/log_format.h"

#include <cstdint>
#include <cstring>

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
    std::vector<RegisteredString<char>> names;
    const std::string text = RewriteTemplate(formatItem->AsString(nullptr, nullptr).c_str(), names);
    try {
        boost::format format(text);
        for (const RegisteredString<char>& name : names) {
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
