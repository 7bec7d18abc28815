/*
 * Builds the filter string of a file dialog from pairs of a type name and a pattern. wxFileDialog
 * expects descriptions and patterns in turn, separated by bars, so whatever is added must keep
 * that pairing.
 */
#include "widgets/file_dialog.h"

#include <wx/intl.h>

namespace Velbrook {

// Two untranslated types, Images with *.png and Text with *.txt, give "All supported files
// (*.png;*.txt)|*.png;*.txt|Images (*.png)|*.png|Text (*.txt)|*.txt|All files|*". A single type
// gets no combined entry, which would only repeat it.
wxString BuildWildcard(const FileType* types, size_t count)
{
    wxString all;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            all += wxS(";");
        all += types[i].second;
    }
    wxString wildcard;
    if (count > 1)
        wildcard << wxString::Format(_("All supported files (%s)"), all) << wxS("|") << all << wxS("|");
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            wildcard << wxS("|");
        // Named placeholders instead of plain joining let a translation put the pattern before the
        // name.
        wxString entry = _("%1% (%2%)");
        entry.Replace(wxS("%1%"), wxGetTranslation(types[i].first));
        entry.Replace(wxS("%2%"), types[i].second);
        wildcard << entry << wxS("|") << types[i].second;
    }
    wildcard << wxS("|") << _("All files") << wxS("|*");
    return wildcard;
}

wxVelbrookFileDialog::wxVelbrookFileDialog(wxWindow* parent, const FileType& type, long style,
                                           const wxPoint& pos, const wxSize& size, const wxString& name)
    : wxFileDialog(parent, _("Select a file"), wxEmptyString, wxEmptyString, wxEmptyString, style, pos, size,
                   name)
{
    SetFileTypes(&type, 1);
}

wxVelbrookFileDialog::wxVelbrookFileDialog(wxWindow* parent, const FileType* types, size_t count, long style,
                                           const wxPoint& pos, const wxSize& size, const wxString& name)
    : wxFileDialog(parent, _("Select a file"), wxEmptyString, wxEmptyString, wxEmptyString, style, pos, size,
                   name)
{
    SetFileTypes(types, count);
}

void wxVelbrookFileDialog::SetFileTypes(const FileType* types, size_t count)
{
    SetWildcard(BuildWildcard(types, count));
}

} // namespace Velbrook
