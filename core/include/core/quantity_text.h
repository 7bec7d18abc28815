// Unit names and the text forms of quantities: the process-wide table of
// English, accepted and translated unit names, the parser of texts such as
// "12.5 mm", "3/4 in" or "1 1/2 inches" and the formatter.
//
// Two process-wide settings shape the texts: the quantity locale (classic
// "C" until the program sets another; its decimal mark is written by the
// formatter and accepted by the parser besides the point) and the translator
// of unit names, which the widget library installs.
#pragma once

#include "core/dimension.h"
#include "core/quantity.h"
#include "core/registered_string.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Velbrook {

// Supplies translated unit names.  The defaults answer the English text
// itself (the singular for a count of 1, else the plural), so an installed
// base translator behaves like no translator at all.
class Quantity::Translator {
public:
    virtual ~Translator() = default;
    // The translation of an English singular and plural pair for a count.
    virtual bool TranslatePlural(const std::wstring& singular, const std::wstring& plural, long count,
                                 std::wstring& out);
    // The translation of one English text.
    virtual bool Translate(const std::wstring& text, std::wstring& out);
};

// The process-wide table of unit names.
class UnitNames {
public:
    typedef Quantity::QUnit QUnit;

    // A name in both widths; the narrow one (UTF-8) may be absent.
    struct Name {
        RegisteredString<wchar_t> wide;
        RegisteredString<char> narrow;
        bool HasWide() const { return !wide.IsNull(); }
        bool HasNarrow() const { return !narrow.IsNull(); }
    };
    enum NameIndex { ShortSingular = 0, LongSingular = 1, ShortPlural = 2, LongPlural = 3 };

    static UnitNames& Instance();

    // English names.  Count 1 gives the singular, any other the plural.
    std::string GetEnglishName(const QUnit& unit, long count, bool longName);
    std::wstring GetEnglishNameWide(const QUnit& unit, long count, bool longName);
    std::string GetEnglishPlural(const QUnit& unit, bool longName);
    std::wstring GetEnglishPluralWide(const QUnit& unit, bool longName);

    // Translated name by count, for the current quantity locale.  False when
    // that form does not exist (empty, or no narrow form).
    bool GetTranslatedName(const QUnit& unit, bool longName, long count, std::wstring& out);
    bool GetTranslatedName(const QUnit& unit, bool longName, long count, std::string& out);

    // The count-free translated plural, for lists of units; false when empty.
    bool GetCountFreeName(const QUnit& unit, bool longName, std::wstring& out);

    // The text as given, then trimmed and lower-cased.
    bool LookUp(const std::string& text, QUnit& unit);
    bool LookUp(const std::wstring& text, QUnit& unit);
    // LookUp, then (with a translator) the translated names of every unit
    // for the counts 0 to 10.
    bool LookUpTranslated(const std::string& text, QUnit& unit);
    bool LookUpTranslated(const std::wstring& text, QUnit& unit);

    // Installs a translator (when it differs) and rebuilds the table.
    void SetTranslator(const boost::shared_ptr<Quantity::Translator>& translator);
    boost::shared_ptr<Quantity::Translator> GetTranslator();

    // Every unit that has names, in the order they were filled.
    std::vector<QUnit> GetNamedUnits();

private:
    UnitNames();
    UnitNames(const UnitNames&) = delete;
    UnitNames& operator=(const UnitNames&) = delete;

    struct Group {
        long lowest;
        long highest;
        Name name;
    };
    struct Form {
        std::vector<Group> groups;        // sorted by lowest count, not overlapping
        std::map<std::wstring, long> texts; // translated text -> a count with that text
    };
    struct Translated {
        Name countFree[2]; // short, long
        Form forms[2];     // short, long
    };

    void Fill();
    void AddUnit(const QUnit& unit, const char* shortSingular, const char* longSingular, const char* shortPlural,
                 const char* longPlural, std::initializer_list<const char*> accepted);
    void Enter(const Name& name, const QUnit& unit);
    Name MakeName(const std::wstring& text);
    bool LookUpLocked(const std::wstring& text, QUnit& unit);
    bool LookUpLocked(const std::string& text, QUnit& unit);
    bool LookUpTranslatedLocked(const std::wstring& text, QUnit& unit);
    const Name* TranslatedNameLocked(const QUnit& unit, bool longName, long count);
    Translated& TranslatedFor(const QUnit& unit);

    std::recursive_mutex m_lock;
    bool m_bFilled = false;
    boost::shared_ptr<Quantity::Translator> m_translator;
    std::vector<QUnit> m_order;
    std::map<QUnit, std::array<Name, 4>> m_names;
    std::map<std::string, std::map<QUnit, Translated>> m_translated;
    std::map<RegisteredString<char>, QUnit, RegisteredString<char>::PointerLess> m_narrowLookup;
    std::map<RegisteredString<wchar_t>, QUnit, RegisteredString<wchar_t>::PointerLess> m_wideLookup;
};

// Parses a quantity text.  Empty text gives 0 in the default unit.  The
// number is read in the classic locale (the quantity locale's decimal mark
// is accepted as well), or in the global locale when keepGlobalLocale is set.
// False for text without a number, with an unknown unit text, or naming an
// invalid unit.
bool ParseQuantity(const std::string& text, double& value, Quantity::QUnit& unit,
                   const Quantity::QUnit& defaultUnit = Quantity::QUnit(), bool keepGlobalLocale = false);
bool ParseQuantity(const std::wstring& text, double& value, Quantity::QUnit& unit,
                   const Quantity::QUnit& defaultUnit = Quantity::QUnit(), bool keepGlobalLocale = false);

// Writes a quantity in `unit` (none: its own), with `precision` digits after
// the point (negative: the stream's default notation), trailing zeros
// removed, and the singular or plural unit name when `withUnit` is set.  An
// invalid quantity gives the empty text.  Always true.
bool FormatQuantity(const Quantity& quantity, std::string& out, bool translate, const Quantity::QUnit& unit,
                    bool withUnit, int precision, bool longNames);
bool FormatQuantity(const Quantity& quantity, std::wstring& out, bool translate, const Quantity::QUnit& unit,
                    bool withUnit, int precision, bool longNames);

// UTF-8 <-> wide conversions used for unit names (invalid UTF-8 is widened
// byte by byte).
std::wstring WidenUtf8(const std::string& text);
std::string NarrowUtf8(const std::wstring& text);

} // namespace Velbrook
