#include "core/registered_string.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

namespace Velbrook {

namespace {

bool IsSupportedWidth(int width) { return width == 1 || width == 2 || width == 4; }

// Bytes of a zero-terminated text of `width` bytes per character, the
// terminator excluded.
std::size_t TextBytes(const void* text, int width) {
    const unsigned char* p = static_cast<const unsigned char*>(text);
    switch (width) {
    case 1:
        return std::strlen(static_cast<const char*>(text));
    case 2: {
        std::size_t n = 0;
        for (;; n += 2) {
            std::uint16_t c;
            std::memcpy(&c, p + n, 2);
            if (c == 0) return n;
        }
    }
    default: {
        std::size_t n = 0;
        for (;; n += 4) {
            std::uint32_t c;
            std::memcpy(&c, p + n, 4);
            if (c == 0) return n;
        }
    }
    }
}

} // namespace

// The first 8 bytes of a text (zero-padded) as a big-endian number: numbers
// compare like the bytes they hold, so most steps of a search are decided
// without touching the text itself.
static inline std::uint64_t PrefixKey(const unsigned char* bytes, std::size_t length) {
    std::uint64_t key = 0;
    if (length >= 8) {
        std::memcpy(&key, bytes, 8);
    } else {
        std::memcpy(&key, bytes, length);
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    key = __builtin_bswap64(key);
#endif
    return key;
}

class StringRegistry::Impl {
public:
    explicit Impl(int width) : m_width(width) {}
    ~Impl() {
        for (Entry& e : m_table) delete[] e.bytes;
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // One stored text. The bytes are allocated on their own and never move
    // or change; only the table of entries is reallocated as it grows.
    struct Entry {
        std::uint64_t prefix;  // PrefixKey of the bytes
        std::uint32_t length;  // bytes, terminator excluded
        unsigned char* bytes;  // length + width bytes, zero-terminated
    };
    using Table = std::vector<Entry>;

    // The text being looked up.
    struct Key {
        const unsigned char* bytes;
        std::size_t length;
        std::uint64_t prefix;
    };

    // Table order: unsigned bytes over the shorter length, then the shorter
    // text first.
    static int Compare(const Entry& e, const Key& key) {
        if (e.prefix != key.prefix) return e.prefix < key.prefix ? -1 : 1;
        // The first min(length, 8) bytes are equal.
        const std::size_t n = std::min<std::size_t>(e.length, key.length);
        // The rest 8 bytes at a time, inline (keys are short; a call of
        // memcmp costs more than the comparison).
        std::size_t i = 8;
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t a = PrefixKey(e.bytes + i, 8);
            const std::uint64_t b = PrefixKey(key.bytes + i, 8);
            if (a != b) return a < b ? -1 : 1;
        }
        if (i < n) {
            const std::uint64_t a = PrefixKey(e.bytes + i, n - i);
            const std::uint64_t b = PrefixKey(key.bytes + i, n - i);
            if (a != b) return a < b ? -1 : 1;
        }
        if (e.length == key.length) return 0;
        return e.length < key.length ? -1 : 1;
    }

    // The entry holding the text, or null; `where` is the first entry not
    // less than the text.
    const void* Lookup(const Key& key, Table::const_iterator& where) const {
        where = std::lower_bound(m_table.begin(), m_table.end(), key,
                                 [](const Entry& e, const Key& k) { return Compare(e, k) < 0; });
        if (where != m_table.end() && Compare(*where, key) == 0) return where->bytes;
        return nullptr;
    }

    const std::int32_t m_width;
    mutable std::shared_mutex m_lock;
    Table m_table;
};

StringRegistry::StringRegistry(int width) {
    if (!IsSupportedWidth(width))
        throw std::invalid_argument("unsupported character width " + std::to_string(width));
    m_pImpl = std::make_shared<Impl>(width);
}

int StringRegistry::GetWidth() const { return m_pImpl->m_width; }

std::size_t StringRegistry::GetCount() const {
    std::shared_lock<std::shared_mutex> lock(m_pImpl->m_lock);
    return m_pImpl->m_table.size();
}

void StringRegistry::CheckWidth(std::size_t charSize) const {
    if (charSize != std::size_t(m_pImpl->m_width))
        throw std::logic_error("character size does not match the string registry's width");
}

const void* StringRegistry::Register(const void* text) {
    if (!text) return nullptr;
    Impl& impl = *m_pImpl;
    const int width = impl.m_width;
    const std::size_t length = TextBytes(text, width);
    if (length > std::numeric_limits<std::uint32_t>::max() - std::size_t(width))
        throw std::length_error("text too long for the string registry");
    const Impl::Key key{static_cast<const unsigned char*>(text), length,
                        PrefixKey(static_cast<const unsigned char*>(text), length)};

    Impl::Table::const_iterator where;
    {
        std::shared_lock<std::shared_mutex> lock(impl.m_lock);
        if (const void* found = impl.Lookup(key, where)) return found;
    }

    std::unique_lock<std::shared_mutex> lock(impl.m_lock);
    // Another thread may have added the text in between.
    if (const void* found = impl.Lookup(key, where)) return found;

    std::unique_ptr<unsigned char[]> bytes(new unsigned char[length + std::size_t(width)]);
    if (length) std::memcpy(bytes.get(), key.bytes, length);
    std::memset(bytes.get() + length, 0, std::size_t(width));
    // Strong guarantee: on failure the table is unchanged and the bytes freed.
    impl.m_table.insert(where, Impl::Entry{key.prefix, std::uint32_t(length), bytes.get()});
    return bytes.release();
}

const void* StringRegistry::Find(const void* text) const {
    if (!text) return nullptr;
    const Impl& impl = *m_pImpl;
    const std::size_t length = TextBytes(text, impl.m_width);
    const Impl::Key key{static_cast<const unsigned char*>(text), length,
                        PrefixKey(static_cast<const unsigned char*>(text), length)};
    std::shared_lock<std::shared_mutex> lock(impl.m_lock);
    if (impl.m_table.empty()) return nullptr;
    Impl::Table::const_iterator where;
    return impl.Lookup(key, where);
}

namespace {

// The process-wide registries, indexed by width - 1. Created once and never
// destroyed (handles keep raw pointers into them until the process ends).
struct RegistriesTable {
    std::shared_mutex lock;
    std::vector<std::shared_ptr<StringRegistry>> registries;
};

std::once_flag g_tableOnce;
RegistriesTable* g_table = nullptr;
// Lock-free fast path for widths already created.
std::atomic<StringRegistry*> g_known[4];

} // namespace

StringRegistry* StringRegistry::Get(int width) {
    if (!IsSupportedWidth(width))
        throw std::invalid_argument("unsupported character width " + std::to_string(width));
    if (StringRegistry* known = g_known[width - 1].load(std::memory_order_acquire)) return known;

    std::call_once(g_tableOnce, [] { g_table = new RegistriesTable; });
    RegistriesTable& table = *g_table;
    const std::size_t index = std::size_t(width - 1);
    {
        std::shared_lock<std::shared_mutex> lock(table.lock);
        if (table.registries.size() > index && table.registries[index]) return table.registries[index].get();
    }
    std::unique_lock<std::shared_mutex> lock(table.lock);
    if (table.registries.size() <= index) table.registries.resize(index + 1);
    if (!table.registries[index]) table.registries[index] = std::make_shared<StringRegistry>(width);
    StringRegistry* result = table.registries[index].get();
    g_known[index].store(result, std::memory_order_release);
    return result;
}

void VarString::Assign(const char* text, int kind) {
    switch (kind) {
    case REGISTER:
        m_value = RegisteredString<char>(text);
        break;
    case REGISTERED_OR_COPY:
        if (!text) {
            m_value = RegisteredString<char>();
        } else {
            RegisteredString<char> known = RegisteredString<char>::Find(text);
            if (!known.IsNull())
                m_value = known;
            else
                m_value.emplace<1>(text);
        }
        break;
    case COPY:
        if (!text)
            m_value = RegisteredString<char>();
        else
            m_value.emplace<1>(text);
        break;
    default:
        break;
    }
}

void VarString::Assign(const std::string& text, int kind) {
    if (kind == COPY)
        m_value.emplace<1>(text);
    else
        Assign(text.c_str(), kind);
}

std::ostream& operator<<(std::ostream& os, const VarString& s) { return os << s.c_str(); }

} // namespace Velbrook
