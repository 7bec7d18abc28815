/*
 * Checks a table that stores each distinct text once and hands out a lasting pointer to it, so
 * that equal texts can be compared by address. On top of the table, RegisteredString is a handle
 * to one stored text, and VarString holds either such a handle or a text of its own; both are also
 * saved to archives and loaded again. Tests that count entries from zero build a registry of their
 * own. Tests of the handles mostly work on the shared registry of their character width, which
 * keeps its texts from test to test, so they use fresh texts or compare the count before and
 * after. Several tests run threads against one registry to check that no text is lost or stored
 * twice.
 */
#include "core/registered_string.h"
#include "core/registered_string_serialization.h"

#include <gtest/gtest.h>

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

// This file's own names: test files are compiled together in batches.
namespace registered_string_test {

using namespace Velbrook;

namespace {

// A text that no other test registers.
std::string Unique(const char* tag) {
    // The number runs on from call to call whatever the tag, so repeated calls with one tag give
    // different texts. It is atomic so that calls from several threads do not share a number.
    static std::atomic<int> counter{0};
    return std::string("test.") + tag + "." + std::to_string(counter++);
}

} // namespace

TEST(StringRegistry, GetReturnsOneRegistryPerWidth) {
    StringRegistry* narrow = StringRegistry::Get(1);
    // The width of wchar_t depends on the platform, two bytes on Windows and four on Linux, so it
    // is taken from sizeof. Where it is two, the wide registry is also the one that Get(2)
    // returns.
    StringRegistry* wide = StringRegistry::Get(int(sizeof(wchar_t)));
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_NE(narrow, wide);
    EXPECT_EQ(narrow, StringRegistry::Get(1));
    EXPECT_EQ(wide, StringRegistry::Get(int(sizeof(wchar_t))));
    EXPECT_EQ(narrow->GetWidth(), 1);
    EXPECT_EQ(wide->GetWidth(), int(sizeof(wchar_t)));
    EXPECT_NE(StringRegistry::Get(2), nullptr);
    EXPECT_EQ(StringRegistry::Get(2)->GetWidth(), 2);
}

TEST(StringRegistry, UnsupportedWidthsAreRejected) {
    for (int width : {0, -1, 3, 5, 8, 100}) {
        EXPECT_THROW(StringRegistry::Get(width), std::invalid_argument) << width;
        // The object needs a name: StringRegistry(width) as a statement of its own would declare a
        // new variable called width instead of passing the number.
        EXPECT_THROW(StringRegistry r(width), std::invalid_argument) << width;
    }
}

TEST(StringRegistry, RegisterTwiceGivesSamePointer) {
    StringRegistry reg(1);
    std::string a = "alpha";
    std::string b = "alpha"; // different storage, same text
    const char* p1 = reg.Register(a.c_str());
    const char* p2 = reg.Register(b.c_str());
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2);
    // The registry keeps a copy of its own, so the caller's buffer may change or go away
    // afterwards.
    EXPECT_NE(p1, a.c_str());
    EXPECT_STREQ(p1, "alpha");
    EXPECT_EQ(reg.GetCount(), 1u);
}

