#pragma once
// Numbers written into text headers.

#include <locale>
#include <sstream>
#include <string>

namespace Velbrook {
namespace Image {

// The default floating-point form of a stream in the "C" locale.
inline std::string StreamNumber(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

} // namespace Image
} // namespace Velbrook
