// The exception of the image code: a runtime error with a message and a
// signed numeric code.  Codes in use: 0 for dispatcher and save errors, -1
// for conversion and parse errors, a system error number (errno) where a file
// fails to open or a pixel format is not supported.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Velbrook {
namespace Image {

class ImageError : public std::runtime_error {
public:
    enum : int32_t {
        kGeneral = 0,    // dispatcher and save errors
        kConversion = -1 // conversion and parse errors
    };

    ImageError(int32_t code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    ImageError(const std::string& message, int32_t code) : std::runtime_error(message), m_code(code) {}

    int32_t GetCode() const noexcept { return m_code; }

private:
    int32_t m_code;
};

} // namespace Image
} // namespace Velbrook
