#include "core/registered_string.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <random>
#include <shared_mutex>
#include <stdexcept>
#include <string>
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

// The registry's hash of a text: SipHash-1-3 under a key drawn at random
// once per process. Texts come from files of other machines; without a
// secret key a file could choose texts that all land in one run of the
// table and make every later lookup walk it.
struct HashKey {
    std::uint64_t k0;
    std::uint64_t k1;
};

HashKey DrawHashKey() {
    HashKey key{0, 0};
    try {
        std::random_device device;
        key.k0 = (std::uint64_t(device()) << 32) ^ device();
        key.k1 = (std::uint64_t(device()) << 32) ^ device();
    } catch (const std::exception&) {
    }
    // Mixed with what differs between runs even where the device fails.
    const std::uint64_t now = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k0 ^= now * 0x9E3779B97F4A7C15ull;
    key.k1 ^= std::uint64_t(reinterpret_cast<std::uintptr_t>(&key)) * 0xC2B2AE3D27D4EB4Full;
    return key;
}

const HashKey& ProcessHashKey() {
    static const HashKey key = DrawHashKey();
    return key;
}

inline std::uint64_t Rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

inline void SipRound(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = Rotate(v1, 13);
    v1 ^= v0;
    v0 = Rotate(v0, 32);
    v2 += v3;
    v3 = Rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotate(v1, 17);
    v1 ^= v2;
    v2 = Rotate(v2, 32);
}

std::uint64_t HashText(const unsigned char* bytes, std::size_t length, const HashKey& key) {
    std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull;
    std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dull;
    std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull;
    std::uint64_t v3 = key.k1 ^ 0x7465646279746573ull;
    const unsigned char* const end = bytes + (length & ~std::size_t(7));
    for (; bytes != end; bytes += 8) {
        std::uint64_t m;
        std::memcpy(&m, bytes, 8);
        v3 ^= m;
        SipRound(v0, v1, v2, v3);
        v0 ^= m;
    }
    std::uint64_t last = std::uint64_t(length) << 56;
    switch (length & 7) {
    case 7: last |= std::uint64_t(bytes[6]) << 48; [[fallthrough]];
    case 6: last |= std::uint64_t(bytes[5]) << 40; [[fallthrough]];
    case 5: last |= std::uint64_t(bytes[4]) << 32; [[fallthrough]];
    case 4: last |= std::uint64_t(bytes[3]) << 24; [[fallthrough]];
    case 3: last |= std::uint64_t(bytes[2]) << 16; [[fallthrough]];
    case 2: last |= std::uint64_t(bytes[1]) << 8; [[fallthrough]];
    case 1: last |= std::uint64_t(bytes[0]); break;
    default: break;
    }
    v3 ^= last;
    SipRound(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    SipRound(v0, v1, v2, v3);
    SipRound(v0, v1, v2, v3);
    SipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

// A stored text is one heap block: its length in bytes (terminator
// excluded), then the text and `width` zero bytes. Handles point at the
// text; the block is never moved, changed or freed while the registry lives.
constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);

inline std::uint32_t StoredLength(const unsigned char* text) {
    std::uint32_t length;
    std::memcpy(&length, text - kLengthBytes, kLengthBytes);
    return length;
}

} // namespace

