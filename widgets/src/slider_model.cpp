/*
 * Holds the parts of a slider control that need no window: reading and writing numbers, deciding
 * what typed text should do, and finding the fields that belong to a slider in a grid. OnText
 * combines the model's smaller methods: it parses the text, checks the range, compares with the
 * last text and then gives a position. The grid search and the width rule work on plain values
 * passed in by the caller.
 */
#include "widgets/slider_model.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>

namespace Velbrook {

bool ReadSliderNumber(const std::string& text, double& number)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    if (!(in >> value))
        return false;
    in >> std::ws;
    // Trailing white space was skipped just before, so "1.5 " passes and "1.5x" does not. The
    // caller's number is unchanged on refusal.
    if (!in.eof())
        return false;
    if (!std::isfinite(value))
        return false;
    number = value;
    return true;
}

std::string SliderNumberText(double number)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", number);
    return buffer;
}

// ---------------------------------------------------------------------------

bool VelbrookSliderModel::TextToNumber(const std::string& text, double& number) const
{
    // A base-10 integer.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // Remembers where a sign may stand; the digits start one place later if there is one. In " -12
    // " this is the minus, and the digits are "12".
    std::size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // Blank text or a sign alone has no digits and is not a number.
    if (i == digits)
        return false;
    const std::size_t end = i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i != text.size())
        return false;
    double value = 0;
    // "307" builds up as 3, 30, 307. A double takes long digit strings without integer overflow,
    // leaving the range checks to refuse them.
    for (std::size_t k = digits; k < end; ++k)
        value = value * 10 + (text[k] - '0');
    number = text[start] == '-' ? -value : value;
    return true;
}

bool VelbrookSliderModel::IsNumberInRange(double number) const
{
    return number >= SliderMinimum() && number <= SliderMaximum();
}

bool VelbrookSliderModel::IsValidText(const std::string& text) const
{
    double number = 0;
    // Text that is not a number yet, such as a lone "-", counts as valid so that typing can go on;
    // a number must lie in range.
    return !TextToNumber(text, number) || IsNumberInRange(number);
}

std::string VelbrookSliderModel::ValueToText(int position) const
{
    return std::to_string(position);
}

int VelbrookSliderModel::TextToValue(const std::string& text) const
{
    double number = 0;
    if (!TextToNumber(text, number))
        return SliderMinimum();
    // Converting a double outside the range of int is undefined, so such numbers give the minimum
    // instead.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return SliderMinimum();
    return static_cast<int>(number);
}

VelbrookSliderModel::TextOutcome VelbrookSliderModel::OnText(const std::string& text) const
{
    TextOutcome outcome;
    double number = 0;
    if (!TextToNumber(text, number))
        return outcome; // not a number yet: left as typed
    // Tested before the comparison with the last text, so a number out of range is refused even if
    // the text is unchanged.
    if (!IsNumberInRange(number)) {
        outcome.action = TextAction::kRefuse;
        return outcome;
    }
    if (text == m_strLastText)
        return outcome;
    outcome.action = TextAction::kMove;
    outcome.position = TextToValue(text);
    return outcome;
}

// ---------------------------------------------------------------------------

SliderCompanions FindSliderCompanions(const std::vector<SizerItemKind>& items, int columns, int sliderIndex,
                                      bool wantText)
{
    SliderCompanions found;
    const int count = static_cast<int>(items.size());
    // Two cells are required before the slider, even when no text field is wanted.
    if (columns <= 0 || sliderIndex < 2 || sliderIndex >= count)
        return found;
    // With 4 columns, a slider at index 6 is in row 1, which spans 4 to 7. Its maximum caption is
    // 7, its minimum caption 5 and its text field 4; cells of other rows do not count.
    const int row = sliderIndex / columns;
    auto inRow = [&](int i) { return i >= 0 && i < count && i / columns == row; };
    if (!inRow(sliderIndex + 1) || items[static_cast<std::size_t>(sliderIndex + 1)] != SizerItemKind::kStaticText)
        return found;
    found.maximumCaption = sliderIndex + 1;
    if (!inRow(sliderIndex - 1) || items[static_cast<std::size_t>(sliderIndex - 1)] != SizerItemKind::kStaticText) {
        // One caption without the other is not reported, so the maximum found above is withdrawn.
        found.maximumCaption = -1;
        return found;
    }
    found.minimumCaption = sliderIndex - 1;
    if (wantText && inRow(sliderIndex - 2) &&
        items[static_cast<std::size_t>(sliderIndex - 2)] == SizerItemKind::kTextCtrl)
        found.textField = sliderIndex - 2;
    // A missing text field leaves both captions set, but the result is not complete if the field
    // was wanted.
    found.complete = !wantText || found.textField >= 0;
    return found;
}

int GrownFieldWidth(int currentWidth, int extent)
{
    // Adds a fifth to the text extent and cuts the fraction: 52 gives 62. A field already that
    // wide gets -1, meaning no change.
    const int target = static_cast<int>(extent * 1.2);
    return currentWidth >= target ? -1 : target;
}

} // namespace Velbrook