TEST(StringRegistry, NullTextRegistersNothing) {
    StringRegistry reg(1);
    EXPECT_EQ(reg.Register(static_cast<const char*>(nullptr)), nullptr);
    // A bare nullptr fits several pointer types, so this line also checks that such a call
    // compiles.
    EXPECT_EQ(reg.Register(nullptr), nullptr);
    EXPECT_EQ(reg.Find(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(reg.GetCount(), 0u);
}

TEST(StringRegistry, FindNeverAdds) {
    StringRegistry reg(1);
    EXPECT_EQ(reg.Find("missing"), nullptr); // empty table
    reg.Register("present");
    EXPECT_EQ(reg.Find("missing"), nullptr);
    EXPECT_EQ(reg.GetCount(), 1u);
    // Either argument may be evaluated first. The result is the same, since registering a known
    // text returns the pointer that Find gives.
    EXPECT_EQ(reg.Find("present"), reg.Register("present"));
}

// An empty text gets a real entry, unlike a null one. RegisteredString relies on this to tell an
// empty text from an unset handle.
TEST(StringRegistry, EmptyTextIsRegistered) {
    StringRegistry reg(1);
    const char* empty = reg.Register("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(*empty, '\0');
    EXPECT_EQ(reg.Find(""), empty);
    EXPECT_EQ(reg.Register(""), empty);
}

TEST(StringRegistry, TextsSharingPrefixesAreSeparateEntries) {
    StringRegistry reg(1);
    // Registered in an order that exercises insertion at front, middle and end.
    const std::vector<std::string> texts = {"abc", "ab", "b", "", "a", "abcd", "abd", "\xff", "aa"};
    std::map<std::string, const char*> pointers;
    for (const auto& t : texts) pointers[t] = reg.Register(t.c_str());
    EXPECT_EQ(reg.GetCount(), texts.size());
    // Equal pointers would collapse in the set, so a full count shows that "ab" and "abc", for
    // example, do not share an entry.
    std::set<const char*> distinct;
    for (const auto& t : texts) {
        EXPECT_EQ(reg.Find(t.c_str()), pointers[t]) << t;
        EXPECT_STREQ(pointers[t], t.c_str());
        distinct.insert(pointers[t]);
    }
    EXPECT_EQ(distinct.size(), texts.size());
}

TEST(StringRegistry, PointersStayValidWhileTableGrows) {
    StringRegistry reg(1);
    const char* first = reg.Register("first");
    std::vector<std::string> many;
    // Enough texts to make the table outgrow its first size repeatedly. The pointer taken before
    // all this must still lead to the same characters.
    for (int i = 0; i < 5000; ++i) many.push_back("grow." + std::to_string(i));
    for (const auto& t : many) reg.Register(t.c_str());
    EXPECT_STREQ(first, "first");
    EXPECT_EQ(reg.Find("first"), first);
    for (const auto& t : many) ASSERT_STREQ(reg.Find(t.c_str()), t.c_str());
}

// Equal texts share one entry whatever the order the texts came in, in each
// width: texts that are prefixes of each other, alike but for their last
// character, long ones alike in all their first bytes, and the empty text.
TEST(StringRegistry, EqualTextsShareOneEntryInAnyOrder) {
    // The list comes to 8 + 300 + 200 + 100 = 608 different texts. The count checks below rely on
    // there being no duplicates.
    std::vector<std::string> texts = {"", "a", "ab", "abc", "b", "\xff", "\x01", "ba"};
    const std::string longCommon(300, 'k');
    for (int i = 0; i < 300; ++i) texts.push_back("key." + std::to_string(i));
    // The two final letters keep the long texts apart: i = 0 ends in "Aa" and i = 27 in "Bb". A
    // comparison or hash that stopped within the first 300 characters would take them all for one
    // text.
    for (int i = 0; i < 200; ++i) texts.push_back(longCommon + char('A' + i % 26) + char('a' + i / 26));
    for (int i = 1; i <= 100; ++i) texts.push_back(std::string(std::size_t(i), 'z'));
    const std::size_t n = texts.size();

    std::vector<std::size_t> ascending(n);
    for (std::size_t i = 0; i < n; ++i) ascending[i] = i;
    std::vector<std::size_t> byText = ascending;
    std::sort(byText.begin(), byText.end(), [&](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
    std::vector<std::size_t> byTextDescending(byText.rbegin(), byText.rend());
    std::vector<std::size_t> shuffled = ascending;
    // The fixed seed repeats the same order on each run of a build, so a failure can be
    // reproduced.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::vector<std::size_t> twice; // each text registered twice in a row
    // The second registration follows at once, so the entry just added must already be found.
    for (std::size_t i : shuffled) twice.insert(twice.end(), {i, i});
    const struct {
        const char* what;
        const std::vector<std::size_t>& order;
    } orders[] = {{"as listed", ascending}, {"sorted", byText}, {"sorted descending", byTextDescending},
                  {"shuffled", shuffled},   {"each twice", twice}};

    for (int width : {1, 2, 4}) {
        // The texts in the registry's width (each byte one character).
        std::vector<std::vector<char>> encoded;
        for (const std::string& t : texts) {
            // The buffer starts as zeros and has room for one more character, so it ends in a
            // terminator of full width. In width 4 the text "ab" takes (2 + 1) * 4 = 12 bytes,
            // with the letters at bytes 0 and 4.
            std::vector<char> e((t.size() + 1) * std::size_t(width), '\0');
            for (std::size_t i = 0; i < t.size(); ++i) e[i * std::size_t(width)] = t[i];
            encoded.push_back(e);
        }
        // Each order of registering is paired with each order of looking up. That makes 5 * 5 = 25
        // fresh registries for each width and 75 in all.
        for (const auto& first : orders) {
            for (const auto& second : orders) {
                SCOPED_TRACE("width " + std::to_string(width) + ", registered " + first.what + ", then " + second.what);
                StringRegistry reg(width);
                std::vector<const void*> pointers(n, nullptr);
                for (std::size_t i : first.order) {
                    // A copy of its own each time: only the text decides.
                    const std::vector<char> copy = encoded[i];
                    // The untyped overload is used because the width is known only at run time;
                    // the registry's own width decides where the text ends.
                    const void* p = reg.Register(static_cast<const void*>(copy.data()));
                    ASSERT_NE(p, nullptr);
                    // The pointer is still null when a text comes up for the first time. Only the
                    // order that lists each text twice gets into this check.
                    if (pointers[i]) {
                        ASSERT_EQ(p, pointers[i]) << i;
                    }
                    pointers[i] = p;
                }
                ASSERT_EQ(reg.GetCount(), n);
                for (std::size_t i : second.order) {
                    const std::vector<char> copy = encoded[i];
                    ASSERT_EQ(reg.Find(static_cast<const void*>(copy.data())), pointers[i]) << i;
                    // Registering a known text again must return the old entry; the count after
                    // the loop shows that nothing was added.
                    ASSERT_EQ(reg.Register(static_cast<const void*>(copy.data())), pointers[i]) << i;
                    // The comparison takes in the terminator, as the encoded size covers it.
                    ASSERT_EQ(std::memcmp(pointers[i], encoded[i].data(), encoded[i].size()), 0) << i;
                }
                EXPECT_EQ(reg.GetCount(), n);
                // No two texts may share a pointer.
                EXPECT_EQ(std::set<const void*>(pointers.begin(), pointers.end()).size(), n);
            }
        }
    }
}

// 100,000 texts, each sorting before all earlier ones: every pointer handed
// out keeps its text, and every text is still found at it.
TEST(StringRegistry, PointersStayValidAfterManyInsertions) {
    StringRegistry reg(1);
    constexpr int kTexts = 100000;
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    for (int i = 0; i < kTexts; ++i) {
        // The numbers run from 200000 down to 100001. All have six digits, so the order of the
        // texts follows the order of the numbers and each new text belongs at the very front.
        texts.push_back("many." + std::to_string(kTexts * 2 - i));
        pointers.push_back(reg.Register(texts.back().c_str()));
        ASSERT_STREQ(pointers.back(), texts.back().c_str());
    }
    EXPECT_EQ(reg.GetCount(), std::size_t(kTexts));
    for (int i = 0; i < kTexts; ++i) {
        ASSERT_STREQ(pointers[std::size_t(i)], texts[std::size_t(i)].c_str()) << i;
        ASSERT_EQ(reg.Find(texts[std::size_t(i)].c_str()), pointers[std::size_t(i)]) << i;
    }
    // A text that was not registered must still be reported as missing in a table this full.
    EXPECT_EQ(reg.Find("many.0"), nullptr);
}

// The index grows a step at a time: while the slots of the table it
// replaced are still being copied, every text registered before is found,
// by Find and by Register alike, and is never stored twice.
TEST(StringRegistry, EveryTextIsFoundAtEveryStepOfTheIndexGrowing) {
    StringRegistry reg(1);
    constexpr int kTexts = 2100; // past the growth to 4096 slots
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    for (int i = 0; i < kTexts; ++i) {
        texts.push_back("step." + std::to_string(i));
        pointers.push_back(reg.Register(texts.back().c_str()));
        // All earlier texts are looked up after each insertion, not just at the end, because a
        // text could be missing for only a few steps while the slots are copied. This comes to
        // 2100 * 2101 / 2 = 2,206,050 look-ups.
        for (int j = 0; j <= i; ++j)
            ASSERT_EQ(reg.Find(texts[std::size_t(j)].c_str()), pointers[std::size_t(j)]) << j << " after " << i;
        // Register is tried with one earlier text for each step, for instance text 50 after i =
        // 100. The count check that follows would show a second copy.
        const int again = i / 2;
        ASSERT_EQ(reg.Register(texts[std::size_t(again)].c_str()), pointers[std::size_t(again)]) << again << " after " << i;
        ASSERT_EQ(reg.GetCount(), std::size_t(i + 1));
    }
}

// Texts registered before are found by every thread at every moment while
// other threads add texts (the table grows under them many times).
TEST(StringRegistry, KnownTextsAreFoundWhileOthersAreAdded) {
    StringRegistry reg(1);
    constexpr int kKnown = 500;
    constexpr int kWriters = 4;
    constexpr int kReaders = 4;
    constexpr int kAdded = 20000; // a writer
    std::vector<std::string> known;
    std::vector<const char*> knownPointers;
    for (int i = 0; i < kKnown; ++i) {
        known.push_back("known." + std::to_string(i));
        knownPointers.push_back(reg.Register(known.back().c_str()));
    }
    std::atomic<int> writersDone{0};
    std::atomic<int> misses{0};
    // The threads wait on this flag until all of them exist; otherwise the first writers could be
    // done before the last readers start.
    std::atomic<bool> go{false};
    // The rows have their full size from the start and each writer fills only its own, so the
    // results need no lock.
    std::vector<std::vector<const char*>> added(kWriters, std::vector<const char*>(kAdded));
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kAdded; ++i) {
                // Writers share half their texts, in opposite orders.
                const int k = (w % 2) ? kAdded - 1 - i : i;
                // Odd numbers give texts common to all writers, such as "shared.7", and even ones
                // belong to a single writer, such as "own.2.8".
                const std::string text = (k % 2 ? "shared." : "own." + std::to_string(w) + ".") + std::to_string(k);
                added[std::size_t(w)][std::size_t(k)] = reg.Register(text.c_str());
            }
            ++writersDone;
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
            while (!go.load()) std::this_thread::yield();
            // Rounds until every writer is done, and at least one after.
            for (bool last = false; !last;) {
                // The counter is read before the scan. Read after it, the loop could end without a
                // full round over the finished table.
                last = writersDone.load() == kWriters;
                for (int i = 0; i < kKnown; ++i) {
                    // 7 and 500 have no common factor, so the step of 7 reaches each known text
                    // exactly once in a round, and r gives each reader a different start.
                    const int k = (i * 7 + r) % kKnown;
                    if (reg.Find(known[std::size_t(k)].c_str()) != knownPointers[std::size_t(k)]) ++misses;
                }
            }
        });
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(misses.load(), 0);
    // Half of each writer's texts are its own and the other half is stored once for all writers:
    // 500 + 4 * 20000 / 2 + 20000 / 2 = 50500.
    EXPECT_EQ(reg.GetCount(), std::size_t(kKnown + kWriters * kAdded / 2 + kAdded / 2));
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kAdded; ++k) {
            const std::string text = (k % 2 ? "shared." : "own." + std::to_string(w) + ".") + std::to_string(k);
            ASSERT_EQ(reg.Find(text.c_str()), added[std::size_t(w)][std::size_t(k)]) << text;
            if (k % 2) {
                // Whichever writer came first with a shared text, all of them must have been given
                // the same pointer.
                ASSERT_EQ(added[std::size_t(w)][std::size_t(k)], added[0][std::size_t(k)]) << text;
            }
        }
}

TEST(StringRegistry, CopiesShareTheTable) {
    StringRegistry reg(1);
    // The copy is made while the table is empty and still sees the text registered later through
    // the original, so both refer to one table.
    StringRegistry copy = reg;
    const char* p = reg.Register("shared");
    EXPECT_EQ(copy.Find("shared"), p);
    EXPECT_TRUE(copy == reg);
    // Equality means the same table. Another registry of the same width is not equal.
    EXPECT_FALSE(StringRegistry(1) == reg);
}

TEST(StringRegistry, WideTextsCountInTheRegistryWidth) {
    StringRegistry wide(int(sizeof(wchar_t)));
    const wchar_t* p = wide.Register(L"inches");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::wstring(p), L"inches");
    EXPECT_EQ(wide.Register(L"inches"), p);
    // A character with zero low bytes does not end the text.
    const wchar_t text[] = {wchar_t(0x100), wchar_t(0x41), 0};
    // The first character, 0x100, has a low byte of zero. Measured byte by byte on a little-endian
    // platform, the text would seem empty.
    const wchar_t* q = wide.Register(text);
    EXPECT_EQ(std::wstring(q), std::wstring(text));
    // This is only the first character of the text registered above, so it must not be found.
    EXPECT_EQ(wide.Find(L"\x100"), nullptr);

    StringRegistry utf16(2);
    // The escape ends at the x, which is no hexadecimal digit, so the literal holds two
    // characters: 0x100 and the letter x.
    const char16_t* r = utf16.Register(u"\x0100x");
    EXPECT_EQ(std::u16string(r), u"\x0100x");
    EXPECT_EQ(utf16.Find(u"\x0100x"), r);
    EXPECT_EQ(utf16.Find(u"\x0100"), nullptr);
}

