#include "widgets/chosen_path.h"

#include <dlfcn.h>

#include <cstddef>

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filepicker.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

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

// What a path control with a text field keeps of the path last picked or
// set: its bytes and the text its field was given for them.
struct PickedName : wxClientData {
    std::string bytes;
    wxString shown;
};

PickedName* PickedNameOf(const wxFileDirPickerCtrlBase& picker)
{
    return dynamic_cast<PickedName*>(picker.GetClientObject());
}

// While it lives, the first folder or file dialog that ends its modal loop
// on this thread hands over the name chosen in it, when it ended with OK.
// (The toolkit's GTK file dialog ends its loop twice, its own and its base
// dialog's.)
class CatchesChosenName : public wxModalDialogHook {
public:
    CatchesChosenName() { Register(); }
    ~CatchesChosenName() override { Unregister(); }
    CatchesChosenName(const CatchesChosenName&) = delete;
    CatchesChosenName& operator=(const CatchesChosenName&) = delete;
    // The chosen name; null when no dialog ended with OK.
    const std::string* Chosen() const { return m_chosen ? &m_name : nullptr; }

protected:
    int Enter(wxDialog*) override { return wxID_NONE; }
    void Exit(wxDialog* dialog) override
    {
        if (m_ended)
            return;
        const auto* files = dynamic_cast<const wxFileDialog*>(dialog);
        const auto* folders = dynamic_cast<const wxDirDialog*>(dialog);
        if (!files && !folders)
            return;
        m_ended = true;
        if (dialog->GetReturnCode() != wxID_OK)
            return;
        m_name = files ? ChosenPath(*files) : ChosenPath(*folders);
        m_chosen = !m_name.empty();
    }

private:
    bool m_ended = false;
    bool m_chosen = false;
    std::string m_name;
};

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
    auto& control = const_cast<wxFileDirPickerCtrlBase&>(picker);
    // The name picked in the dialog of the button, or set, while the text
    // field shows the text it was given for it.
    const PickedName* picked = PickedNameOf(picker);
    if (picked && control.GetTextCtrl()->GetValue() == picked->shown)
        return picked->bytes;
    // The button of the control is the native chooser (a GTK chooser
    // button); the text field, when there is one, follows it.
    std::vector<std::string> native;
    const wxControl* button = control.GetPickerCtrl();
    const bool haveNative = button && NativeNames(*button, native) && native.size() == 1;
    return ChosenName(haveNative ? &native.front() : nullptr, picker.GetPath());
}

void KeepPickedNames(wxFileDirPickerCtrlBase& picker)
{
    wxTextCtrl* field = picker.GetTextCtrl();
    auto* button = dynamic_cast<wxGenericFileDirButton*>(picker.GetPickerCtrl());
    if (!field || !button || PickedNameOf(picker))
        return;
    picker.SetClientObject(new PickedName);
    // The button's own handler, run here with the dialog it opens watched
    // (this handler, bound later, runs first, and ends the click): the path
    // it sets, and shows in the field, is the toolkit's text of the name,
    // which the name's bytes then replace.
    button->Bind(wxEVT_BUTTON, [&picker, button](wxCommandEvent& event) {
        std::string chosen;
        {
            CatchesChosenName catches;
            button->OnButtonClick(event);
            if (catches.Chosen())
                chosen = *catches.Chosen();
        }
        if (!chosen.empty())
            SetPickedPath(picker, chosen);
    });
}

void SetPickedPath(wxFileDirPickerCtrlBase& picker, const std::string& path)
{
    KeepPickedNames(picker);
    PickedName* picked = PickedNameOf(picker);
    auto* button = dynamic_cast<wxGenericFileDirButton*>(picker.GetPickerCtrl());
    wxTextCtrl* field = picker.GetTextCtrl();
    if (!picked || !button || !field) {
        picker.SetPath(FileNameString(path));
        return;
    }
    // The button opens its dialog there next time; the field shows the
    // name readably.
    button->SetPath(FileNameString(path));
    field->ChangeValue(ShownText(path));
    picked->bytes = path;
    picked->shown = field->GetValue();
}

} // namespace Velbrook
