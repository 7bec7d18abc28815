#pragma once
// Pickers of configuration objects (ink sets, ICC profiles, linearisation
// curves): a typed choice listing the objects of one class that pass the
// filters, optionally headed by an entry for no object, and keeping the
// chosen object, not its position, across every refill.
//
// Use: SetInstanceMaps with the program's library of the class (or the
// editable copy a dialog works on), optionally SetLabelFormat("%1$s (%2$s)")
// and SetNoObjectLabel("{no profile}"), filters with AddFilter/SetFilter;
// read the choice with GetSelectedValue(std::shared_ptr<T>&). Every change
// of instances, filters or label format refills the list at once (without a
// selection event). The listing itself is ListIndexedClasses
// (indexed_class_listing.h).
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/indexed_class_library.h"
#include "widgets/indexed_class_listing.h"
#include "widgets/typed_choice.h"

namespace Velbrook {

class IndexedClassChoiceBase : public wxControlWithItemsAndType<wxChoice, IndexedClassPtr>, public Filtered {
public:
    IndexedClassChoiceBase() = default;
    IndexedClassChoiceBase(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                           const wxSize& size = wxDefaultSize, const wxArrayString& choices = wxArrayString(),
                           long style = 0, const wxValidator& validator = wxDefaultValidator)
        : wxControlWithItemsAndType<wxChoice, IndexedClassPtr>(parent, id, pos, size, choices, style, validator,
                                                              "choice")
    {
    }

    // Keeps the map (shared) and refills.
    void SetInstances(const std::shared_ptr<IndexedClassBase::IndexMap>& instances);
    const std::shared_ptr<IndexedClassBase::IndexMap>& GetInstances() const { return m_instances; }
    // Keeps the format and refills.
    void SetLabelFormat(const wxString& format);
    // Takes effect at the next refill.
    void SetNoObjectLabel(const wxString& label) { m_noObjectLabel = label; }

    // Refills the list, keeping the chosen object when it is still listed.
    void UpdateChoices();
    // The objects of the entries in list order (null for the no-object
    // entry), as the last refill listed them: without asking the toolkit's
    // list item by item.
    const std::vector<IndexedClassPtr>& GetListedObjects() const { return m_listed; }

protected:
    void FiltersChanged() override { UpdateChoices(); }

    std::shared_ptr<IndexedClassBase::IndexMap> m_instances;
    wxString m_labelFormat;
    wxString m_noObjectLabel;
    std::vector<IndexedClassPtr> m_listed;
};

template <class T>
class IndexedClassChoice : public IndexedClassChoiceBase {
public:
    typedef IndexedClassLibrary<T> Library;
    typedef std::function<bool(const std::shared_ptr<T>&)> Test;

    IndexedClassChoice() = default;
    IndexedClassChoice(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize, const wxArrayString& choices = wxArrayString(),
                       long style = 0, const wxValidator& validator = wxDefaultValidator)
        : IndexedClassChoiceBase(parent, id, pos, size, choices, style, validator)
    {
    }

    // Lists every object of the library under its index.
    void SetInstanceMaps(const std::shared_ptr<Library>& library)
    {
        m_library = library;
        auto map = std::make_shared<IndexedClassBase::IndexMap>();
        if (library) {
            for (const auto& entry : library->GetObjects())
                (*map)[entry.first] = entry.second;
        }
        SetInstances(map);
    }
    const std::shared_ptr<Library>& GetLibrary() const { return m_library; }

    using Filtered::AddFilter;
    using Filtered::SetFilter;
    // Appends a test of T (objects of other classes are refused) and refills.
    void AddFilter(const Test& test) { Filtered::AddFilter(typename IndexedClass<T>::Filter(test)); }
    // Clears the filters (a refill) and adds the test (another refill).
    void SetFilter(const Test& test)
    {
        Filtered::ClearFilters();
        AddFilter(test);
    }

private:
    std::shared_ptr<Library> m_library;
};

} // namespace Velbrook
