#pragma once
// Interned strings.
//
// Every distinct text is stored once per process and character width in a
// StringRegistry. A RegisteredString is a handle on such a stored copy: two
// handles of one registry name the same text exactly when they hold the same
// pointer, so comparing and copying keys is pointer work. Stored texts are
// never moved or freed, so the pointer a handle holds stays valid for the life
// of the process.
//
// VarString is a text value that holds either a registered string or an owned
// copy of its text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace Velbrook {

class StringRegistry {
public:
    class Impl;

    // A registry of its own for texts of `width` bytes per character
    // (1, 2 or 4). Copies share the same table. Most code uses the
    // process-wide registries from Get() instead.
    explicit StringRegistry(int width);

    // The process-wide registry for a character width: 1 for char, and
    // sizeof(wchar_t) for wide texts (2 or 4). Widths 1, 2 and 4 are
    // accepted; any other raises std::invalid_argument. Never null; the
    // same pointer for every call with the same width.
    static StringRegistry* Get(int width);

    // The registry's copy of `text` (a zero-terminated text of the
    // registry's width), added when new. Null text yields null.
    const void* Register(const void* text);

    // The registry's copy of `text` when already registered, else null.
    // Never adds.
    const void* Find(const void* text) const;

    // Typed forms; the character size must equal the registry's width
    // (std::logic_error otherwise).
    template <class CharT>
    const CharT* Register(const CharT* text) {
        CheckWidth(sizeof(CharT));
        return static_cast<const CharT*>(Register(static_cast<const void*>(text)));
    }
    template <class CharT>
    const CharT* Find(const CharT* text) const {
        CheckWidth(sizeof(CharT));
        return static_cast<const CharT*>(Find(static_cast<const void*>(text)));
    }

    // Bytes per character.
    int GetWidth() const;
    // Number of distinct texts stored.
    std::size_t GetCount() const;

    bool operator==(const StringRegistry& other) const { return m_pImpl == other.m_pImpl; }
    bool operator!=(const StringRegistry& other) const { return m_pImpl != other.m_pImpl; }

private:
    void CheckWidth(std::size_t charSize) const;

    std::shared_ptr<Impl> m_pImpl;
};

namespace Detail {
// Character-by-character comparison of two non-null texts.
template <class CharT>
int CompareText(const CharT* a, const CharT* b) {
    using Traits = std::char_traits<CharT>;
    for (;; ++a, ++b) {
        if (Traits::eq(*a, CharT())) return Traits::eq(*b, CharT()) ? 0 : -1;
        if (Traits::eq(*b, CharT())) return 1;
        if (!Traits::eq(*a, *b)) return Traits::lt(*a, *b) ? -1 : 1;
    }
}
} // namespace Detail

template <class CharT>
class RegisteredString {
public:
    using char_type = CharT;
    using string_type = std::basic_string<CharT>;

    // No string ("unset"); bound to the process-wide registry of this width.
    RegisteredString() : m_pString(nullptr), m_pRegistry(DefaultRegistry()) {}

    // Registers `text` (null text gives an unset handle).
    RegisteredString(const CharT* text)
        : m_pString(nullptr), m_pRegistry(DefaultRegistry()) {
        m_pString = m_pRegistry->Register(text);
    }
    RegisteredString(const string_type& text) : RegisteredString(text.c_str()) {}

    // Registers `text` in `registry` (null registry: the process-wide one).
    RegisteredString(const CharT* text, StringRegistry* registry)
        : m_pString(nullptr), m_pRegistry(registry ? registry : DefaultRegistry()) {
        m_pString = m_pRegistry->Register(text);
    }

    RegisteredString(const RegisteredString&) = default;

    // Same registry: the pointer is copied. Otherwise the target keeps its
    // own registry and registers the source's text there.
    RegisteredString& operator=(const RegisteredString& other) {
        if (this == &other) return *this;
        if (m_pRegistry == other.m_pRegistry)
            m_pString = other.m_pString;
        else
            m_pString = m_pRegistry->Register(other.m_pString);
        return *this;
    }
    RegisteredString& operator=(const CharT* text) {
        m_pString = m_pRegistry->Register(text);
        return *this;
    }
    RegisteredString& operator=(const string_type& text) { return *this = text.c_str(); }

    // The handle for `text` when it is already registered in the
    // process-wide registry, else an unset handle. Never adds.
    static RegisteredString Find(const CharT* text) {
        RegisteredString result;
        result.m_pString = result.m_pRegistry->Find(text);
        return result;
    }

    // The interned pointer itself: null for an unset handle.
    const CharT* Get() const noexcept { return m_pString; }
    // The text, never null (an unset handle gives an empty text).
    const CharT* c_str() const noexcept { return m_pString ? m_pString : EmptyText(); }
    string_type str() const { return string_type(c_str()); }

    bool IsNull() const noexcept { return m_pString == nullptr; }
    // True for an unset handle and for the empty text.
    bool empty() const noexcept { return !m_pString || *m_pString == CharT(); }

    StringRegistry* GetRegistry() const noexcept { return m_pRegistry; }

    // Handles of one registry: pointer equality. Handles of different
    // registries compare their texts.
    friend bool operator==(const RegisteredString& a, const RegisteredString& b) {
        if (a.m_pString == b.m_pString) return true;
        if (a.m_pRegistry == b.m_pRegistry || !a.m_pString || !b.m_pString) return false;
        return Detail::CompareText(a.m_pString, b.m_pString) == 0;
    }
    friend bool operator!=(const RegisteredString& a, const RegisteredString& b) { return !(a == b); }