// Wide and UTF-16 characters do not fit a registry of width 1. Both calls must throw, and the
// count shows that the failed Register stored nothing.
TEST(StringRegistry, TypedAccessChecksTheWidth) {
    StringRegistry narrow(1);
    EXPECT_THROW(narrow.Register(L"x"), std::logic_error);
    EXPECT_THROW(narrow.Find(u"x"), std::logic_error);
    EXPECT_EQ(narrow.GetCount(), 0u);
}

TEST(StringRegistry, ConcurrentRegistrationStoresEachTextOnce) {
    StringRegistry reg(1);
    constexpr int kThreads = 8;
    constexpr int kTexts = 2000;
    std::vector<std::string> texts;
    for (int i = 0; i < kTexts; ++i) texts.push_back("concurrent." + std::to_string(i));
    // Each thread writes only to its own row, sized in advance, so the threads share nothing but
    // the registry.
    std::vector<std::vector<const char*>> results(kThreads, std::vector<const char*>(kTexts));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // Each thread walks the texts in its own order, and looks texts up
            // while others add them.
            for (int k = 0; k < kTexts; ++k) {
                // Odd threads walk backwards. Even ones go in steps of 7, which has no common
                // factor with 2000, so they too meet each text once: thread 2 at k = 300 takes
                // 2102 % 2000 = 102.
                const int i = (t % 2) ? kTexts - 1 - k : (k * 7 + t) % kTexts;
                const std::string copy = texts[i];
                results[t][i] = reg.Register(copy.c_str());
                // The neighbouring text may not have been registered yet, so null is a valid
                // answer here. A pointer that does come back must already lead to the complete
                // text.
                const char* found = reg.Find(texts[(i + 1) % kTexts].c_str());
                if (found) {
                    EXPECT_STREQ(found, texts[(i + 1) % kTexts].c_str());
                }
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(reg.GetCount(), std::size_t(kTexts));
    for (int i = 0; i < kTexts; ++i) {
        ASSERT_STREQ(results[0][i], texts[i].c_str());
        // The pointers from all threads are compared with those of thread 0; a text stored twice
        // would show up as a difference.
        for (int t = 1; t < kThreads; ++t) ASSERT_EQ(results[t][i], results[0][i]) << i;
    }
}

TEST(StringRegistry, ConcurrentGetGivesOneRegistry) {
    std::vector<StringRegistry*> seen(8);
    std::vector<std::thread> threads;
    // If nothing has asked for width 4 before, the threads meet at the creation of this registry,
    // and all must still get the same one. Each thread writes to its own slot.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = StringRegistry::Get(4); });
    for (auto& th : threads) th.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(RegisteredString, DefaultHandleIsUnset) {
    RegisteredString<char> unset;
    EXPECT_TRUE(unset.IsNull());
    EXPECT_EQ(unset.Get(), nullptr);
    // Get tells an unset handle by a null pointer, while c_str always gives a readable text, so
    // callers can print it without a check.
    EXPECT_STREQ(unset.c_str(), "");
    EXPECT_TRUE(unset.empty());
    // Even an unset handle has a registry, the shared one for its character type.
    EXPECT_EQ(unset.GetRegistry(), StringRegistry::Get(1));
    EXPECT_EQ(RegisteredString<wchar_t>().GetRegistry(), StringRegistry::Get(int(sizeof(wchar_t))));
    EXPECT_EQ(RegisteredString<char>(static_cast<const char*>(nullptr)).Get(), nullptr);
}

// Both count as empty, but only the unset handle is null. They are unequal, and the unset one
// sorts first, so the two can be separate keys in a map.
TEST(RegisteredString, EmptyTextDiffersFromUnset) {
    RegisteredString<char> unset;
    RegisteredString<char> empty("");
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(empty.empty());
    EXPECT_NE(unset, empty);
    EXPECT_FALSE(unset == empty);
    EXPECT_TRUE(unset < empty);
}

TEST(RegisteredString, SameTextSamePointer) {
    const std::string text = Unique("same");
    RegisteredString<char> a(text);
    RegisteredString<char> b(text.c_str());
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a, b);
    // A handle made without naming a registry uses the shared one of its width.
    EXPECT_EQ(a.Get(), StringRegistry::Get(1)->Find(text.c_str()));
    RegisteredString<char> c = a;
    EXPECT_EQ(c.Get(), a.Get());
    EXPECT_NE(a, RegisteredString<char>(Unique("other")));
}

TEST(RegisteredString, NarrowAndWideAreDistinct) {
    RegisteredString<char> narrow("millimetres");
    RegisteredString<wchar_t> wide(L"millimetres");
    // Pointers to different character types cannot be compared directly, hence the casts.
    EXPECT_NE(static_cast<const void*>(narrow.Get()), static_cast<const void*>(wide.Get()));
    EXPECT_EQ(wide, L"millimetres");
    EXPECT_EQ(wide.str(), L"millimetres");
}

TEST(RegisteredString, ComparisonWithPlainText) {
    RegisteredString<char> key("_Level");
    RegisteredString<char> unset;
    struct Case {
        const RegisteredString<char>* handle;
        const char* text;
        bool equal;
    };
    // The comparison goes by text and respects case, and neither a shorter nor a longer text
    // matches. An unset handle equals a null pointer but not the empty text.
    const Case cases[] = {
        {&key, "_Level", true},    {&key, key.Get(), true}, {&key, "_level", false},
        {&key, "_Leve", false},    {&key, "_Levels", false}, {&key, nullptr, false},
        {&unset, nullptr, true},   {&unset, "", false},     {&unset, "x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(*c.handle == c.text, c.equal) << (c.text ? c.text : "(null)");
        // The plain text may also stand on the left.
        EXPECT_EQ(c.text == *c.handle, c.equal);
        EXPECT_EQ(*c.handle != c.text, !c.equal);
    }
    EXPECT_TRUE(key == std::string("_Level"));
}

TEST(RegisteredString, AssignmentAcrossRegistriesReregisters) {
    // Declared before target, and so destroyed after it, as target refers to this registry.
    StringRegistry other(1);
    RegisteredString<char> source(Unique("cross").c_str());
    RegisteredString<char> target(nullptr, &other);
    ASSERT_EQ(target.GetRegistry(), &other);
    // Assigning takes over the text but not the registry. The text is registered in other, so the
    // two handles hold different pointers and are still equal.
    target = source;
    EXPECT_EQ(target.GetRegistry(), &other);
    EXPECT_NE(target.Get(), source.Get());
    EXPECT_EQ(target.Get(), other.Find(source.Get()));
    EXPECT_EQ(target, source); // different registries compare by text
    EXPECT_EQ(other.GetCount(), 1u);

    // Same registry: the pointer is copied.
    RegisteredString<char> sameRegistry;
    sameRegistry = source;
    EXPECT_EQ(sameRegistry.Get(), source.Get());

    // An unset source makes the target unset in its own registry.
    target = RegisteredString<char>();
    EXPECT_TRUE(target.IsNull());
    EXPECT_EQ(target.GetRegistry(), &other);
}

// Find gives an unset handle for an unknown text. The shared registry already holds texts from
// other tests, so only the change in its count says anything.
TEST(RegisteredString, FindDoesNotRegister) {
    const std::string text = Unique("find");
    const std::size_t before = StringRegistry::Get(1)->GetCount();
    EXPECT_TRUE(RegisteredString<char>::Find(text.c_str()).IsNull());
    EXPECT_EQ(StringRegistry::Get(1)->GetCount(), before);
    RegisteredString<char> registered(text);
    EXPECT_EQ(RegisteredString<char>::Find(text.c_str()), registered);
}

TEST(RegisteredString, OrderingAndHashing) {
    RegisteredString<char> b("order.b"), a("order.a"), ab("order.ab");
    // Handles order by their text, so the keys come out as a, ab, b although they were put in
    // differently.
    std::map<RegisteredString<char>, int> byText{{b, 2}, {ab, 3}, {a, 1}};
    std::vector<std::string> keys;
    for (const auto& kv : byText) keys.push_back(kv.first.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"order.a", "order.ab", "order.b"}));

    // PointerLess goes by address. That is enough for look-up, because equal texts in one registry
    // share a pointer, but the order of the entries says nothing about the texts, so only content
    // and size are checked.
    std::map<RegisteredString<char>, int, RegisteredString<char>::PointerLess> byPointer{{b, 2}, {a, 1}};
    EXPECT_EQ(byPointer[RegisteredString<char>("order.a")], 1);
    EXPECT_EQ(byPointer.size(), 2u);

    // The third handle is made separately from the same text as a. It must hash and compare alike,
    // which leaves two entries.
    std::unordered_set<RegisteredString<char>> hashed{a, b, RegisteredString<char>("order.a")};
    EXPECT_EQ(hashed.size(), 2u);
    std::ostringstream os;
    os << a;
    EXPECT_EQ(os.str(), "order.a");
}

