// Fuzz target: the Photoshop reader on arbitrary bytes.

#include "image/image.h"
#include "image/psd_reader.h"

#include "fuzz_input_file.h"

#include <cstdint>
#include <cstring>

namespace {

// Serves the input from memory without copying it, so the bytes must outlive the source.
class MemorySource : public Velbrook::Image::ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const override
    {
        // Subtracting avoids the wrap that offset + length could have. With size 10, offset 8 and
        // length 4, 4 > 2 answers false.
        if (offset > m_size || length > m_size - offset)
            return false;
        if (length)
            std::memcpy(buffer, m_data + offset, length);
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velbrook::Image;
    // The comma expression lets a void call initialize a static, so the limit is set once.
    static const bool limited = (Fuzz::SetFuzzImageLimit(), true);
    (void)limited;
    MemorySource source(data, size);
    // Each pass gets a new Class, and an error in the first does not prevent the second.
    for (bool pixels : {false, true}) {
        Class cls(Class::Print);
        try {
            ReadPsd(source, cls, pixels);
        } catch (const ImageError&) {
        }
    }
    return 0;
}
