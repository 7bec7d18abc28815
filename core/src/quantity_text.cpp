/*
 * Converts quantities, a number with a unit, to and from text in narrow and wide strings. Parsing
 * reads the number first, tidies what follows it and resolves that through UnitNames; formatting
 * writes the number, derives a count from it and asks UnitNames for the name that fits the count.
 * UnitNames is one shared table behind a recursive mutex: English names are filled in at
 * construction, while translated names are made on demand, cached under the current locale's name
 * and entered in the same lookups that parsing uses. A new translator empties and refills that
 * table. Dimension pairs two quantities around a separator and builds on the same parser and
 * formatter.
 */
#include "core/quantity_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace Velbrook {

typedef Quantity::QUnit QUnit;

// ---------------------------------------------------------------------------
// Process-wide settings

namespace {

// A function-local static is built on first use, so the lock is ready even when another file's
// static initializer sets or reads the locale.
std::mutex& LocaleLock()
{
    static std::mutex m;
    return m;
}

// Hands out a bare reference, so a caller must hold LocaleLock() for as long as it uses the slot.
std::locale& LocaleSlot()
{
    static std::locale l = std::locale::classic();
    return l;
}

// Compares against a fixed list instead of asking a locale, so the result is the same for both
// character types and bytes of a multi-byte UTF-8 character never count as space.
template <class CharT>
bool IsSpace(CharT c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

template <class CharT>
std::basic_string<CharT> Trim(const std::basic_string<CharT>& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && IsSpace(text[b]))
        ++b;
    while (e > b && IsSpace(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// Changes A to Z alone. Bytes of UTF-8 sequences and accented letters pass through untouched, so a
// narrow text stays well formed.
template <class CharT>
std::basic_string<CharT> ToLowerClassic(std::basic_string<CharT> text)
{
    for (CharT& c : text)
        if (c >= 'A' && c <= 'Z')
            c = CharT(c - 'A' + 'a');
    return text;
}

// The name serves as cache key in TranslatedFor(), which runs with UnitNames' m_lock held. The
// locale lock is thus taken inside m_lock; code that holds the locale lock must not call into
// UnitNames, or two threads could deadlock.
std::string LocaleName()
{
    return Quantity::GetLocale().name();
}

} // namespace

void Quantity::SetLocale(const std::locale& locale)
{
    std::lock_guard<std::mutex> g(LocaleLock());
    if (LocaleSlot() == locale)
        return;
    LocaleSlot() = locale;
}

// Returns a copy made under the lock, so the caller can go on using its locale while another
// thread sets a new one.
std::locale Quantity::GetLocale()
{
    std::lock_guard<std::mutex> g(LocaleLock());
    return LocaleSlot();
}

void Quantity::SetTranslator(const boost::shared_ptr<Translator>& translator)
{
    UnitNames::Instance().SetTranslator(translator);
}

boost::shared_ptr<Quantity::Translator> Quantity::GetTranslator()
{
    return UnitNames::Instance().GetTranslator();
}

// The default applies the English rule: 1 takes the singular, any other count, 0 included, the
// plural. An override that returns false or leaves the text empty makes TranslatedNameLocked()
// fall back to the same rule.
bool Quantity::Translator::TranslatePlural(const std::wstring& singular, const std::wstring& plural, long count,
                                           std::wstring& out)
{
    out = count == 1 ? singular : plural;
    return true;
}

bool Quantity::Translator::Translate(const std::wstring& text, std::wstring& out)
{
    out = text;
    return true;
}

// ---------------------------------------------------------------------------
// UTF-8

std::wstring WidenUtf8(const std::string& text)
{
    // Decodes one sequence per round: the lead byte gives the length and the top bits, each
    // following byte adds six bits. A single bad sequence discards all that was decoded and
    // switches to the byte-by-byte result, so the output is never a mix of both readings.
    std::wstring out;
    out.reserve(text.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned c = p[i];
        unsigned cp = 0;
        std::size_t len = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xe0) == 0xc0) {
            cp = c & 0x1f;
            len = 2;
        } else if ((c & 0xf0) == 0xe0) {
            cp = c & 0x0f;
            len = 3;
        } else if ((c & 0xf8) == 0xf0) {
            cp = c & 0x07;
            len = 4;
        }
        // A length of 0 means the lead byte fits no pattern. The second test catches a sequence
        // cut off by the end of the text and keeps the loop below from reading past it.
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        if (ok && len > 1) {
            // Smallest code point allowed for each length, indexed by that length. It rejects
            // overlong forms: the bytes C0 AF decode to 0x2F, which is below 0x80 and should have
            // taken one byte. Surrogates and values above 0x10FFFF are rejected as well.
            static const unsigned minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < minimum[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                ok = false;
        }
        if (!ok) {
            // Not UTF-8: widen the whole text byte by byte.
            std::wstring bytes;
            // Each byte becomes the character with the same number, so B5 6D turns into U+00B5 and
            // "m". NarrowUtf8() does not undo this: it writes U+00B5 as the two bytes C2 B5.
            bytes.reserve(n);
            for (std::size_t k = 0; k < n; ++k)
                bytes.push_back(static_cast<wchar_t>(p[k]));
            return bytes;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

std::string NarrowUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        // Where wchar_t is signed, a negative value becomes a very large number here and is caught
        // by the range test below. Replacing such values and surrogates with U+FFFD keeps the
        // output valid UTF-8.
        unsigned long cp = static_cast<unsigned long>(wc);
        if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            cp = 0xfffd;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Unit names

UnitNames& UnitNames::Instance()
{
    // The object is never deleted, so no destructor runs at exit and destructors of other static
    // objects can still use the names.
    static UnitNames* instance = new UnitNames(); // lives until the process ends
    return *instance;
}

UnitNames::UnitNames()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    Fill();
}

// Derives the narrow form from the wide one, so both forms of a name always stand for the same
// text.
UnitNames::Name UnitNames::MakeName(const std::wstring& text)
{
    Name name;
    name.wide = RegisteredString<wchar_t>(text.c_str());
    name.narrow = RegisteredString<char>(NarrowUtf8(text).c_str());
    return name;
}

// Assignment through the index operator means that the last entry for a text wins. A translated
// name equal to one already entered therefore redirects that text to the newer unit.
void UnitNames::Enter(const Name& name, const QUnit& unit)
{
    if (name.HasWide())
        m_wideLookup[name.wide] = unit;
    if (name.HasNarrow())
        m_narrowLookup[name.narrow] = unit;
}

// Callers pass null for a short name when the unit has none, and the long name then stands in for
// it; the long names must not be null. The accepted spellings go into the lookups alone, so they
// can be read but are never written out.
void UnitNames::AddUnit(const QUnit& unit, const char* shortSingular, const char* longSingular,
                        const char* shortPlural, const char* longPlural, std::initializer_list<const char*> accepted)
{
    std::array<Name, 4>& names = m_names[unit];
    // The order is short singular, long singular, short plural, long plural. GetEnglishName() and
    // GetEnglishNameWide() compute their index from this layout, so all three must change
    // together.
    const char* texts[4] = {shortSingular ? shortSingular : longSingular, longSingular,
                            shortPlural ? shortPlural : longPlural, longPlural};
    for (int i = 0; i < 4; ++i) {
        names[i] = MakeName(WidenUtf8(texts[i]));
        Enter(names[i], unit);
    }
    for (const char* text : accepted)
        Enter(MakeName(WidenUtf8(text)), unit);
    // The order of the AddUnit() calls is kept here. It is what GetNamedUnits() returns and the
    // order in which LookUpTranslatedLocked() tries the units.
    m_order.push_back(unit);
}

void UnitNames::Fill()
{
    using Q = Quantity;
    // The empty names give the unit-less case an entry of its own, and the formatter then writes
    // the number alone.
    AddUnit(QUnit(Q::None), "", "", "", "", {});
    AddUnit(QUnit(Q::Percent), "%", "percent", "%", "percent", {});
    AddUnit(QUnit(Q::Pixels), "px", "pixel", "px", "pixels", {"pix", "pel", "pels"});
    AddUnit(QUnit(Q::Inch), "in", "inch", "in", "inches", {});
    AddUnit(QUnit(Q::Foot), "ft", "foot", "ft", "feet", {});
    AddUnit(QUnit(Q::Pica), nullptr, "pica", nullptr, "picas", {});
    AddUnit(QUnit(Q::Point), "pt", "point", "pt", "points", {});
    AddUnit(QUnit(Q::Centimetre), "cm", "centimeter", "cm", "centimeters", {"centimetre", "centimetres"});
    AddUnit(QUnit(Q::Millimetre), "mm", "millimeter", "mm", "millimeters", {"millimetre", "millimetres"});
    AddUnit(QUnit(Q::Metre), "m", "meter", "m", "meters", {"metre", "metres"});
    AddUnit(QUnit(Q::Pixels, Q::Metre), nullptr, "dot per meter", nullptr, "dots per meter",
            {"pixel per meter", "pixels per meter"});
    AddUnit(QUnit(Q::Lines, Q::Metre), nullptr, "line per meter", nullptr, "lines per meter", {});
    AddUnit(QUnit(Q::Pixels, Q::Centimetre), "dpcm", "dot per centimeter", "dpcm", "dots per centimeter",
            {"ppcm", "pixel per centimeter", "pixels per centimeter"});
    AddUnit(QUnit(Q::Lines, Q::Centimetre), "lpcm", "line per centimeter", "lpcm", "lines per centimeter", {});
    AddUnit(QUnit(Q::Pixels, Q::Millimetre), "dpmm", "dot per millimeter", "dpmm", "dots per millimeter",
            {"ppmm", "pixel per millimeter", "pixels per millimeter"});
    AddUnit(QUnit(Q::Lines, Q::Millimetre), "lpmm", "line per millimeter", "lpmm", "lines per millimeter", {});
    AddUnit(QUnit(Q::Pixels, Q::Inch), "dpi", "dot per inch", "dpi", "dots per inch",
            {"ppi", "pixel per inch", "pixels per inch"});
    AddUnit(QUnit(Q::Lines, Q::Inch), "lpi", "line per inch", "lpi", "lines per inch", {});
    AddUnit(QUnit(Q::Pixels, Q::Foot), nullptr, "dot per foot", nullptr, "dots per foot",
            {"pixel per foot", "pixels per foot"});
    AddUnit(QUnit(Q::Lines, Q::Foot), nullptr, "line per foot", nullptr, "lines per foot", {});
    AddUnit(QUnit(Q::Pixels, Q::Pica), nullptr, "dot per pica", nullptr, "dots per pica",
            {"pixel per pica", "pixels per pica"});
    AddUnit(QUnit(Q::Lines, Q::Pica), nullptr, "line per pica", nullptr, "lines per pica", {});
    AddUnit(QUnit(Q::Pixels, Q::Point), nullptr, "dot per point", nullptr, "dots per point",
            {"pixel per point", "pixels per point"});
    AddUnit(QUnit(Q::Lines, Q::Point), nullptr, "line per point", nullptr, "lines per point", {});
    m_bFilled = true;
}

// Translated names sit in the same lookups as the English ones and cannot be told apart there, so
// all tables are emptied and rebuilt. Setting the translator already in use returns early and
// keeps the cached names.
void UnitNames::SetTranslator(const boost::shared_ptr<Quantity::Translator>& translator)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (translator == m_translator)
        return;
    m_translator = translator;
    m_bFilled = false;
    m_order.clear();
    m_names.clear();
    m_translated.clear();
    m_narrowLookup.clear();
    m_wideLookup.clear();
    Fill();
}

boost::shared_ptr<Quantity::Translator> UnitNames::GetTranslator()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_translator;
}

std::vector<QUnit> UnitNames::GetNamedUnits()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_order;
}

std::wstring UnitNames::GetEnglishNameWide(const QUnit& unit, long count, bool longName)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_names.find(unit);
    if (it == m_names.end())
        return std::wstring();
    // Adds 2 for the plural and 1 for the long form: count 1 with a long name gives 1, count 3
    // with a short name gives 2.
    const int index = (count == 1 ? 0 : 2) + (longName ? 1 : 0);
    return it->second[index].wide.c_str();
}