TEST(VarString, DefaultIsEmptyRegistered) {
    // A default VarString counts as registered: it holds an unset handle, not an empty text of its
    // own.
    VarString v;
    EXPECT_TRUE(v.IsRegistered());
    EXPECT_TRUE(v.GetRegistered().IsNull());
    EXPECT_STREQ(v.c_str(), "");
    EXPECT_TRUE(v.empty());
}

TEST(VarString, KindsOfAssign) {
    const std::string known = Unique("known");
    RegisteredString<char> knownHandle(known);

    struct Case {
        int kind;
        bool textKnown;
        bool expectRegistered;
        bool expectAdded;
    };
    // REGISTER adds an unknown text to the registry. REGISTERED_OR_COPY uses an entry that is
    // already there and otherwise keeps its own copy, and COPY keeps its own even if the text is
    // known. Only the first row may raise the count.
    const Case cases[] = {
        {VarString::REGISTER, false, true, true},
        {VarString::REGISTER, true, true, false},
        {VarString::REGISTERED_OR_COPY, false, false, false},
        {VarString::REGISTERED_OR_COPY, true, true, false},
        {VarString::COPY, false, false, false},
        {VarString::COPY, true, false, false},
    };
    for (const auto& c : cases) {
        for (bool asStdString : {false, true}) {
            // Each pass takes a new unknown text. One reused from the pass before would by then be
            // known in the REGISTER case.
            const std::string text = c.textKnown ? known : Unique("unknown");
            StringRegistry* reg = StringRegistry::Get(1);
            const std::size_t before = reg->GetCount();
            VarString v;
            // The two branches cover Assign with a std::string, and the constructor from a plain
            // pointer followed by an assignment.
            if (asStdString)
                v.Assign(text, c.kind);
            else
                v = VarString(text.c_str(), c.kind);
            SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.textKnown ? " known" : " new"));
            EXPECT_EQ(v.IsRegistered(), c.expectRegistered);
            // Which gives 0 for the registered alternative and 1 for the owned one.
            EXPECT_EQ(v.Which(), c.expectRegistered ? 0 : 1);
            EXPECT_EQ(v.str(), text);
            EXPECT_EQ(reg->GetCount(), before + (c.expectAdded ? 1 : 0));
            if (c.expectRegistered) {
                EXPECT_EQ(v.c_str(), reg->Find(text.c_str()));
            }
            if (c.textKnown && c.expectRegistered) {
                EXPECT_EQ(v.GetRegistered(), knownHandle);
            }
        }
    }
}