    // With a plain text: equal when the pointers are identical; otherwise
    // unequal when either is null; otherwise the characters decide.
    friend bool operator==(const RegisteredString& a, const CharT* b) {
        if (a.m_pString == b) return true;
        if (!a.m_pString || !b) return false;
        return Detail::CompareText(a.m_pString, b) == 0;
    }
    friend bool operator==(const CharT* a, const RegisteredString& b) { return b == a; }
    friend bool operator!=(const RegisteredString& a, const CharT* b) { return !(a == b); }
    friend bool operator!=(const CharT* a, const RegisteredString& b) { return !(b == a); }
    friend bool operator==(const RegisteredString& a, const string_type& b) { return a == b.c_str(); }
    friend bool operator!=(const RegisteredString& a, const string_type& b) { return !(a == b.c_str()); }

    // Order by text (unset first): deterministic across runs, so maps keyed
    // by registered strings list their keys alphabetically.
    friend bool operator<(const RegisteredString& a, const RegisteredString& b) {
        if (a.m_pString == b.m_pString) return false;
        if (!a.m_pString) return true;
        if (!b.m_pString) return false;
        return Detail::CompareText(a.m_pString, b.m_pString) < 0;
    }
    friend bool operator>(const RegisteredString& a, const RegisteredString& b) { return b < a; }
    friend bool operator<=(const RegisteredString& a, const RegisteredString& b) { return !(b < a); }
    friend bool operator>=(const RegisteredString& a, const RegisteredString& b) { return !(a < b); }

    // Order by identity of the interned text: cheapest, stable within one
    // process, but neither alphabetical nor reproducible between runs.
    // Meant for maps whose keys all come from one registry.
    struct PointerLess {
        bool operator()(const RegisteredString& a, const RegisteredString& b) const noexcept {
            return std::less<const CharT*>()(a.m_pString, b.m_pString);
        }
    };

    // Hash of the interned pointer (for hashed containers of handles of one
    // registry).
    std::size_t Hash() const noexcept { return std::hash<const CharT*>()(m_pString); }

private:
    static StringRegistry* DefaultRegistry() {
        static StringRegistry* const registry = StringRegistry::Get(int(sizeof(CharT)));
        return registry;
    }
    static const CharT* EmptyText() noexcept {
        static const CharT empty[1] = {CharT()};
        return empty;
    }

    const CharT* m_pString;
    StringRegistry* m_pRegistry;
};

template <class CharT>
std::basic_ostream<CharT>& operator<<(std::basic_ostream<CharT>& os, const RegisteredString<CharT>& s) {
    return os << s.c_str();
}

using RegisteredStringA = RegisteredString<char>;
using RegisteredStringW = RegisteredString<wchar_t>;

// A text held either as a registered string (alternative 0) or as an owned
// copy (alternative 1).
class VarString {
public:
    // How Assign stores a text.
    enum Kind {
        REGISTER = 0,           // register the text (added when new)
        REGISTERED_OR_COPY = 1, // the registered string when the text is known, else a copy
        COPY = 2                // an owned copy
    };

    // Alternative 0 without a string (empty text).
    VarString() = default;
    VarString(const char* text, int kind) { Assign(text, kind); }
    VarString(const std::string& text, int kind) { Assign(text, kind); }
    // Holds the registered string itself (no copy of the characters).
    VarString(const RegisteredString<char>& text) : m_value(text) {}

    // Stores `text` according to `kind` (see Kind); any other kind leaves
    // the value unchanged. A null text gives the unset registered string.
    void Assign(const char* text, int kind);
    void Assign(const std::string& text, int kind);
    void Assign(const RegisteredString<char>& text) { m_value = text; }

    VarString& operator=(const RegisteredString<char>& text) {
        Assign(text);
        return *this;
    }

    // 0 when a registered string is held, 1 for an owned copy.
    int Which() const noexcept { return int(m_value.index()); }
    bool IsRegistered() const noexcept { return m_value.index() == 0; }
    // The registered string held, or an unset handle for an owned copy.
    RegisteredString<char> GetRegistered() const {
        if (auto p = std::get_if<0>(&m_value)) return *p;
        return RegisteredString<char>();
    }

    // The characters of whichever alternative is held; never null.
    const char* c_str() const noexcept {
        if (auto p = std::get_if<0>(&m_value)) return p->c_str();
        return std::get<1>(m_value).c_str();
    }
    std::string str() const { return std::string(c_str()); }
    bool empty() const noexcept { return *c_str() == '\0'; }

    // Equal texts are equal values, whichever alternative holds them.
    friend bool operator==(const VarString& a, const VarString& b) {
        const char* pa = a.c_str();
        const char* pb = b.c_str();
        return pa == pb || Detail::CompareText(pa, pb) == 0;
    }
    friend bool operator!=(const VarString& a, const VarString& b) { return !(a == b); }
    friend bool operator==(const VarString& a, const char* b) {
        return b ? Detail::CompareText(a.c_str(), b) == 0 : a.empty();
    }
    friend bool operator!=(const VarString& a, const char* b) { return !(a == b); }
    friend bool operator==(const VarString& a, const std::string& b) { return a == b.c_str(); }
    friend bool operator!=(const VarString& a, const std::string& b) { return !(a == b.c_str()); }
    friend bool operator<(const VarString& a, const VarString& b) {
        return Detail::CompareText(a.c_str(), b.c_str()) < 0;
    }

private:
    std::variant<RegisteredString<char>, std::string> m_value;
};

std::ostream& operator<<(std::ostream& os, const VarString& s);

} // namespace Velbrook

namespace std {
template <class CharT>
struct hash<Velbrook::RegisteredString<CharT>> {
    std::size_t operator()(const Velbrook::RegisteredString<CharT>& s) const noexcept { return s.Hash(); }
};
} // namespace std