std::string UnitNames::GetEnglishName(const QUnit& unit, long count, bool longName)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_names.find(unit);
    if (it == m_names.end())
        return std::string();
    const int index = (count == 1 ? 0 : 2) + (longName ? 1 : 0);
    return it->second[index].narrow.c_str();
}

// The count 2 merely selects the plural; any value other than 1 would give the same name.
std::string UnitNames::GetEnglishPlural(const QUnit& unit, bool longName)
{
    return GetEnglishName(unit, 2, longName);
}

std::wstring UnitNames::GetEnglishPluralWide(const QUnit& unit, bool longName)
{
    return GetEnglishNameWide(unit, 2, longName);
}

// Creates the missing entries on the way, so a locale seen for the first time starts with an empty
// cache. Caches of earlier locales stay, and names already entered in the lookups can still be
// read after a locale change. The caller must hold m_lock.
UnitNames::Translated& UnitNames::TranslatedFor(const QUnit& unit)
{
    return m_translated[LocaleName()][unit];
}

// Finds or makes the name for one count, remembering it as ranges of counts that share a text. The
// result is null for a unit without English names. Otherwise it points into the group list, which
// a later insertion can move, so callers copy the text before they release m_lock.
const UnitNames::Name* UnitNames::TranslatedNameLocked(const QUnit& unit, bool longName, long count)
{
    auto english = m_names.find(unit);
    if (english == m_names.end())
        return nullptr;
    // The groups in a form are sorted by their lowest count and never overlap. The search in step
    // 1 looks at a single group and relies on both rules.
    Form& form = TranslatedFor(unit).forms[longName ? 1 : 0];

    // 1. A group that holds the count.
    auto after = std::upper_bound(form.groups.begin(), form.groups.end(), count,
                                  [](long c, const Group& g) { return c < g.lowest; });
    // The candidate is the last group that starts at or below the count. With groups 1-1 and 2-4,
    // count 3 lands in 2-4 and is done; count 5 gets the same candidate, lies above its highest
    // and goes on to step 2.
    if (after != form.groups.begin()) {
        const Group& g = *(after - 1);
        if (count >= g.lowest && count <= g.highest)
            return &g.name;
    }

    // 2. Translate the English pair for this count.
    const std::wstring singular = english->second[longName ? LongSingular : ShortSingular].wide.c_str();
    const std::wstring plural = english->second[longName ? LongPlural : ShortPlural].wide.c_str();
    std::wstring text;
    // A unit with empty English names keeps an empty text and never reaches the translator.
    if (!singular.empty() || !plural.empty()) {
        if (!m_translator || !m_translator->TranslatePlural(singular, plural, count, text) || text.empty())
            text = count == 1 ? singular : plural;
    }

    Group fresh;
    // The new name is known to hold for this one count alone; step 3 widens a group when a
    // neighbouring count turns out to share the text.
    fresh.lowest = fresh.highest = count;
    auto known = form.texts.find(text);
    if (known != form.texts.end()) {
        // 3. A text seen before: extend its group when adjacent, else a new
        // group with the same name.
        for (Group& g : form.groups) {
            // texts keeps the first count seen for each text, and groups only ever grow, so this
            // test finds the group that count started. Example with one text: count 2 makes 2-2,
            // count 3 extends it to 2-3, and count 5 is not adjacent and gets its own group 5-5.
            // Count 4 then extends the first to 2-4. No overlap can arise, because step 1 has
            // shown that the count lies in no group.
            if (known->second >= g.lowest && known->second <= g.highest) {
                if (count == g.lowest - 1) {
                    g.lowest = count;
                    return &g.name;
                }
                if (count == g.highest + 1) {
                    g.highest = count;
                    return &g.name;
                }
                fresh.name = g.name;
                break;
            }
        }
        if (!fresh.name.HasWide())
            fresh.name = MakeName(text);
    } else {
        // 4. A new text: register it and enter it in the lookups.
        form.texts.emplace(text, count);
        fresh.name = MakeName(text);
        // Entering the name lets a text written by the formatter be parsed again without searching
        // through the translations.
        Enter(fresh.name, unit);
    }
    // Inserting before the first group with a higher start keeps the list sorted for step 1.
    auto pos = std::upper_bound(form.groups.begin(), form.groups.end(), count,
                                [](long c, const Group& g) { return c < g.lowest; });
    pos = form.groups.insert(pos, fresh);
    return &pos->name;
}