// A kind outside the known ones leaves an existing value alone. In a constructor it therefore
// gives the same unset value as the default constructor.
TEST(VarString, UnknownKindChangesNothing) {
    for (int kind : {3, 4, -1}) {
        VarString v("keep", VarString::COPY);
        v.Assign("other", kind);
        EXPECT_EQ(v.str(), "keep");
        EXPECT_FALSE(v.IsRegistered());
        v.Assign(std::string("other"), kind);
        EXPECT_EQ(v.str(), "keep");
        VarString fresh(Unique("never"), kind);
        EXPECT_TRUE(fresh.IsRegistered());
        EXPECT_TRUE(fresh.GetRegistered().IsNull());
    }
}

// A null text gives an unset handle for each of the kinds, even where a real text would be copied,
// and the old content is gone.
TEST(VarString, NullTextIsUnset) {
    for (int kind : {0, 1, 2}) {
        VarString v("before", VarString::COPY);
        v.Assign(static_cast<const char*>(nullptr), kind);
        EXPECT_TRUE(v.IsRegistered());
        EXPECT_TRUE(v.GetRegistered().IsNull());
        EXPECT_STREQ(v.c_str(), "");
    }
}

TEST(VarString, EqualityIgnoresAlternative) {
    const std::string text = Unique("eq");
    VarString registered(text, VarString::REGISTER);
    VarString owned(text, VarString::COPY);
    EXPECT_EQ(registered, owned);
    EXPECT_EQ(owned, text);
    EXPECT_EQ(registered, text.c_str());
    EXPECT_NE(owned, VarString("x", VarString::COPY));
    // An unset VarString equals the empty text, unlike an unset RegisteredString, because
    // VarString compares the characters.
    EXPECT_EQ(VarString(), "");
    VarString fromHandle = RegisteredString<char>(text);
    EXPECT_EQ(fromHandle.c_str(), registered.c_str());
    VarString copy = owned;
    EXPECT_EQ(copy, owned);
    // Copying an owned text duplicates its characters, whereas registered values with the same
    // text share one pointer, as checked above.
    EXPECT_NE(copy.c_str(), owned.c_str());
}

