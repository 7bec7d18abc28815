// Fuzz target: the ink-set exchange file reader (entries, the three library
// documents and the data entries), without registering or writing anything;
// the ink sets are read as the import reads them, without resolving their
// references.
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "config/inkset_exchange.h"

namespace {
template <class Library>
void ReadDocument(const std::map<std::string, std::string>& entries, const char* name)
{
    auto it = entries.find(name);
    if (it == entries.end())
        return;
    Library library;
    std::istringstream in(it->second);
    library.ReadObjects(in, false);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Velbrook;
    std::map<std::string, std::string> entries;
    std::string error;
    if (!Printer::ReadExchangeEntries(std::string(reinterpret_cast<const char*>(data), size), entries, error))
        return 0;
    auto inkSets = entries.find("InkSets");
    if (inkSets != entries.end()) {
        // As the import reads it: references stay placeholders, no local
        // file named by the document is looked up or opened.
        Printer::InkSetLibrary library;
        Printer::ReadExchangeInkSets(inkSets->second, library);
    }
    ReadDocument<Color::ProfileLibrary>(entries, "Profiles");
    ReadDocument<CurveLibrary>(entries, "Curves");
    for (const auto& entry : entries) {
        std::string name;
        const Blob blob(entry.second.size(), entry.second.data(), entry.first.c_str());
        if (entry.first.compare(0, 7, "profile") == 0)
            Color::Profile::Create()->LoadData(blob, name, DefaultLoadOptions());
        else if (entry.first.compare(0, 5, "curve") == 0)
            CurveInfo::Create()->LoadData(blob, name, DefaultLoadOptions());
    }
    return 0;
}