// Copies the name while the lock is held, since the pointer is not stable afterwards. On false,
// out is left as it was.
bool UnitNames::GetTranslatedName(const QUnit& unit, bool longName, long count, std::wstring& out)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    const Name* name = TranslatedNameLocked(unit, longName, count);
    if (!name || !name->HasWide())
        return false;
    out = name->wide.c_str();
    return true;
}

bool UnitNames::GetTranslatedName(const QUnit& unit, bool longName, long count, std::string& out)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    const Name* name = TranslatedNameLocked(unit, longName, count);
    if (!name || !name->HasNarrow())
        return false;
    out = name->narrow.c_str();
    return true;
}

// Gives a name for use without a number, such as in a list of units. It sends the English plural
// through Translate(), not TranslatePlural(), and falls back to that plural when there is no
// translator, it declines or its text is empty.
bool UnitNames::GetCountFreeName(const QUnit& unit, bool longName, std::wstring& out)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto english = m_names.find(unit);
    if (english == m_names.end())
        return false;
    Name& name = TranslatedFor(unit).countFree[longName ? 1 : 0];
    // An empty slot means the name has not been made yet. A unit whose name is itself empty passes
    // here on each call, and the function returns false for it.
    if (name.wide.empty()) {
        const std::wstring plural = english->second[longName ? LongPlural : ShortPlural].wide.c_str();
        std::wstring text;
        if (!plural.empty() && (!m_translator || !m_translator->Translate(plural, text) || text.empty()))
            text = plural;
        name = MakeName(text);
        if (!text.empty())
            Enter(name, unit);
    }
    out = name.wide.c_str();
    return !out.empty();
}

