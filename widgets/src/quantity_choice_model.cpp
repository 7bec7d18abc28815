/*
 * Holds the values behind a selection list and keeps entries, selection and bound value in step.
 * The values are quantities or dimensions, never both, and an entry's index is also the index of
 * its value, client data and name. A change of values, names, base or display attributes leads to
 * RebuildEntries, which relabels the list and selects the bound value. In the other direction
 * OnSelChange takes the value by index, while Changed works from the shown text in the way the
 * kind of list demands.
 */
#include "widgets/quantity_choice_model.h"

#include "core/quantity_text.h"

#include <cctype>

namespace Velbrook {

// Compares byte by byte, which suits ASCII letters; other characters in UTF-8 generally have to
// match exactly. The casts are needed because tolower is undefined for negative char values.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

QuantityChoiceModel::QuantityChoiceModel(Kind kind)
    : QuantityControlModel(EnableRule::kLocked), m_kind(kind), m_qBase(0.0, Quantity::QUnit())
{
    if (kind == Kind::kMultiplier) {
        // Plain numbers: the list's own display unit is none. Nothing
        // watches the attributes yet but the control itself, which has no
        // entries to rebuild.
        QuantityControlAttributes& attributes = GetAttributes();
        attributes.m_unit = Quantity::QUnit();
        attributes.m_pUnit = &attributes.m_unit;
    }
}

// ---------------------------------------------------------------------------
// Lists

void QuantityChoiceModel::SetValues(const std::vector<Quantity>& values, const std::vector<void*>& clientData)
{
    m_vqValues = values;
    m_vdimValues.clear();
    m_vpClientData = clientData;
    // Padding with null, or cutting off the surplus, keeps one pointer per value.
    m_vpClientData.resize(values.size(), nullptr);
    RebuildEntries();
}

void QuantityChoiceModel::SetValues(const std::vector<Dimension>& values, const std::vector<void*>& clientData)
{
    // An empty quantity list is the sign used throughout that the dimensions count, so the list
    // not in use has to be cleared.
    m_vqValues.clear();
    m_vdimValues = values;
    m_vpClientData = clientData;
    m_vpClientData.resize(values.size(), nullptr);
    RebuildEntries();
}

void QuantityChoiceModel::SetNames(const std::vector<std::string>& names)
{
    // Names go by position: the name at index i stands for the value at index i. SetValues leaves
    // them alone, so new values in another order need new names.
    m_vstrNames = names;
    RebuildEntries();
}

void QuantityChoiceModel::SetBase(const Quantity& base)
{
    m_qBase = base;
    RebuildEntries();
}

// Returns -1 if nothing is bound or the bound value is not in the list. Among equal values the
// first one wins.
int QuantityChoiceModel::FindBoundEntry() const
{
    if (!m_vqValues.empty()) {
        const Quantity* bound = GetQuantity();
        if (!bound)
            return -1;
        for (std::size_t i = 0; i < m_vqValues.size(); ++i) {
            if (m_vqValues[i] == *bound)
                return static_cast<int>(i);
        }
        return -1;
    }
    // A dimension bound as a whole comes first, then the one from the general getter, if there is
    // one.
    const Dimension* bound = IsBoundToWholeDimension() ? GetDimension()
                             : m_general.getDimension  ? m_general.getDimension()
                                                       : nullptr;
    if (!bound)
        return -1;
    for (std::size_t i = 0; i < m_vdimValues.size(); ++i) {
        if (m_vdimValues[i] == *bound)
            return static_cast<int>(i);
    }
    return -1;
}

void QuantityChoiceModel::RebuildEntries()
{
    std::vector<std::string> labels;
    if (!m_vqValues.empty()) {
        for (const Quantity& q : m_vqValues)
            labels.push_back(QuantityToText(q));
    } else {
        for (const Dimension& d : m_vdimValues)
            labels.push_back(DimensionToText(d));
    }
    // The entries must be in place before the selection is set and its text read back. Remembering
    // that text makes a following Changed() see no change, so rebuilding the list does not write
    // to the bound value.
    SetEntries(labels, m_vpClientData);
    const int index = FindBoundEntry();
    SelectEntry(index);
    m_strLastText = index >= 0 ? GetEntryText(index) : std::string();
    TextWidthChanged();
}

void QuantityChoiceModel::Update(Watched<QuantityControlAttributes>*, bool sourceGoingAway)
{
    // A source that is going away has no attributes left to read, so the labels stay as they are.
    if (!sourceGoingAway)
        RebuildEntries();
}

// ---------------------------------------------------------------------------
// Selection

bool QuantityChoiceModel::SetControlValue(const Dimension& value, bool process)
{
    // Only values of the list can be set; for another one the result is false and the selection is
    // untouched.
    for (std::size_t i = 0; i < m_vdimValues.size(); ++i) {
        if (m_vdimValues[i] == value) {
            SelectAndNotify(static_cast<int>(i), process);
            return true;
        }
    }
    return false;
}

bool QuantityChoiceModel::SetControlValue(const Quantity& value, bool process)
{
    for (std::size_t i = 0; i < m_vqValues.size(); ++i) {
        if (m_vqValues[i] == value) {
            SelectAndNotify(static_cast<int>(i), process);
            return true;
        }
    }
    return false;
}

void QuantityChoiceModel::SelectAndNotify(int index, bool process)
{
    // With process set, OnSelChange has already run when SelectEntry is called, so SelectEntry has
    // the last word on which entry is shown.
    NotifySelection(index, process);
    SelectEntry(index);
}

void QuantityChoiceModel::OnSelChange(int index)
{
    if (index < 0)
        return;
    // The index comes from an event and is checked against the list in use, since a queued event
    // may arrive after the list became shorter.
    const std::size_t n = static_cast<std::size_t>(index);
    if (m_vqValues.empty()) {
        if (n < m_vdimValues.size())
            SetDimension(m_vdimValues[n]);
    } else if (n < m_vqValues.size()) {
        CheckRange(m_vqValues[n], false);
    }
}

std::string QuantityChoiceModel::GetControlText() const
{
    const int selected = GetSelectedEntry();
    if (selected < 0 || selected >= GetEntryCount())
        return std::string();
    return GetEntryText(selected);
}

// Without a matching entry the old selection stays and the result is false.
bool QuantityChoiceModel::SetControlText(const std::string& text)
{
    const int count = GetEntryCount();
    for (int i = 0; i < count; ++i) {
        if (EqualNoCase(GetEntryText(i), text)) {
            SelectEntry(i);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Kinds

void QuantityChoiceModel::Changed()
{
    switch (m_kind) {
    case Kind::kPlain:
        QuantityControlModel::Changed();
        return;
    case Kind::kNamed: {
        const std::string text = GetControlText();
        if (text == m_strLastText)
            return;
        // Looks up the value by the position of its name; the first of equal names counts. The
        // text is remembered before the value is written, so that an update set off by the write
        // finds the same text and does not set it again.
        for (std::size_t i = 0; i < m_vstrNames.size(); ++i) {
            if (m_vstrNames[i] != text)
                continue;
            if (m_vqValues.empty()) {
                if (i < m_vdimValues.size()) {
                    m_strLastText = text;
                    SetDimension(m_vdimValues[i]);
                }
            } else if (i < m_vqValues.size()) {
                m_strLastText = text;
                CheckRange(m_vqValues[i], false);
            }
            return;
        }
        return;
    }
    case Kind::kMultiplier: {
        const std::string text = GetControlText();
        double value = 0;
        Quantity::QUnit unit = m_qBase.GetUnit();
        // A number without a unit takes that of the base: with a base of 10 mm the text "1.5"
        // gives 15 mm.
        if (text == m_strLastText || !ParseQuantity(text, value, unit, m_qBase.GetUnit()) || !unit.IsValid())
            return;
        m_strLastText = text;
        const Quantity multiple(value * m_qBase.GetValue(), unit);
        if (!CheckRange(multiple, true))
            ReportRangeError();
        return;
    }
    }
}

// The reverse of Changed: a named list gives the name of the value, or an empty text if the value
// or its name is missing, and a multiplier list gives the factor, so 15 mm on a base of 10 mm is
// shown as 1.5.
std::string QuantityChoiceModel::FormatQuantityText(const Quantity& quantity) const
{
    switch (m_kind) {
    case Kind::kNamed:
        for (std::size_t i = 0; i < m_vqValues.size(); ++i) {
            if (m_vqValues[i] == quantity)
                return i < m_vstrNames.size() ? m_vstrNames[i] : std::string();
        }
        return std::string();
    case Kind::kMultiplier: {
        Quantity shown(quantity);
        // A zero base would divide by nothing: the value is shown as it is.
        if (shown.GetValue() != 0 && m_qBase.GetValue() != 0)
            shown /= m_qBase;
        std::string out;
        FormatQuantity(shown, out, true, GetDisplayUnit(), GetShowUnit(), GetPrecision(), false);
        return out;
    }
    case Kind::kPlain:
    default:
        return QuantityControlModel::FormatQuantityText(quantity);
    }
}

std::string QuantityChoiceModel::FormatDimensionText(const Dimension& dimension) const
{
    if (m_kind == Kind::kNamed) {
        for (std::size_t i = 0; i < m_vdimValues.size() && i < m_vstrNames.size(); ++i) {
            if (m_vdimValues[i] == dimension)
                return m_vstrNames[i];
        }
    }
    // A dimension without a name is written out as numbers, unlike an unnamed quantity, which
    // gives an empty text.
    return QuantityControlModel::FormatDimensionText(dimension);
}

} // namespace Velbrook