namespace {

template <class T>
std::string SaveXml(const T& value, const char* name) {
    // The archive writes its closing tags in its destructor. The inner block ends its life before
    // the text is taken; without it the XML would be cut short.
    std::ostringstream os;
    {
        boost::archive::xml_oarchive ar(os);
        ar << boost::serialization::make_nvp(name, value);
    }
    return os.str();
}

// The name must be the one given when saving, as the reader checks it against the tag. The value
// is passed in rather than returned so that a handle bound to a certain registry can be loaded in
// place.
template <class T>
void LoadXml(const std::string& xml, T& value, const char* name) {
    std::istringstream is(xml);
    boost::archive::xml_iarchive ar(is);
    ar >> boost::serialization::make_nvp(name, value);
}

} // namespace

TEST(RegisteredStringArchive, XmlRoundTripRegisters) {
    const std::string text = Unique("archived");
    RegisteredString<char> key(text);
    const std::string xml = SaveXml(key, "Key");
    EXPECT_NE(xml.find("<String>" + text + "</String>"), std::string::npos) << xml;

    StringRegistry other(1);
    // The archive holds the text and no address. Loading registers it in the registry the handle
    // already has, here one that does not know the text yet.
    RegisteredString<char> loaded(nullptr, &other);
    LoadXml(xml, loaded, "Key");
    EXPECT_EQ(loaded.GetRegistry(), &other);
    EXPECT_EQ(loaded.Get(), other.Find(text.c_str()));

    RegisteredString<char> loadedDefault;
    LoadXml(xml, loadedDefault, "Key");
    // With the shared registry, loading leads back to the very pointer the saved handle had.
    EXPECT_EQ(loadedDefault.Get(), key.Get());
}

