#pragma once
// The rules of a slider with a companion text field, without windows: what
// a text typed into the field does (move the slider, refuse with a beep, or
// nothing yet), which neighbours in a grid-sizer row are the companions, how
// the field grows, and the mapping of a custom slider's number range onto
// integer positions.
//
// Text that is not (yet) a number - empty, "-", "1e", letters - is left
// alone: no move, no beep, no rewrite, so that negative and decimal values
// can be typed character by character. A number outside the range is
// refused with a beep and the field shows the current value again.
//
// Threads: main thread only.

#include <string>
#include <vector>

namespace Velbrook {

class VelbrookSliderModel {
public:
    virtual ~VelbrookSliderModel() = default;

    // What a text change of the companion field asks for.
    enum class TextAction {
        kNone,    // not a number yet, or the text already applied
        kMove,    // move the slider to `position` and report a thumb-track
        kRefuse,  // out of range: restore the field and beep
    };
    struct TextOutcome {
        TextAction action = TextAction::kNone;
        int position = 0;
    };

    // ---- the slider (supplied by the window or a test) -------------------
    virtual int SliderMinimum() const = 0;
    virtual int SliderMaximum() const = 0;
    virtual int SliderPosition() const = 0;

    // ---- texts -----------------------------------------------------------
    // Reads a number from the text; false when it is not (yet) one.
    virtual bool TextToNumber(const std::string& text, double& number) const;
    // True when the text is a number within the range.
    virtual bool IsNumberInRange(double number) const;
    // A number in the range is accepted, any other text too (it is left
    // alone by OnText).
    bool IsValidText(const std::string& text) const;
    // The text of a position ("%d").
    virtual std::string ValueToText(int position) const;
    // The text of the current position.
    std::string GetValueText() const { return ValueToText(SliderPosition()); }
    // The position a text stands for (the slider minimum when it is no
    // number).
    virtual int TextToValue(const std::string& text) const;

    // A text change of the companion field.
    TextOutcome OnText(const std::string& text) const;

    const std::string& GetLastText() const { return m_strLastText; }

protected:
    std::string m_strLastText;
};

// The maps of a custom slider: the numbers minimum..maximum onto the
// positions 0..positions-1.
template <class T>
struct SliderScale {
    T minimum;
    T maximum;
    int positions;

    int NumberToPosition(T x) const
    {
        if (maximum == minimum || positions < 2)
            return 0;
        return static_cast<int>((x - minimum) * (positions - 1) / (maximum - minimum) + 0.5);
    }
    T PositionToNumber(int p) const
    {
        if (positions < 2)
            return minimum;
        return (maximum - minimum) * p / (positions - 1) + minimum;
    }
};

// Reads a whole text as one number in the classic locale (blanks around it
// allowed); false for anything else, for infinite and undefined values.
bool ReadSliderNumber(const std::string& text, double& number);
// "%f": fixed notation with six decimals.
std::string SliderNumberText(double number);

// The items of a grid-sizer row as the companion search sees them.
enum class SizerItemKind { kOther, kStaticText, kTextCtrl, kSlider };

struct SliderCompanions {
    int minimumCaption = -1;
    int maximumCaption = -1;
    int textField = -1;
    bool complete = false;
};

// The companions of the slider at item `sliderIndex` of a grid sizer with
// `columns` columns: in its row, the field two before, the minimum caption
// just before and the maximum caption just after it.
SliderCompanions FindSliderCompanions(const std::vector<SizerItemKind>& items, int columns, int sliderIndex,
                                      bool wantText);

// The width a companion field takes for a text `extent` pixels wide: 1.2
// times the extent, never less than it has; -1 when it keeps its width.
int GrownFieldWidth(int currentWidth, int extent);

} // namespace Velbrook
