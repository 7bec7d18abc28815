// Fuzz target: one search reply as a printer sends it over the network or
// over USB. The check cuts it to its text or refuses it; a text it takes
// is split into name, model and ID. The check never answers more than it
// was given, and what it takes holds only tabs and printable bytes in
// fields of at most the longest taken; the split's fields stay within the
// reply (an ID gains only its "SN:" prefix).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "printercomm/linkwell.h"

namespace {

using namespace Velbrook;

std::size_t Length(const PrinterCommBase::Info::String& text)
{
    return text.c_str() ? std::strlen(text.c_str()) : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A datagram is read into 512 bytes; USB replies are shorter still.
    if (size > 4096)
        return 0;
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const int text = LinkwellInternal::CheckSearchReply(reply.data(), static_cast<int>(reply.size()));
    if (text < 0)
        return 0;
    if (text == 0 || static_cast<std::size_t>(text) > size)
        std::abort();
    std::size_t field = 0;
    for (int i = 0; i < text; ++i) {
        const unsigned char c = static_cast<unsigned char>(reply[static_cast<std::size_t>(i)]);
        if (c == '\t') {
            field = 0;
            continue;
        }
        if (c < 0x20 || c == 0x7f || ++field > LinkwellInternal::kMaxReplyField)
            std::abort();
    }
    const std::string taken = reply.substr(0, static_cast<std::size_t>(text));
    PrinterCommBase::Info info;
    const int fields = PrinterCommBase::GetInfoFromSearch(taken.c_str(), info);
    if (fields < 0 || fields > text + 1)
        std::abort();
    const std::size_t converterModel = sizeof "Zu 7400" - 1;
    if (Length(info.name) > taken.size() || Length(info.model) > std::max(taken.size(), converterModel) ||
        Length(info.id) > taken.size() + 3)
        std::abort();
    return 0;
}