// The texts of one width, found through an open-addressing hash index
// (linear probing, at most half the slots taken). The index holds pointers
// onto the stored texts; growing it moves only the slots, never a text.
// Finding or adding a text costs a hash of it and a short run of slots,
// however many texts came before and in whatever order.
//
// The index grows without a pause: a bigger table is put in place at once
// and the slots of the one it replaces are copied over a few at a time with
// each later insertion (lookups meanwhile look into both), so no single
// insertion pays for every text registered before it.
class StringRegistry::Impl {
public:
    explicit Impl(int width) : m_width(width), m_key(ProcessHashKey()) {}
    ~Impl() {
        for (std::size_t i = 0; i < m_index.capacity; ++i)
            if (m_index.slots[i].text) delete[] (m_index.slots[i].text - kLengthBytes);
        // The slots of the old table not copied yet hold texts of their own.
        for (std::size_t i = m_copied; i < m_old.capacity; ++i)
            if (m_old.slots[i].text) delete[] (m_old.slots[i].text - kLengthBytes);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The text being looked up.
    struct Key {
        const unsigned char* bytes;
        std::size_t length;
        std::uint64_t hash;
    };

    Key MakeKey(const void* text) const {
        const unsigned char* bytes = static_cast<const unsigned char*>(text);
        const std::size_t length = TextBytes(text, m_width);
        return Key{bytes, length, HashText(bytes, length, m_key)};
    }

    // The stored text equal to `key`, or null.
    const unsigned char* Lookup(const Key& key) const {
        std::size_t where = 0;
        if (const unsigned char* found = m_index.Lookup(key, where)) return found;
        return m_old.Lookup(key, where);
    }

    // Adds a text known to be absent (exclusive lock held). Strong
    // guarantee: on failure the table is unchanged and nothing is leaked.
    const unsigned char* Insert(const Key& key) {
        const std::size_t width = std::size_t(m_width);
        std::unique_ptr<unsigned char[]> block(new unsigned char[kLengthBytes + key.length + width]);
        const std::uint32_t length = std::uint32_t(key.length);
        std::memcpy(block.get(), &length, kLengthBytes);
        unsigned char* text = block.get() + kLengthBytes;
        if (key.length) std::memcpy(text, key.bytes, key.length);
        std::memset(text + key.length, 0, width);

        // At most half the slots are taken, so runs stay short.
        if ((m_count + 1) * 2 > m_index.capacity) Grow();
        m_index.Put(Slot{key.hash, text});
        ++m_count;
        block.release();
        CopyOldSlots(kSlotsCopiedPerInsertion);
        return text;
    }

    std::size_t Count() const { return m_count; }

    const std::int32_t m_width;
    mutable std::shared_mutex m_lock;

private:
    // One slot of the index: the hash and the text, or a null text when free.
    struct Slot {
        std::uint64_t hash;
        unsigned char* text;
    };

    struct FreeSlots {
        void operator()(Slot* slots) const { std::free(slots); }
    };

    // A table of slots; its capacity is a power of two, or 0 when it has none.
    struct Table {
        std::unique_ptr<Slot[], FreeSlots> slots;
        std::size_t capacity = 0;

        // The stored text equal to `key`, or null; `where` is the slot where
        // it is, or the free slot where it goes.
        const unsigned char* Lookup(const Key& key, std::size_t& where) const {
            if (!capacity) return nullptr;
            const std::size_t mask = capacity - 1;
            for (std::size_t i = std::size_t(key.hash) & mask;; i = (i + 1) & mask) {
                const Slot& slot = slots[i];
                if (!slot.text) {
                    where = i;
                    return nullptr;
                }
                if (slot.hash == key.hash && StoredLength(slot.text) == key.length &&
                    std::memcmp(slot.text, key.bytes, key.length) == 0) {
                    where = i;
                    return slot.text;
                }
            }
        }

        // Puts a slot whose text is not in the table yet (a free slot exists).
        void Put(const Slot& slot) {
            const std::size_t mask = capacity - 1;
            std::size_t i = std::size_t(slot.hash) & mask;
            while (slots[i].text) i = (i + 1) & mask;
            slots[i] = slot;
        }
    };

    // A new table grows by doubling when half its slots are taken, after
    // at least a quarter of them were taken by insertions: the old table's
    // slots (twice as many as those insertions) are all copied by then.
    static constexpr std::size_t kSlotsCopiedPerInsertion = 4;

    // Copies up to `most` slots of the old table into the index; the old
    // table is dropped once all are copied. It is never changed meanwhile,
    // so lookups into it still find every text it held.
    void CopyOldSlots(std::size_t most) {
        if (!m_old.capacity) return;
        const std::size_t end = std::min(m_old.capacity, m_copied + most);
        for (; m_copied < end; ++m_copied)
            if (m_old.slots[m_copied].text) m_index.Put(m_old.slots[m_copied]);
        if (m_copied == m_old.capacity) {
            m_old = Table();
            m_copied = 0;
        }
    }

    // Puts a table of twice the slots in place; the current one becomes the
    // old table, copied over with the insertions to come. Zeroed memory from
    // calloc: a large table's pages are given zeroed by the system as they
    // are first touched. When the allocation fails, nothing has changed but
    // slots copied ahead of time.
    void Grow() {
        CopyOldSlots(m_old.capacity);
        const std::size_t capacity = m_index.capacity ? m_index.capacity * 2 : 16;
        Table bigger;
        bigger.slots.reset(static_cast<Slot*>(std::calloc(capacity, sizeof(Slot))));
        if (!bigger.slots) throw std::bad_alloc();
        bigger.capacity = capacity;
        m_old = std::move(m_index);
        m_index = std::move(bigger);
        m_copied = 0;
    }

    const HashKey m_key;
    Table m_index;          // where new texts go
    Table m_old;            // the table the index replaced, while it is copied
    std::size_t m_copied = 0; // the old table's slots before this one are copied
    std::size_t m_count = 0;
};

StringRegistry::StringRegistry(int width) {
    if (!IsSupportedWidth(width))
        throw std::invalid_argument("unsupported character width " + std::to_string(width));
    m_pImpl = std::make_shared<Impl>(width);
}

int StringRegistry::GetWidth() const { return m_pImpl->m_width; }

std::size_t StringRegistry::GetCount() const {
    std::shared_lock<std::shared_mutex> lock(m_pImpl->m_lock);
    return m_pImpl->Count();
}

void StringRegistry::CheckWidth(std::size_t charSize) const {
    if (charSize != std::size_t(m_pImpl->m_width))
        throw std::logic_error("character size does not match the string registry's width");
}

const void* StringRegistry::Register(const void* text) {
    if (!text) return nullptr;
    Impl& impl = *m_pImpl;
    const Impl::Key key = impl.MakeKey(text);
    if (key.length > std::numeric_limits<std::uint32_t>::max() - std::size_t(impl.m_width))
        throw std::length_error("text too long for the string registry");

    {
        std::shared_lock<std::shared_mutex> lock(impl.m_lock);
        if (const void* found = impl.Lookup(key)) return found;
    }

    std::unique_lock<std::shared_mutex> lock(impl.m_lock);
    // Another thread may have added the text in between.
    if (const void* found = impl.Lookup(key)) return found;
    return impl.Insert(key);
}

const void* StringRegistry::Find(const void* text) const {
    if (!text) return nullptr;
    const Impl& impl = *m_pImpl;
    const Impl::Key key = impl.MakeKey(text);
    std::shared_lock<std::shared_mutex> lock(impl.m_lock);
    return impl.Lookup(key);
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
