#pragma once
// What a picker of configuration objects lists, without its window: the
// filter list (Filtered), and the entries of one refill (ListIndexedClasses)
// with the entry that keeps the chosen object by identity.
//
// Threads: main thread only (the objects are only read).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/indexed_class.h"

namespace Velbrook {

typedef std::shared_ptr<IndexedClassBase::FilterBase> FilterPtr;
typedef std::vector<FilterPtr> FilterList;

// A mix-in holding an ordered filter list; every change ends in
// FiltersChanged.
class Filtered {
public:
    virtual ~Filtered() = default;

    void ClearFilters();
    // Appends a clone of the filter.
    void AddFilter(const IndexedClassBase::FilterBase& filter);
    // Empties the list and appends a clone of the filter.
    void SetFilter(const IndexedClassBase::FilterBase& filter);
    // Replaces the list by a copy sharing the filter objects.
    void SetFilters(const FilterList& filters);
    const FilterList& GetFilters() const { return m_filters; }

    // True when every filter accepts the object, asked in list order; the
    // first refusal ends the test.
    static bool Accepts(const FilterList& filters, const IndexedClassPtr& object);

protected:
    virtual void FiltersChanged() {}

    FilterList m_filters;
};

struct IndexedClassEntry {
    std::string label;
    IndexedClassPtr object; // empty for the no-object entry
};

struct IndexedClassListing {
    std::vector<IndexedClassEntry> entries;
    int selection = -1;
};

// Fills a label format with up to two texts: "%1$s" and "%2$s" take the
// first and second, a plain "%s" the next one in order; "%%" is a percent
// sign.
std::string FillLabelFormat(const std::string& format, const std::string& first, const std::string& second);

// One refill: the no-object entry first when its label is not empty, then
// every object of `instances` (ascending index) that the filters accept,
// labelled by its translated name, or by the label format with name and
// description when the format is set and the description is neither empty
// nor the name. The selection is the first entry holding `remembered` (by
// identity; an empty pointer matches the no-object entry), -1 when none.
IndexedClassListing ListIndexedClasses(const IndexedClassBase::IndexMap* instances, const FilterList& filters,
                                       const std::string& labelFormat, const std::string& noObjectLabel,
                                       const std::function<std::string(const std::string&)>& translate,
                                       const IndexedClassPtr& remembered);

} // namespace Velbrook
