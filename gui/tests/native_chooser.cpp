/*
 * Operates GTK's file chooser from within the test process, calling GTK functions found at run
 * time on the dialog's native handle. PickWithButton sets up a PicksInNativeChooser and sends a
 * click; as the dialog opens, the hook's Enter queues PickInNativeChooser for the dialog's own
 * event loop. That function sets the filter, selects the path, waits until the chooser holds it
 * and sends the accept response, which ends the dialog and lets the click return. Result and error
 * text come back through the hook's members, so the hook must outlive the dialog.
 */
#include "native_chooser.h"

#include <dlfcn.h>

#include <cstddef>

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filepicker.h>

#include "gui_test_support.h"

namespace GuiTest {

namespace {

// GTK's calls, looked up in the toolkit's GTK loaded in the process (the
// build has no GTK headers).
struct GtkChooserCalls {
    // Must match GLib's own layout, data first and then next, since the list is walked directly.
    struct GSList {
        void* data;
        GSList* next;
    };
    using GType = std::size_t;
    GType (*chooserType)() = nullptr;
    int (*isA)(void*, GType) = nullptr;
    GSList* (*listFilters)(void*) = nullptr;
    const char* (*filterName)(void*) = nullptr;
    void (*setFilter)(void*, void*) = nullptr;
    int (*selectFilename)(void*, const char*) = nullptr;
    char* (*getFilename)(void*) = nullptr;
    void (*response)(void*, int) = nullptr;
    void (*freeList)(GSList*) = nullptr;
    void (*freeMemory)(void*) = nullptr;

    GtkChooserCalls()
    {
        Find(chooserType, "gtk_file_chooser_get_type");
        Find(isA, "g_type_check_instance_is_a");
        Find(listFilters, "gtk_file_chooser_list_filters");
        Find(filterName, "gtk_file_filter_get_name");
        Find(setFilter, "gtk_file_chooser_set_filter");
        Find(selectFilename, "gtk_file_chooser_select_filename");
        Find(getFilename, "gtk_file_chooser_get_filename");
        Find(response, "gtk_dialog_response");
        Find(freeList, "g_slist_free");
        Find(freeMemory, "g_free");
    }
    bool Complete() const
    {
        return chooserType && isA && listFilters && filterName && setFilter && selectFilename && getFilename &&
               response && freeList && freeMemory;
    }
    // The symbol's type is not checked: each member's signature must agree with the C function. A
    // name that is not found leaves the pointer null, for Complete to notice.
    template <class F> static void Find(F& function, const char* name)
    {
        function = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
    }

    // GTK returns a newly allocated string, or null when nothing is selected, which becomes an
    // empty text. g_free accepts null.
    std::string Selected(void* chooser) const
    {
        char* name = getFilename(chooser);
        const std::string selected = name ? name : "";
        freeMemory(name);
        return selected;
    }
};

// GtkResponseType's values.
constexpr int kResponseCancel = -6;
constexpr int kResponseAccept = -3;

} // namespace

bool PickInNativeChooser(wxDialog& dialog, const std::string& filter, const std::string& path,
                         std::string& error, int seconds, const std::string& screenshot)
{
    static const GtkChooserCalls gtk;
    void* chooser = dialog.GetHandle();
    // Complete has to come first, because the checks after it already call through the pointers.
    if (!gtk.Complete() || !chooser || !gtk.isA(chooser, gtk.chooserType())) {
        error = "the dialog is no GTK file chooser";
        // Ended through wx, as the GTK calls cannot be relied on here.
        dialog.EndModal(wxID_CANCEL);
        return false;
    }
    // Cancelling matters as much as the error text: without a response the modal loop would go on
    // and the test would hang.
    const auto fail = [&](const std::string& step) {
        error = step;
        gtk.response(chooser, kResponseCancel);
        return false;
    };
    if (!filter.empty()) {
        void* chosenFilter = nullptr;
        std::string listed;
        GtkChooserCalls::GSList* filters = gtk.listFilters(chooser);
        for (GtkChooserCalls::GSList* item = filters; item; item = item->next) {
            const char* name = gtk.filterName(item->data);
            listed += std::string(listed.empty() ? "" : ", ") + "\"" + (name ? name : "") + "\"";
            if (name && filter == name)
                chosenFilter = item->data;
        }
        // Frees only the links of the list; the filters belong to the chooser, so chosenFilter
        // stays usable.
        gtk.freeList(filters);
        if (!chosenFilter)
            return fail("no filter \"" + filter + "\" (the chooser lists " + (listed.empty() ? "none" : listed) +
                        ")");
        gtk.setFilter(chooser, chosenFilter);
    }
    // The chooser lists the folder on its own time: the file is selected
    // once the listing holds it.
    if (!gtk.selectFilename(chooser, path.c_str()))
        return fail("the chooser refused to select the file");
    // Compared byte by byte, so `path` must be spelled as the chooser reports it, as an absolute
    // path.
    if (!PumpUntil([&] { return gtk.Selected(chooser) == path; }, seconds))
        return fail("the chooser did not select the file (it holds \"" + gtk.Selected(chooser) + "\")");
    if (!screenshot.empty()) {
        // Lets pending redraws happen so that the picture shows the selection.
        wxTheApp->Yield(true);
        Screenshot(screenshot);
    }
    gtk.response(chooser, kResponseAccept);
    return true;
}

PicksInNativeChooser::PicksInNativeChooser(const std::string& filter, const std::string& path,
                                           const std::string& screenshot)
    : m_filter(filter)
    , m_path(path)
    , m_screenshot(screenshot)
{
    Register();
}

PicksInNativeChooser::~PicksInNativeChooser()
{
    Unregister();
}

// wxID_NONE lets the dialog open normally; another value would be taken as its result without
// showing it.
int PicksInNativeChooser::Enter(wxDialog* dialog)
{
    if (!(dynamic_cast<wxFileDialog*>(dialog) || dynamic_cast<wxDirDialog*>(dialog)) || m_used)
        return wxID_NONE;
    m_used = true;
    // Once the dialog's own loop runs (it is shown then).
    wxTheApp->CallAfter(
        [this, dialog] { m_picked = PickInNativeChooser(*dialog, m_filter, m_path, m_error, 30, m_screenshot); });
    return wxID_NONE;
}

bool PickWithButton(wxFileDirPickerCtrlBase& picker, const std::string& path, std::string& error,
                    const std::string& screenshot)
{
    wxControl* button = picker.GetPickerCtrl();
    PicksInNativeChooser picks("", path, screenshot);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    // Returns only after the modal dialog has closed, so the result can be read at once. The error
    // text has meaning only when false is returned.
    button->GetEventHandler()->ProcessEvent(click);
    error = picks.Error();
    return picks.Picked();
}

} // namespace GuiTest
