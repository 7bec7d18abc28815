#pragma once
// The list side of the quantity choices without their window: the values a
// drop-down list offers (quantities or dimensions, each entry with an
// untyped client pointer), their labels in the display unit, by name, or as
// multiples of a base quantity, which entry a bound value selects, and what
// a chosen entry writes into the bound value.
//
// A change of the display attributes rebuilds the labels and selects the
// entry equal to the bound value without any event, or none when no entry
// matches: a change of the display unit never writes to bound values.
//
// Threads: main thread only.

#include <string>
#include <vector>

#include "widgets/quantity_control_model.h"

namespace Velbrook {

class QuantityChoiceModel : public QuantityControlModel {
public:
    enum class Kind {
        kPlain,       // labels are the values in the display unit
        kNamed,       // labels are names, one per value
        kMultiplier,  // labels are the values divided by a base, plain numbers
    };

    explicit QuantityChoiceModel(Kind kind = Kind::kPlain);

    // ---- view operations -------------------------------------------------
    // Replaces every entry (no selection afterwards).
    virtual void SetEntries(const std::vector<std::string>& labels, const std::vector<void*>& clientData) = 0;
    virtual int GetEntryCount() const = 0;
    virtual std::string GetEntryText(int index) const = 0;
    // -1 when nothing is selected.
    virtual int GetSelectedEntry() const = 0;
    // Selects without an event (-1: none).
    virtual void SelectEntry(int index) = 0;
    // Reports a selection of `index` as the toolkit's choice event, handled
    // at once (`process`) or queued.
    virtual void NotifySelection(int index, bool process) = 0;

    // ---- lists -----------------------------------------------------------
    // Stores a quantity list (the dimension list is emptied) and rebuilds
    // the entries; clientData holds one pointer per value (missing ones are
    // null).
    void SetValues(const std::vector<Quantity>& values, const std::vector<void*>& clientData = {});
    // Stores a dimension list (the quantity list is emptied) and rebuilds.
    void SetValues(const std::vector<Dimension>& values, const std::vector<void*>& clientData = {});
    // Names of the values (named lists), in the order of the list in use.
    void SetNames(const std::vector<std::string>& names);
    // The base of a multiplier list.
    void SetBase(const Quantity& base);
    const Quantity& GetBase() const { return m_qBase; }
    bool IsQuantityList() const { return !m_vqValues.empty(); }
    const std::vector<Quantity>& GetQuantities() const { return m_vqValues; }
    const std::vector<Dimension>& GetDimensions() const { return m_vdimValues; }
    Kind GetKind() const { return m_kind; }

    // Selects the entry equal (within tolerance) to the value and reports it
    // as a choice event; false when no entry is equal.
    bool SetControlValue(const Dimension& value, bool process);
    bool SetControlValue(const Quantity& value, bool process);
    // The choice event for entry `index` (-1 and indexes outside the list
    // are ignored): writes the entry's value into the binding.
    void OnSelChange(int index);
    // Rebuilds the labels and selects the entry of the bound value.
    void RebuildEntries();

    // ---- QuantityControlModel --------------------------------------------
    std::string GetControlText() const override;
    bool SetControlText(const std::string& text) override;
    void Changed() override;
    std::string FormatQuantityText(const Quantity& quantity) const override;
    std::string FormatDimensionText(const Dimension& dimension) const override;
    using QuantityControlModel::Update;
    void Update(Watched<QuantityControlAttributes>* attributes, bool sourceGoingAway) override;

protected:
    void SelectAndNotify(int index, bool process);
    // The entry whose value equals the bound value; -1 when none does.
    int FindBoundEntry() const;

    Kind m_kind;
    std::vector<Quantity> m_vqValues;
    std::vector<Dimension> m_vdimValues;
    std::vector<void*> m_vpClientData;
    std::vector<std::string> m_vstrNames;
    Quantity m_qBase;
};

// Case-insensitive comparison of two texts (ASCII letters fold).
bool EqualNoCase(const std::string& a, const std::string& b);

} // namespace Velbrook
