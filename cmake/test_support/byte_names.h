#pragma once
// File names of every kind of byte string a folder may hold (names are
// bytes: those copied from other systems carry Latin-1 or broken UTF-8),
// for the tests of the roads that take a file by its name.

#include <string>
#include <vector>

namespace TestNames {

struct ByteName {
    const char* what;
    std::string name;
};

// Index 2 is the Latin-1 name: a test that looks at one name looks at it.
inline const std::vector<ByteName>& ByteNames()
{
    static const std::vector<ByteName> names = {
        {"plain ASCII", "plain.png"},
        {"UTF-8 with accents", "caf\xc3\xa9 cr\xc3\xa8me.png"},
        {"a Latin-1 byte", "caf\xe9.png"},
        {"a lone continuation byte", "a\x80z.png"},
        {"invalid bytes only", "\xff\xfe\xe9\x80"},
        {"an encoded surrogate", "s\xed\xb2\x80.png"},
        {"an overlong form", "o\xc0\xaf.png"},
    };
    return names;
}

} // namespace TestNames
