#pragma once
// A choice whose entries carry typed values beside their texts, so that
// windows select and read values instead of positions or labels:
// wxControlWithItemsAndType<wxChoice, T>.
//
// Each entry added with Append owns a Data client object holding a copy of
// its value (the configuration-object instance shares ownership of the
// object). Entries made from the constructor's texts hold no value and are
// skipped by every look-up. Look-ups walk the entries in order and the first
// equal value wins (equality per type: typed_value.h).
//
// Value types in use: int (also the colour-conversion intents, which the
// image library keeps as plain numbers), Quantity::QUnit, RegisteredString,
// ZentroJobSettings::Colors, PrintJob::QVHFConfig::Positioning,
// Queue::HFConfig::FileHandling, Viewer::AlphaHandling, ZentroModelInfo,
// ZentroModelInfo::Platen, ZentroModelInfo::Resolution and IndexedClassPtr.
//
// Threads: main thread only.

#include <memory>

#include <wx/choice.h>
#include <wx/clntdata.h>

#include "widgets/choice_helpers.h"
#include "widgets/typed_value.h"

namespace Velbrook {

template <class Control, class T>
class wxControlWithItemsAndType;

template <class T>
class wxControlWithItemsAndType<wxChoice, T> : public wxChoice {
public:
    typedef T ValueType;

    // The client object of an entry with a value.
    class Data : public wxClientData {
    public:
        explicit Data(const T& value) : m_value(value) {}
        const T& GetValue() const { return m_value; }

    private:
        T m_value;
    };

    wxControlWithItemsAndType() = default;
    wxControlWithItemsAndType(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                              const wxSize& size = wxDefaultSize, const wxArrayString& choices = wxArrayString(),
                              long style = 0, const wxValidator& validator = wxDefaultValidator,
                              const wxString& name = wxChoiceNameStr)
        : wxChoice(parent, id, pos, size, choices, style, validator, name)
    {
    }

    // Adds an entry at the end; answers its position.
    int Append(const wxString& text, const T& value) { return wxChoice::Append(text, new Data(value)); }
    using wxChoice::Append;

    // The position of the first entry holding an equal value; -1 when none.
    int FindValue(const T& value) const
    {
        return FindTypedValue(static_cast<int>(GetCount()), [this](int i) { return ValueAt(i); }, value);
    }

    // The value of the entry at `position`; null for -1, a position out of
    // range or an entry without value.
    const T* GetValue(int position) const { return ValueAt(position); }

    // The value of the selected entry; null when nothing is selected or the
    // entry has no value.
    const T* GetSelectedValue() const { return ValueAt(GetSelection()); }

    // Selects the first entry holding an equal value, without an event;
    // false (selection unchanged) when none does.
    bool SetSelectedValue(const T& value)
    {
        const int position = FindValue(value);
        if (position < 0)
            return false;
        SetSelection(position);
        return true;
    }

    // Selects the entry at `position` (-1: none) and sends its choice event
    // (choice_helpers.h: the index, the entry's client object, this choice):
    // handled at once when `now` is set, else queued like SetChoiceTo.
    void SelectAndNotify(int position, bool now)
    {
        wxCHECK_RET(position >= -1 && position < static_cast<int>(GetCount()),
                    "SelectAndNotify: index out of range");
        SetSelection(position);
        wxCommandEvent event = MakeChoiceEvent(this, position);
        if (now)
            GetEventHandler()->ProcessEvent(event);
        else
            GetEventHandler()->AddPendingEvent(event);
    }

    // Configuration objects read back as the caller's class U (the
    // IndexedClassPtr instance only). GetValue: true only when the entry's
    // object is a U. GetSelectedValue: true whenever the selected entry
    // holds a value, even when the object is of another class (then `out`
    // is empty).
    template <class U>
    bool GetValue(int position, std::shared_ptr<U>& out) const
    {
        const T* held = ValueAt(position);
        out = held ? std::dynamic_pointer_cast<U>(*held) : std::shared_ptr<U>();
        return bool(out);
    }
    template <class U>
    bool GetSelectedValue(std::shared_ptr<U>& out) const
    {
        const T* held = ValueAt(GetSelection());
        out = held ? std::dynamic_pointer_cast<U>(*held) : std::shared_ptr<U>();
        return held != nullptr;
    }

protected:
    const T* ValueAt(int position) const
    {
        if (position < 0 || position >= static_cast<int>(GetCount()) || !HasClientObjectData())
            return nullptr;
        const Data* data = dynamic_cast<const Data*>(GetClientObject(static_cast<unsigned>(position)));
        return data ? &data->GetValue() : nullptr;
    }
};

} // namespace Velbrook
