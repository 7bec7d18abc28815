#pragma once
// Fake views of the quantity controls' models: a text field and a list that
// keep their state in plain members, for the tests without a display and
// the fuzz target.
#include <string>
#include <vector>

#include "core/quantity_control.h"
#include "widgets/quantity_choice_model.h"
#include "widgets/quantity_control_model.h"

namespace WidgetsTest {

// A text field: SetControlText raises the text event as the toolkit's
// field does.
class FakeField : public Velbrook::QuantityControlModel {
public:
    explicit FakeField(EnableRule rule = EnableRule::kField) : QuantityControlModel(rule) {}
    ~FakeField() override { Detach(); }

    std::string GetControlText() const override { return text; }
    bool SetControlText(const std::string& t) override
    {
        if (!IsShowableText(t))
            return false;
        text = t;
        ++shown;
        OnTextChanged();
        return true;
    }
    void EnableWindow(bool enable) override { enabled = enable; }
    void SetWindowEditable(bool editable) override { windowEditable = editable; }
    void ReportError(const std::string& t) override { errors.push_back(t); }

    // The user types or pastes: the whole new text.
    void Type(const std::string& t)
    {
        text = t;
        OnTextChanged();
    }

    std::string text;
    int shown = 0;
    bool enabled = true;
    bool windowEditable = true;
    std::vector<std::string> errors;
};

// A drop-down list.
class FakeList : public Velbrook::QuantityChoiceModel {
public:
    explicit FakeList(Kind kind = Kind::kPlain) : QuantityChoiceModel(kind) {}
    ~FakeList() override { Detach(); }

    void SetEntries(const std::vector<std::string>& l, const std::vector<void*>& c) override
    {
        labels = l;
        client = c;
        selection = -1;
    }
    int GetEntryCount() const override { return static_cast<int>(labels.size()); }
    std::string GetEntryText(int i) const override
    {
        return i >= 0 && i < GetEntryCount() ? labels[static_cast<std::size_t>(i)] : std::string();
    }
    int GetSelectedEntry() const override { return selection; }
    void SelectEntry(int i) override { selection = i < GetEntryCount() ? i : -1; }
    void NotifySelection(int i, bool process) override
    {
        notified.push_back(i);
        if (process)
            OnSelChange(i);
        else
            queued.push_back(i);
    }
    void EnableWindow(bool enable) override { enabled = enable; }
    void ReportError(const std::string& t) override { errors.push_back(t); }

    // The user picks entry i.
    void Pick(int i)
    {
        selection = i;
        OnSelChange(i);
    }

    std::vector<std::string> labels;
    std::vector<void*> client;
    int selection = -1;
    std::vector<int> notified;
    std::vector<int> queued;
    bool enabled = true;
    std::vector<std::string> errors;
};

// Counts the notifications of a watched quantity.
class CountingWatcher : public Velbrook::Watcher<Velbrook::Quantity> {
public:
    void Update(Velbrook::Watched<Velbrook::Quantity>*, bool) override { ++count; }
    int count = 0;
};

// Sets the default display attributes for a test and restores inch,
// precision 4, no unit names afterwards.
class DefaultAttributes {
public:
    DefaultAttributes(const Velbrook::Quantity::QUnit& unit, int precision = 4, bool showUnit = false)
    {
        Set(unit, precision, showUnit);
    }
    ~DefaultAttributes() { Set(Velbrook::Quantity::QUnit(Velbrook::Quantity::Inch), 4, false); }

    static void Set(const Velbrook::Quantity::QUnit& unit, int precision, bool showUnit)
    {
        Velbrook::QuantityControlAttributes& d = Velbrook::QuantityControlAttributes::Default();
        d.m_nShowUnit = showUnit ? 1 : 0;
        if (!d.SetUnit(unit, precision))
            d.Changed();
    }
};

} // namespace WidgetsTest
