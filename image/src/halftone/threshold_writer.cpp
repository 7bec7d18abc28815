// Writing threshold arrays in the "halftones.data" form. Kept apart from the
// reader so that the build-time generator needs nothing but this file and
// the generator itself.

#include <ostream>
#include <sstream>

#include "image/threshold_arrays.h"

namespace Velbrook {
namespace Image {

void WriteThresholdArrays(std::ostream& out, const ThresholdList& list, const std::string& comment) {
    static const char kHex[] = "0123456789ABCDEF";
    if (!comment.empty()) {
        std::istringstream lines(comment);
        std::string text;
        while (std::getline(lines, text))
            out << "% " << text << '\n';
    }
    for (const ThresholdArray& array : list) {
        const auto w = array.width();
        const auto h = array.height();
        out << "/Width " << w << '\n' << "/Height " << h << '\n' << "/Thresholds [\n";
        const std::uint8_t* data = ThresholdData(array);
        std::string row(static_cast<std::size_t>(w) * 2, '0');
        for (std::ptrdiff_t y = 0; y < h; ++y) {
            for (std::ptrdiff_t x = 0; x < w; ++x) {
                const std::uint8_t v = data[y * w + x];
                row[2 * x] = kHex[v >> 4];
                row[2 * x + 1] = kHex[v & 15];
            }
            out << row << '\n';
        }
        out << "]\n";
    }
}

const std::uint8_t* ThresholdData(const ThresholdArray& array) {
    if (array.width() == 0 || array.height() == 0)
        return nullptr;
    return &boost::gil::const_view(array)(0, 0)[0];
}

} // namespace Image
} // namespace Velbrook