namespace {

// Looks a unit name up as given, then trimmed and in lower case.
template <class CharT, class Lookup>
bool LookUpName(const Lookup& lookup, const std::basic_string<CharT>& text, QUnit& unit)
{
    // The exact text goes first because names are stored as given: a translation with capital
    // letters would be missed once the text is in lower case. The second pass lets " IN " find
    // "in".
    for (int pass = 0; pass < 2; ++pass) {
        const std::basic_string<CharT> candidate = pass == 0 ? text : ToLowerClassic(Trim(text));
        RegisteredString<CharT> key = RegisteredString<CharT>::Find(candidate.c_str());
        if (!key.IsNull()) {
            auto it = lookup.find(key);
            if (it != lookup.end()) {
                unit = it->second;
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool UnitNames::LookUpLocked(const std::wstring& text, QUnit& unit)
{
    return LookUpName(m_wideLookup, text, unit);
}

bool UnitNames::LookUpLocked(const std::string& text, QUnit& unit)
{
    return LookUpName(m_narrowLookup, text, unit);
}

bool UnitNames::LookUp(const std::wstring& text, QUnit& unit)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return LookUpLocked(text, unit);
}

bool UnitNames::LookUp(const std::string& text, QUnit& unit)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return LookUpLocked(text, unit);
}

// Searches for a translated name that may not have been made yet. Asking TranslatedNameLocked()
// for a name also enters it in the lookups, so a slow search makes later ones quick.
bool UnitNames::LookUpTranslatedLocked(const std::wstring& text, QUnit& unit)
{
    if (LookUpLocked(text, unit))
        return true;
    // Without a translator the translated names equal the English ones, which the lookup above has
    // already covered.
    if (!m_translator)
        return false;
    // Counts 0 to 10 are tried in four batches across all units, small counts first, so a common
    // form is found before the translator is asked for the rarer ones. A form used only above 10
    // is found here only if formatting has already made it.
    static const long groups[4][2] = {{0, 1}, {2, 4}, {5, 7}, {8, 10}};
    const std::vector<QUnit> units = m_order;
    for (const auto& range : groups) {
        for (const QUnit& u : units) {
            for (long count = range[0]; count <= range[1]; ++count) {
                for (bool longName : {true, false}) {
                    const Name* name = TranslatedNameLocked(u, longName, count);
                    if (name && name->HasWide() && text == name->wide.c_str()) {
                        unit = u;
                        return true;
                    }
                }
            }
        }
    }
    // The loop compares exact text, but it has also filled the lookups. This second try can match
    // the trimmed, lower-case form against the new names.
    return LookUpLocked(text, unit);
}

bool UnitNames::LookUpTranslated(const std::wstring& text, QUnit& unit)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return LookUpTranslatedLocked(text, unit);
}

bool UnitNames::LookUpTranslated(const std::string& text, QUnit& unit)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (LookUpLocked(text, unit))
        return true;
    if (!m_translator)
        return false;
    // The search through translations works on wide text, so the narrow text is converted once the
    // direct lookup has failed.
    return LookUpTranslatedLocked(WidenUtf8(text), unit);
}

bool Quantity::QUnit::GetName(std::wstring& out, bool longName) const
{
    return UnitNames::Instance().GetCountFreeName(*this, longName, out);
}

// ---------------------------------------------------------------------------
// Parser

namespace {

// Tries the names already entered before the costlier search, which is skipped when the quantity
// locale is "C". The caller's unit is written only on success, so a default placed there
// beforehand survives a failed lookup.
template <class CharT>
bool LookUpUnitText(const std::basic_string<CharT>& text, QUnit& unit)
{
    UnitNames& names = UnitNames::Instance();
    QUnit found;
    if (names.LookUp(text, found) && found.IsValid()) {
        unit = found;
        return true;
    }
    if (LocaleName() != "C" && names.LookUpTranslated(text, found) && found.IsValid()) {
        unit = found;
        return true;
    }
    return false;
}

template <class CharT>
bool IsDigit(CharT c)
{
    return c >= '0' && c <= '9';
}

// Reads a number from a text that holds only number characters.  An
// overflowing exponent gives an infinite value.
template <class CharT>
bool ReadDouble(const std::basic_string<CharT>& number, bool keepGlobalLocale, double& value)
{
    std::basic_istringstream<CharT> is(number);
    // A new stream takes the global locale; classic replaces it unless the caller wants to keep
    // the global one.
    if (!keepGlobalLocale)
        is.imbue(std::locale::classic());
    double v = 0;
    is >> v;
    if (!is.fail()) {
        value = v;
        return true;
    }
    // On overflow the stream fails but stores the largest finite value of the right sign, while
    // text that is no number leaves 0. That difference separates "1e400", which becomes infinite
    // here and is refused by the caller, from a plain failure.
    if (v == std::numeric_limits<double>::max()) {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (v == std::numeric_limits<double>::lowest()) {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

// Tries the readings in order: fraction, whole number with fraction, plain number, then a scan by
// characters. The first that succeeds fixes the number, and what follows it must be a known unit
// or nothing.
template <class CharT>
bool ParseQuantityImpl(const std::basic_string<CharT>& text, double& value, QUnit& unit, const QUnit& defaultUnit,
                       bool keepGlobalLocale)
{
    typedef std::basic_string<CharT> String;
    // Only a truly empty text counts as 0. A text of blanks goes on, is trimmed to nothing and
    // fails in the character scan.
    if (text.empty()) {
        value = 0;
        if (defaultUnit.IsValid())
            unit = defaultUnit;
        return true;
    }

    String trimmed = Trim(text);
    // The quantity locale's decimal mark is read as a point.
    if (!keepGlobalLocale) {
        const CharT mark = std::use_facet<std::numpunct<CharT>>(Quantity::GetLocale()).decimal_point();
        if (mark != CharT('.')) {
            // Only the first mark that stands before a digit, and at the start or after a digit or
            // sign, is changed. With a comma as mark "1,5 cm" becomes "1.5 cm"; without this the
            // classic stream would stop after the 1 and take ",5 cm" for a unit.
            for (std::size_t i = 0; i < trimmed.size(); ++i) {
                if (trimmed[i] == mark && i + 1 < trimmed.size() && IsDigit(trimmed[i + 1]) &&
                    (i == 0 || IsDigit(trimmed[i - 1]) || trimmed[i - 1] == '+' || trimmed[i - 1] == '-')) {
                    trimmed[i] = CharT('.');
                    break;
                }
            }
        }
    }

    std::basic_istringstream<CharT> is(trimmed);
    if (!keepGlobalLocale)
        is.imbue(std::locale::classic());

    double number = 0;
    bool haveNumber = false;
    String rest; // the text after the number

    auto restFromStream = [&]() {
        // Reading a number that ends the text sets the end-of-file state, and tellg() would then
        // report -1. Clearing first gives the true position: after "12" it is 2 and the rest is
        // empty.
        is.clear();
        std::streamoff pos = static_cast<std::streamoff>(is.tellg());
        rest = pos < 0 ? String() : trimmed.substr(static_cast<std::size_t>(pos));
    };

    if (text.find(CharT('/')) != String::npos) {
        long numerator = 0, denominator = 0;
        CharT slash = 0;
        is.clear();
        is.seekg(0);
        // "3/4 in" gives 3 divided by 4, so 0.75, and leaves " in" as the rest. For "1 1/2" the
        // character read as slash is the second 1, so the mixed form below gets its turn.
        if ((is >> numerator >> std::ws >> slash) && slash == CharT('/') && (is >> denominator)) {
            if (denominator == 0)
                return false;
            number = static_cast<double>(numerator) / static_cast<double>(denominator);
            haveNumber = true;
            restFromStream();
        } else {
            long whole = 0;
            // The failed attempt has moved the stream and set its error state, so both are reset
            // before the text is read again from the start.
            is.clear();
            is.seekg(0);
            slash = 0;
            if ((is >> whole >> numerator >> std::ws >> slash) && slash == CharT('/') && (is >> denominator) &&
                numerator >= 0 && denominator >= 0) {
                if (denominator == 0)
                    return false;
                const double part = static_cast<double>(numerator) / static_cast<double>(denominator);
                // "-1 1/2" is minus one and a half.
                const bool negative = !trimmed.empty() && trimmed[0] == CharT('-');
                number = negative ? static_cast<double>(whole) - part : static_cast<double>(whole) + part;
                haveNumber = true;
                restFromStream();
            }
        }
    }

    if (!haveNumber) {
        is.clear();
        is.seekg(0);
        double v = 0;
        if (is >> v) {
            number = v;
            haveNumber = true;
            restFromStream();
        }
    }

    if (!haveNumber) {
        // Reached when the stream rejects the number, which can happen when letters right after
        // the digits look like part of it. The scan takes an "e" only before a digit, so "5em"
        // yields "5" and the rest "em". A length of 0 means that there is no number at all.
        std::size_t len = 0;
        while (len < trimmed.size()) {
            const CharT c = trimmed[len];
            if (c == '+' || c == '-' || c == '.' || IsDigit(c) ||
                (c == 'e' && len + 1 < trimmed.size() && IsDigit(trimmed[len + 1])))
                ++len;
            else
                break;
        }
        if (len == 0 || !ReadDouble(trimmed.substr(0, len), keepGlobalLocale, number))
            return false;
        haveNumber = true;
        rest = trimmed.substr(len);
    }

    // Infinite and undefined values are no quantities ("1e400", "nan").
    if (!std::isfinite(number))
        return false;

    // The rest, word by word, joined by single spaces.
    String unitText;
    {
        // Names of several words are stored with single spaces, so "dots  per   inch" has to
        // become "dots per inch" before the lookup.
        std::size_t i = 0;
        while (i < rest.size()) {
            while (i < rest.size() && IsSpace(rest[i]))
                ++i;
            const std::size_t start = i;
            while (i < rest.size() && !IsSpace(rest[i]))
                ++i;
            if (i > start) {
                if (!unitText.empty())
                    unitText.push_back(CharT(' '));
                unitText.append(rest, start, i - start);
            }
        }
    }

    // Both outputs are written before the unit is looked up. For "5 foo" the function returns
    // false, yet value is already 5; failures further up leave value and unit alone. If the text
    // names no unit and the default is not valid, the caller's unit stays.
    value = number;
    if (defaultUnit.IsValid())
        unit = defaultUnit;
    if (unitText.empty())
        return true;
    return LookUpUnitText(unitText, unit);
}

} // namespace

bool ParseQuantity(const std::string& text, double& value, QUnit& unit, const QUnit& defaultUnit,
                   bool keepGlobalLocale)
{
    return ParseQuantityImpl(text, value, unit, defaultUnit, keepGlobalLocale);
}

bool ParseQuantity(const std::wstring& text, double& value, QUnit& unit, const QUnit& defaultUnit,
                   bool keepGlobalLocale)
{
    return ParseQuantityImpl(text, value, unit, defaultUnit, keepGlobalLocale);
}

// ---------------------------------------------------------------------------
// Formatter

namespace {

void AppendName(std::string& out, const std::string& name)
{
    out += name;
}

void AppendName(std::wstring& out, const std::wstring& name)
{
    out += name;
}

// The English branch returns true even when the unit has no name, so the caller must test for an
// empty name as well.
bool NameFor(const QUnit& unit, bool translate, bool longNames, long count, std::string& name)
{
    if (translate)
        return UnitNames::Instance().GetTranslatedName(unit, longNames, count, name);
    name = UnitNames::Instance().GetEnglishName(unit, count, longNames);
    return true;
}

bool NameFor(const QUnit& unit, bool translate, bool longNames, long count, std::wstring& name)
{
    if (translate)
        return UnitNames::Instance().GetTranslatedName(unit, longNames, count, name);
    name = UnitNames::Instance().GetEnglishNameWide(unit, count, longNames);
    return true;
}

// Writes the number in the classic locale; `whole` tells whether every digit
// after the point is 0 (or there is no point).
std::string NumberText(double value, int precision, bool& whole)
{
    std::ostringstream os;
    // The classic locale writes a point and no digit grouping. The search for the point below
    // depends on that, as does the later swap for the locale's mark.
    os.imbue(std::locale::classic());
    // A negative precision keeps the stream's default of six significant digits, so 1234567 comes
    // out as "1.23457e+06".
    if (precision >= 0) {
        os.setf(std::ios::fixed, std::ios::floatfield);
        os.precision(precision);
    }
    os << value;
    std::string text = os.str();
    // Judged from the written digits, not from the value: 1.999 with precision 2 is written "2.00"
    // and counts as whole, so the unit name agrees with what the reader sees.
    whole = true;
    const std::size_t point = text.find('.');
    if (point != std::string::npos) {
        const std::size_t exponent = text.find_first_of("eE", point);
        const std::size_t end = exponent == std::string::npos ? text.size() : exponent;
        for (std::size_t i = point + 1; i < end; ++i)
            if (text[i] != '0')
                whole = false;
        // Trailing zeros of the digits after the point go, and the point too
        // when nothing follows it (an exponent is kept as it is).
        std::size_t last = end;
        while (last > point + 1 && text[last - 1] == '0')
            --last;
        // "2.50" loses one zero and becomes "2.5". In "3.00" both zeros go, nothing is left after
        // the point, and the point is removed too, giving "3".
        if (last == point + 1)
            last = point;
        text.erase(last, end - last);
    }
    return text;
}

template <class CharT>
bool FormatQuantityImpl(const Quantity& quantity, std::basic_string<CharT>& out, bool translate,
                        const QUnit& unit, bool withUnit, int precision, bool longNames, bool quantityLocale)
{
    out.clear();
    // An invalid quantity gives an empty text and still returns true, so the result does not tell
    // the two cases apart.
    if (!quantity.IsValid())
        return true;
    // A quantity already in the wanted unit skips the conversion, so its stored value is shown
    // without any rounding from a conversion.
    const double value =
        (unit.IsNone() || unit == quantity.GetUnit()) ? quantity.GetValue() : quantity.ValueIn(unit);
    bool whole = true;
    const std::string number = NumberText(value, precision, whole);
    out.assign(number.begin(), number.end());
    if (quantityLocale) {
        const CharT mark = std::use_facet<std::numpunct<CharT>>(Quantity::GetLocale()).decimal_point();
        if (mark != CharT('.')) {
            const std::size_t point = out.find(CharT('.'));
            if (point != std::basic_string<CharT>::npos)
                out[point] = mark;
        }
    }
    if (!withUnit)
        return true;
    const QUnit shown = unit.IsNone() ? quantity.GetUnit() : unit;
    // Stays 0 for values with visible decimals, so that 1.5 takes the plural as in "1.5 inches".
    // For whole values, adding 0.5 before the cut undoes the gap left by rounding: 1.999 shown as
    // "2" gives 2.499 and so count 2.
    long count = 0;
    if (whole && std::isfinite(value) && std::fabs(value) < 1e15)
        count = static_cast<long>(value + 0.5);
    std::basic_string<CharT> name;
    if (!NameFor(shown, translate, longNames, count, name) || name.empty())
        return true;
    // The short percent sign follows the number directly, as in "50%"; the other names get a
    // space, as in "50 percent" or "5 in".
    const bool percentSign = !longNames && shown.IsPercent();
    if (!percentSign)
        out.push_back(CharT(' '));
    AppendName(out, name);
    return true;
}

} // namespace

bool FormatQuantity(const Quantity& quantity, std::string& out, bool translate, const QUnit& unit, bool withUnit,
                    int precision, bool longNames)
{
    return FormatQuantityImpl(quantity, out, translate, unit, withUnit, precision, longNames, true);
}

bool FormatQuantity(const Quantity& quantity, std::wstring& out, bool translate, const QUnit& unit,
                    bool withUnit, int precision, bool longNames)
{
    return FormatQuantityImpl(quantity, out, translate, unit, withUnit, precision, longNames, true);
}

// ---------------------------------------------------------------------------
// Quantity text members

Quantity::Quantity(const char* text, const QUnit& defaultUnit) : m_value(0), m_unit(), m_bValid(false)
{
    m_bValid = ParseQuantity(std::string(text ? text : ""), m_value, m_unit, defaultUnit);
}

Quantity::Quantity(const std::string& text, const QUnit& defaultUnit) : m_value(0), m_unit(), m_bValid(false)
{
    m_bValid = ParseQuantity(text, m_value, m_unit, defaultUnit);
}

Quantity::Quantity(const wchar_t* text, const QUnit& defaultUnit) : m_value(0), m_unit(), m_bValid(false)
{
    m_bValid = ParseQuantity(std::wstring(text ? text : L""), m_value, m_unit, defaultUnit);
}

Quantity::Quantity(const std::wstring& text, const QUnit& defaultUnit) : m_value(0), m_unit(), m_bValid(false)
{
    m_bValid = ParseQuantity(text, m_value, m_unit, defaultUnit);
}

namespace {

// Reports a change on failure too, even when value and unit are the same as before. Parse()
// therefore stores what was read and calls Changed() after each failed attempt.
template <class CharT>
bool ParseInto(Quantity& q, const std::basic_string<CharT>& text, const QUnit& defaultUnit, double& value,
               QUnit& unit, bool& changed)
{
    const bool ok = ParseQuantity(text, value, unit, defaultUnit);
    changed = !(ok && value == q.GetValue() && unit == q.GetUnit());
    return ok;
}

} // namespace

bool Quantity::Parse(const char* text)
{
    return Parse(text, QUnit());
}

bool Quantity::Parse(const wchar_t* text)
{
    return Parse(text, QUnit());
}

bool Quantity::Parse(const char* text, const QUnit& defaultUnit)
{
    // Starting from the current members matters where the parser writes nothing: a text without a
    // unit and without a valid default keeps the unit the quantity already had.
    double value = m_value;
    QUnit unit = m_unit;
    bool changed = false;
    const bool ok = ParseInto(*this, std::string(text ? text : ""), defaultUnit, value, unit, changed);
    // Validity, value and unit are all in place before Changed() runs, so that call works on the
    // new state.
    m_bValid = ok;
    if (changed) {
        m_value = value;
        m_unit = unit;
        Changed();
    }
    return ok;
}

bool Quantity::Parse(const wchar_t* text, const QUnit& defaultUnit)
{
    double value = m_value;
    QUnit unit = m_unit;
    bool changed = false;
    const bool ok = ParseInto(*this, std::wstring(text ? text : L""), defaultUnit, value, unit, changed);
    m_bValid = ok;
    if (changed) {
        m_value = value;
        m_unit = unit;
        Changed();
    }
    return ok;
}

// Uses English names, but the decimal mark still follows the quantity locale.
std::string Quantity::ToString(const QUnit& unit, bool withUnit) const
{
    std::string out;
    FormatQuantity(*this, out, false, unit, withUnit, -1, false);
    return out;
}

std::string Quantity::ToString(bool withUnit) const
{
    return ToString(QUnit(), withUnit);
}

bool Quantity::Format(std::string& out, bool withUnit, bool longNames) const
{
    return FormatQuantity(*this, out, true, QUnit(), withUnit, -1, longNames);
}

bool Quantity::FormatWide(std::wstring& out, const QUnit& unit, int precision, bool withUnit, bool longNames) const
{
    return FormatQuantity(*this, out, true, unit, withUnit, precision, longNames);
}

// ---------------------------------------------------------------------------
// Dimension texts

bool Dimension::Format(std::string& out, const std::string& separator, bool withUnit) const
{
    std::string h, v;
    // A shared unit is written once, at the end: with " x " as separator, 3 and 4 inches give "3 x
    // 4 in", while 3 in and 4 cm give "3 in x 4 cm".
    const bool unitsDiffer = m_horizontal.GetUnit() != m_vertical.GetUnit();
    FormatQuantity(m_horizontal, h, true, QUnit(), withUnit && unitsDiffer, -1, false);
    FormatQuantity(m_vertical, v, true, QUnit(), withUnit, -1, false);
    out = h + separator + v;
    return true;
}

bool Dimension::FormatAs(std::string& out, const QUnit& unit, int precision, const std::string& separator,
                         bool withUnit) const
{
    std::string h, v;
    // The horizontal part never shows its unit, since the given unit applies to both parts and
    // follows the vertical one.
    FormatQuantity(m_horizontal, h, true, unit, false, precision, false);
    FormatQuantity(m_vertical, v, true, unit, withUnit, precision, false);
    out = h + separator + v;
    return true;
}

bool Dimension::FormatAs(std::wstring& out, const QUnit& unit, int precision, const std::wstring& separator,
                         bool withUnit) const
{
    std::wstring h, v;
    FormatQuantity(m_horizontal, h, true, unit, false, precision, false);
    FormatQuantity(m_vertical, v, true, unit, withUnit, precision, false);
    out = h + separator + v;
    return true;
}

std::string Dimension::ToString(const std::string& separator, bool withUnit) const
{
    std::string h, v;
    const bool unitsDiffer = m_horizontal.GetUnit() != m_vertical.GetUnit();
    // Calls the implementation directly to switch the locale's decimal mark off. Names are English
    // and the mark is a point, so this text does not vary with the locale or the translator.
    FormatQuantityImpl(m_horizontal, h, false, QUnit(), withUnit && unitsDiffer, -1, false, false);
    FormatQuantityImpl(m_vertical, v, false, QUnit(), withUnit, -1, false, false);
    return h + separator + v;
}

std::string Dimension::ToString(const QUnit& unit, const std::string& separator, int precision, bool withUnit) const
{
    std::string out;
    // Goes through FormatAs(), so unlike the overload above it gives translated names and the
    // locale's decimal mark.
    FormatAs(out, unit, precision, separator, withUnit);
    return out;
}

bool Dimension::Parse(const std::string& text, const std::string& separator)
{
    return Parse(text, QUnit(), separator);
}

bool Dimension::Parse(const std::string& text, const QUnit& defaultUnit, const std::string& separator)
{
    if (separator.empty())
        return false;
    // The first occurrence of the separator that leaves two quantities
    // splits the text (a unit name may itself hold the separator: "px").
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, at + 1)) {
        const std::size_t after = at + separator.size();
        // An empty text would parse as 0, so a separator at the very end must not count as a
        // split. Later matches could only lie further right, so the search ends.
        if (after >= text.size())
            break;
        // Declared inside the loop because a failed attempt can still have written a value; each
        // split starts clean. With separator "x", "10 px x 20 px" first splits into "10 p", which
        // fails, and then at the second "x", which works.
        double hv = 0, vv = 0;
        QUnit hu, vu;
        if (!ParseQuantity(text.substr(0, at), hv, hu, QUnit()))
            continue;
        if (!ParseQuantity(text.substr(after), vv, vu, defaultUnit))
            continue;
        // The horizontal part is parsed without the default, so a missing unit shows up here and
        // is taken from the vertical part: "3 x 4 in" means inches for both. If neither names one,
        // both get the default.
        if (hu.IsNone())
            hu = vu;
        // The object is assigned only after both parts have parsed, so a failed call leaves it
        // unchanged.
        Dimension parsed(hv, hu, vv, vu);
        *this = parsed;
        return true;
    }
    return false;
}

} // namespace Velbrook
