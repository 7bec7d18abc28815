/*
 * Keeps a list of filters for indexed objects and turns a map of such objects into labelled
 * entries for a choice. The methods that change the filter list call FiltersChanged once the list
 * is in its new state. ListIndexedClasses passes each object through Accepts, builds its label,
 * where a format applies, with FillLabelFormat, and finally looks for the entry to preselect.
 */
#include "widgets/indexed_class_listing.h"

namespace Velbrook {

void Filtered::ClearFilters()
{
    m_filters.clear();
    FiltersChanged();
}

void Filtered::AddFilter(const IndexedClassBase::FilterBase& filter)
{
    m_filters.push_back(filter.Clone());
    FiltersChanged();
}

void Filtered::SetFilter(const IndexedClassBase::FilterBase& filter)
{
    m_filters.clear();
    m_filters.push_back(filter.Clone());
    FiltersChanged();
}

void Filtered::SetFilters(const FilterList& filters)
{
    m_filters = filters;
    FiltersChanged();
}

// A null filter is skipped and an empty list accepts everything, since a failed Test is the only
// way to be refused.
bool Filtered::Accepts(const FilterList& filters, const IndexedClassPtr& object)
{
    for (const FilterPtr& filter : filters) {
        if (filter && !filter->Test(object))
            return false;
    }
    return true;
}

// A plain %s takes the next argument, while %1$s and %2$s pick one by position without advancing
// that count, so a translated format can swap them: "%2$s (%1$s)" with Cyan and Matte gives "Matte
// (Cyan)". A third %s yields nothing, and inserted text is not scanned again.
std::string FillLabelFormat(const std::string& format, const std::string& first, const std::string& second)
{
    const std::string* args[2] = {&first, &second};
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out.push_back(format[i]);
            continue;
        }
        if (format[i + 1] == '%') {
            out.push_back('%');
            ++i;
        } else if (format[i + 1] == 's') {
            if (next < 2)
                out += *args[next++];
            ++i;
        } else if ((format[i + 1] == '1' || format[i + 1] == '2') && format.compare(i + 2, 2, "$s") == 0) {
            out += *args[format[i + 1] - '1'];
            // Three here and one from the loop step over the four characters of %1$s.
            i += 3;
        } else {
            out.push_back('%');
        }
    }
    return out;
}

IndexedClassListing ListIndexedClasses(const IndexedClassBase::IndexMap* instances, const FilterList& filters,
                                       const std::string& labelFormat, const std::string& noObjectLabel,
                                       const std::function<std::string(const std::string&)>& translate,
                                       const IndexedClassPtr& remembered)
{
    auto tr = [&translate](const std::string& text) { return translate ? translate(text) : text; };
    IndexedClassListing listing;
    if (!noObjectLabel.empty())
        listing.entries.push_back(IndexedClassEntry{noObjectLabel, IndexedClassPtr()});
    if (instances) {
        for (const auto& entry : *instances) {
            const IndexedClassPtr& object = entry.second;
            if (!object || !Filtered::Accepts(filters, object))
                continue;
            const std::string name = object->GetName();
            const std::string description = object->GetDescription();
            std::string label;
            if (!labelFormat.empty() && !description.empty() && description != name)
                label = FillLabelFormat(labelFormat, tr(name), tr(description));
            else
                label = tr(name);
            listing.entries.push_back(IndexedClassEntry{label, object});
        }
    }
    // Compared by object identity. A null remembered pointer selects the no-object entry if there
    // is one, because null objects from the map were left out above.
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        if (listing.entries[i].object.get() == remembered.get()) {
            listing.selection = static_cast<int>(i);
            break;
        }
    }
    return listing;
}

} // namespace Velbrook
