// Fuzz target: the bytes of a printer store file "PrinterInfo", loaded as
// any of the three archive kinds. A file that loads is saved as XML and
// loaded again twice (the first reload may still drop entries whose keys
// the first load changed): the second and third saves must be the same
// bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "printers/printer_store.h"

namespace {

std::string TempFile(const char* what)
{
    return (boost::filesystem::temp_directory_path() /
            ("fuzz-printer-store-" + std::string(what) + "-" + std::to_string(::getpid())))
        .string();
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Velbrook;
    using SerializationHelper::WidePath;
    static const std::string input = TempFile("in"), first = TempFile("a"), second = TempFile("b"),
                             third = TempFile("c");
    static const bool cleanUp = [] {
        std::atexit([] {
            for (const std::string* p : {&input, &first, &second, &third})
                std::remove(p->c_str());
        });
        return true;
    }();
    (void)cleanUp;
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Printer::Info::Saver store;
    if (!store.Load(WidePath(input)))
        return 0;
    if (!store.Save(WidePath(first), SerializationHelper::kXmlArchive))
        std::abort();
    Printer::Info::Saver again;
    if (!again.Load(WidePath(first)) || !again.Save(WidePath(second), SerializationHelper::kXmlArchive))
        std::abort();
    Printer::Info::Saver last;
    if (!last.Load(WidePath(second)) || last.Saved().size() != again.Saved().size())
        std::abort();
    if (!last.Save(WidePath(third), SerializationHelper::kXmlArchive) || Read(second) != Read(third))
        std::abort();
    return 0;
}
