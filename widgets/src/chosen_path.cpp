#include "widgets/chosen_path.h"

#include <dlfcn.h>

#include <cstddef>

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filepicker.h>

#include "widgets/wx_text.h"

namespace Velbrook {

namespace {

// GTK's file chooser, reached through the toolkit's GTK that is loaded in
// the process already (the program does not build against GTK's headers):
// the calls are looked up once by name. Without them (another toolkit, or
// a name not found) the toolkit's own texts serve.
class NativeFileChooser {
public:
    static const NativeFileChooser& Get()
    {
        static const NativeFileChooser chooser;
        return chooser;
    }

    // The names `widget` holds when it is a GTK file chooser (a file or
    // folder dialog, a path control's button); false when it is none.
    bool Names(void* widget, std::vector<std::string>& names) const
    {
        names.clear();
        if (!m_ok || !widget || !m_isA(widget, m_chooserType()))
            return false;
        GSList* list = m_filenames(widget);
        for (GSList* item = list; item; item = item->next) {
            if (item->data)
                names.emplace_back(static_cast<const char*>(item->data));
            m_free(item->data);
        }
        m_freeList(list);
        return true;
    }

private:
    using GType = std::size_t;
    struct GSList {
        void* data;
        GSList* next;
    };

    NativeFileChooser()
    {
        Find(m_chooserType, "gtk_file_chooser_get_type");
        Find(m_isA, "g_type_check_instance_is_a");
        Find(m_filenames, "gtk_file_chooser_get_filenames");
        Find(m_freeList, "g_slist_free");
        Find(m_free, "g_free");
        m_ok = m_chooserType && m_isA && m_filenames && m_freeList && m_free;
    }

    template <class F> static void Find(F& function, const char* name)
    {
        function = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
    }

    GType (*m_chooserType)() = nullptr;
    int (*m_isA)(void*, GType) = nullptr;
    GSList* (*m_filenames)(void*) = nullptr;
    void (*m_freeList)(GSList*) = nullptr;
    void (*m_free)(void*) = nullptr;
    bool m_ok = false;
};

bool NativeNames(const wxWindow& window, std::vector<std::string>& names)
{
    return NativeFileChooser::Get().Names(window.GetHandle(), names);
}

} // namespace

std::string ChosenName(const std::string* native, const wxString& toolkit)
{
    if (native && (toolkit == wxString::FromUTF8(native->data(), native->size()) ||
                   toolkit == FileNameString(*native)))
        return *native;
    return FileNameBytes(toolkit);
}

std::vector<std::string> ChosenPaths(const wxFileDialog& dialog)
{
    wxArrayString toolkit;
    dialog.GetPaths(toolkit);
    std::vector<std::string> native;
    if (!NativeNames(dialog, native) || native.empty())
        native.clear();
    // The toolkit's list may leave out a name it could not decode.
    else if (native.size() != toolkit.size())
        return native;
    std::vector<std::string> paths;
    for (size_t i = 0; i < toolkit.size(); ++i)
        paths.push_back(ChosenName(native.empty() ? nullptr : &native[i], toolkit[i]));
    return paths;
}

std::string ChosenPath(const wxFileDialog& dialog)
{
    const std::vector<std::string> paths = ChosenPaths(dialog);
    return paths.empty() ? std::string() : paths.front();
}

std::string ChosenPath(const wxDirDialog& dialog)
{
    std::vector<std::string> native;
    const bool haveNative = NativeNames(dialog, native) && native.size() == 1;
    return ChosenName(haveNative ? &native.front() : nullptr, dialog.GetPath());
}

std::string PickedPath(const wxFileDirPickerCtrlBase& picker)
{
    // The button of the control is the native chooser (a GTK chooser
    // button); the text field, when there is one, follows it.
    std::vector<std::string> native;
    const wxControl* button = const_cast<wxFileDirPickerCtrlBase&>(picker).GetPickerCtrl();
    const bool haveNative = button && NativeNames(*button, native) && native.size() == 1;
    return ChosenName(haveNative ? &native.front() : nullptr, picker.GetPath());
}

} // namespace Velbrook
