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

class StringRegistry::Impl {
public:
    explicit Impl(int width) : m_width(width) {}

    // One stored text. Allocated on its own and never moved, so `bytes`
    // stays put while the table of entry pointers grows.
    struct Entry {
        std::uint32_t length; // bytes, terminator excluded
        std::unique_ptr<unsigned char[]> bytes;
    };
    using Table = std::vector<std::unique_ptr<Entry>>;

    // Table order: unsigned bytes over the shorter length, then the shorter
    // text first.
    static int Compare(const Entry& e, const unsigned char* text, std::size_t length) {
        const std::size_t n = std::min<std::size_t>(e.length, length);
        if (n) {
            const int c = std::memcmp(e.bytes.get(), text, n);
            if (c) return c;
        }
        if (e.length == length) return 0;
        return e.length < length ? -1 : 1;
    }

    // First entry not less than the text.
    Table::const_iterator LowerBound(const unsigned char* text, std::size_t length) const {
        return std::lower_bound(m_table.begin(), m_table.end(), nullptr,
                                [&](const std::unique_ptr<Entry>& e, std::nullptr_t) {
                                    return Compare(*e, text, length) < 0;
                                });
    }

    const void* Lookup(const unsigned char* text, std::size_t length, Table::const_iterator& where) const {
        where = LowerBound(text, length);
        if (where != m_table.end() && Compare(**where, text, length) == 0) return (*where)->bytes.get();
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
    const unsigned char* bytes = static_cast<const unsigned char*>(text);

    Impl::Table::const_iterator where;
    {
        std::shared_lock<std::shared_mutex> lock(impl.m_lock);
        if (const void* found = impl.Lookup(bytes, length, where)) return found;
    }

    std::unique_lock<std::shared_mutex> lock(impl.m_lock);
    // Another thread may have added the text in between.
    if (const void* found = impl.Lookup(bytes, length, where)) return found;

    auto entry = std::make_unique<Impl::Entry>();
    entry->length = std::uint32_t(length);
    entry->bytes.reset(new unsigned char[length + std::size_t(width)]);
    if (length) std::memcpy(entry->bytes.get(), bytes, length);
    std::memset(entry->bytes.get() + length, 0, std::size_t(width));
    const void* result = entry->bytes.get();
    impl.m_table.insert(where, std::move(entry)); // strong guarantee: unchanged on failure
    return result;
}

const void* StringRegistry::Find(const void* text) const {
    if (!text) return nullptr;
    const Impl& impl = *m_pImpl;
    const std::size_t length = TextBytes(text, impl.m_width);
    std::shared_lock<std::shared_mutex> lock(impl.m_lock);
    if (impl.m_table.empty()) return nullptr;
    Impl::Table::const_iterator where;
    return impl.Lookup(static_cast<const unsigned char*>(text), length, where);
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