TEST(RegisteredStringArchive, TextArchiveRoundTrip) {
    // A text archive separates its items by blanks, so a blank inside the text shows whether it is
    // read back whole.
    RegisteredString<char> key("with space");
    std::ostringstream os;
    {
        boost::archive::text_oarchive ar(os);
        ar << key;
    }
    RegisteredString<char> loaded;
    std::istringstream is(os.str());
    boost::archive::text_iarchive ar(is);
    ar >> loaded;
    EXPECT_EQ(loaded.Get(), key.Get());
}

TEST(VarStringArchive, XmlForm) {
    const std::string text = Unique("varxml");
    VarString registered(text, VarString::REGISTER);
    const std::string xml = SaveXml(registered, "Text");
    const auto r = xml.find("<Registered>1</Registered>");
    const auto s = xml.find("<String>" + text + "</String>");
    ASSERT_NE(r, std::string::npos) << xml;
    ASSERT_NE(s, std::string::npos) << xml;
    // An XML archive is read in the order it was written, so the flag is at hand before the text
    // it applies to.
    EXPECT_LT(r, s);

    VarString loaded;
    LoadXml(xml, loaded, "Text");
    EXPECT_TRUE(loaded.IsRegistered());
    EXPECT_EQ(loaded.c_str(), registered.c_str());
}

// Loading a text that was saved as unregistered never adds it to the registry. It uses an entry
// that is already there and otherwise keeps its own copy, like REGISTERED_OR_COPY.
TEST(VarStringArchive, UnregisteredLoadsAsKnownOrOwned) {
    const std::string fresh = Unique("owned");
    VarString owned(fresh, VarString::COPY);
    const std::size_t before = StringRegistry::Get(1)->GetCount();
    VarString loaded;
    LoadXml(SaveXml(owned, "Text"), loaded, "Text");
    EXPECT_FALSE(loaded.IsRegistered());
    EXPECT_EQ(loaded.str(), fresh);
    EXPECT_EQ(StringRegistry::Get(1)->GetCount(), before);

    // Once somebody registers the text, the same archive loads as registered.
    RegisteredString<char> nowKnown(fresh);
    VarString reloaded;
    // The saved value still owns its copy and the archive is the same as before. Only the
    // registry's content at the time of loading changes the outcome.
    LoadXml(SaveXml(owned, "Text"), reloaded, "Text");
    EXPECT_TRUE(reloaded.IsRegistered());
    EXPECT_EQ(reloaded.c_str(), nowKnown.Get());
}

} // namespace registered_string_test
