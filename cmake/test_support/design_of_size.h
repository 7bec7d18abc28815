#pragma once
// A design or template file of an exact size, for the tests of the bound of
// design files: the design as the program writes it (an XML archive) with
// one of its texts grown until the file holds `size` bytes.

#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace TestDesigns {

// The text grown by default: the job settings' "MediaType", which the
// program only carries. A print job embeds its settings in the header of
// its layer files, which has a bound of its own: a template for a job that
// prints grows a text of the design instead (its "Background").
template <class Design>
std::string& MediaTypeOf(Design& design)
{
    return design.JobSettings.MediaType;
}
template <class Design>
std::string& BackgroundOf(Design& design)
{
    return design.Background.Text;
}

// Writes `design` (a DesignSettings) to `path` holding exactly `size`
// bytes, with the text `grown` gives padded; false when the design alone is
// larger or a write fails.
template <class Design>
bool SaveDesignOfSize(Design design, const std::string& path, std::uint64_t size,
                      std::string& (*grown)(Design&) = &MediaTypeOf<Design>)
{
    const auto fileSize = [&]() -> std::uint64_t {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    };
    std::string& text = grown(design);
    text.clear();
    const int xmlArchive = 2;
    if (!design.Save(path, xmlArchive) || fileSize() > size)
        return false;
    text.assign(std::size_t(size - fileSize()), 'x');
    return design.Save(path, xmlArchive) && fileSize() == size;
}

} // namespace TestDesigns
