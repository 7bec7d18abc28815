#pragma once
// Base64 text of a binary object as the XML archives write it: a line break,
// the standard alphabet in lines of 76 letters, "=" padding to a whole group
// of four, then the element's end tag.
//
// ReadBase64 decodes it straight from a stream buffer in blocks, a table
// look-up per letter (the library's own reading goes through a chain of
// iterator adaptors with a stream sentry per character, about 75 ns a
// letter). It accepts white space anywhere in the letters and after them,
// and the padding absent as well as whole; it refuses, with the archive's
// input error and a message naming the fault, a character outside the
// alphabet, text that ends before the bytes are whole, padding other than
// the group needs, letters beyond the size and bits set past the last byte.
// On an error the bytes written so far are of no use to the caller.

#include <cstddef>
#include <streambuf>

namespace Velbrook {

// Decodes exactly `size` bytes to `out` from the text at `in`'s read
// position. Leaves `in` at the first character after the text, its padding
// and the white space that follows (the "<" of the end tag, or the end).
// Answers the count of characters taken (letters, padding, white space).
std::size_t ReadBase64(std::streambuf& in, void* out, std::size_t size);

// Reads the text of `size` bytes as ReadBase64 does, with the same checks,
// without decoding it: for a binary object that is left out. Answers the
// count of characters taken.
std::size_t SkipBase64(std::streambuf& in, std::size_t size);

// The characters of the text of `size` bytes as the XML archives write it:
// the letters and padding (four for every three bytes or part), a line
// break before them, and one after every 76 of them and after the last.
std::size_t Base64TextSize(std::size_t size);

} // namespace Velbrook
