// The log formatters: the fancy formatter with its "%[name]" templates, the
// function formatter and the standard callbacks.

#include "jobs/log_format.h"

namespace Velbrook {

std::string CVLFFancyFormatter::RewriteTemplate(const std::string& text,
                                                std::vector<RegisteredString<char>>& names) {
    std::string f = text;
    const size_t length = f.size();   // the length before any replacement
    size_t count = 0;
    size_t pos = 0;
    for (;;) {
        const size_t i = f.find('%', pos);
        if (i == std::string::npos || !(i + 3 < length))
            break;
        // The text may have shrunk below its first length: check each index.
        if (i + 1 >= f.size() || f[i + 1] != '[') {
            pos = i + 1;
            continue;
        }
        const size_t j = f.find(']', i + 2);
        if (j == std::string::npos) {
            pos = i + 1;
            continue;
        }
        const size_t k = f.find('|', i + 2);
        const bool plain = k == std::string::npos || k > j;
        const std::string name = f.substr(i + 2, (plain ? j : k) - (i + 2));
        names.emplace_back(name.c_str());
        ++count;
        // The directive is built in a string of its own size: a spec of any
        // length fits.
        std::string directive = "%" + std::to_string(count);
        if (plain)
            directive += '%';
        else
            directive += '$' + f.substr(k + 1, j - k - 1);
        f.replace(i, j - i + 1, directive);
        pos = i + 1;
    }
    return f;
}

} // namespace Velbrook
