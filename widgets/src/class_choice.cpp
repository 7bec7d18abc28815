/*
 * Fills a choice control with the objects of an index map and rebuilds the whole list when the map
 * or the label format changes. The selection is carried over by object, not by position, as
 * positions may shift.
 */
#include "widgets/class_choice.h"
#include "widgets/wx_text.h"

#include <wx/intl.h>

namespace Velbrook {

void IndexedClassChoiceBase::SetInstances(const std::shared_ptr<IndexedClassBase::IndexMap>& instances)
{
    m_instances = instances;
    UpdateChoices();
}

void IndexedClassChoiceBase::SetLabelFormat(const wxString& format)
{
    m_labelFormat = format;
    UpdateChoices();
}

void IndexedClassChoiceBase::UpdateChoices()
{
    // Until the window exists there is nothing to fill; the setters have stored their values all
    // the same.
    if (!GetHandle())
        return;
    // Taken before Clear(), which drops the items and the selection with them.
    IndexedClassPtr remembered;
    if (const IndexedClassPtr* selected = GetSelectedValue())
        remembered = *selected;
    const IndexedClassListing listing = ListIndexedClasses(
        m_instances.get(), m_filters, std::string(m_labelFormat.utf8_str()), std::string(m_noObjectLabel.utf8_str()),
        [](const std::string& text) { return std::string(wxGetTranslation(wxString::FromUTF8(text)).utf8_str()); },
        remembered);
    Clear();
    m_listed.clear();
    for (const IndexedClassEntry& entry : listing.entries) {
        Append(ShownText(entry.label), entry.object);
        m_listed.push_back(entry.object);
    }
    SetSelection(listing.selection >= 0 ? listing.selection : wxNOT_FOUND);
}

} // namespace Velbrook
