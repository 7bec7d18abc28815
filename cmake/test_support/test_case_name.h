// Names of parameterised test cases, for INSTANTIATE_TEST_SUITE_P:
//
//   INSTANTIATE_TEST_SUITE_P(Texts, ParseTable, ::testing::ValuesIn(kCases),
//                            [](const auto& info) { return TestCaseName(info.index, info.param.text); });
//
// gives "3_12_5_mm" for the fourth case with the text "12.5 mm": the index
// keeps the names unique, the text makes them readable, and neither depends
// on the parameter's bytes, so the names are the same in every build and can
// be selected with ctest -R or --gtest_filter.
#pragma once

#include <cstddef>
#include <string>

inline std::string TestCaseName(std::size_t index, const std::string& text, std::size_t maxText = 40)
{
    std::string name = std::to_string(index);
    if (!text.empty())
        name += '_';
    for (char c : text.substr(0, maxText)) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        name += alnum ? c : '_';
    }
    return name;
}

// The same without an index, for cases whose texts are unique already.
inline std::string TestCaseName(const std::string& text)
{
    std::string name;
    for (char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        name += alnum ? c : '_';
    }
    return name;
}
