#pragma once
// Drives the toolkit's native file chooser (GTK's, behind wxFileDialog and
// wxDirDialog) as an operator's clicks would: a filter chosen from its
// list, a file or folder selected in its listing, then OK. File names are
// given as bytes, so a test can pick a file whose name is not UTF-8, which
// no keyboard types.

#include <string>

#include <wx/modalhook.h>

class wxDialog;
class wxFileDirPickerCtrlBase;

namespace GuiTest {

// In the shown `dialog` (a file or folder dialog): chooses the filter named
// `filter` ("All files"; none when empty), selects `path` once the chooser
// lists it, and answers OK. When a step does
// not happen within `seconds` the dialog is cancelled instead and false
// comes back with the step in `error`. With a `screenshot` name, the screen
// is kept under that name once the file is selected, before OK.
bool PickInNativeChooser(wxDialog& dialog, const std::string& filter, const std::string& path,
                         std::string& error, int seconds = 30, const std::string& screenshot = "");

// While it lives, the first file or folder dialog shown modally on this
// thread picks
// `path` under `filter` (PickInNativeChooser) once its loop runs, keeping a
// screenshot under `screenshot` when one is named. (The toolkit's GTK file
// dialog is no top-level window of its lists: the hook of modal dialogs
// finds it.)
class PicksInNativeChooser : public wxModalDialogHook {
public:
    PicksInNativeChooser(const std::string& filter, const std::string& path, const std::string& screenshot = "");
    ~PicksInNativeChooser() override;
    PicksInNativeChooser(const PicksInNativeChooser&) = delete;
    PicksInNativeChooser& operator=(const PicksInNativeChooser&) = delete;
    bool Picked() const { return m_picked; }
    const std::string& Error() const { return m_error; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::string m_filter;
    std::string m_path;
    std::string m_screenshot;
    bool m_used = false;
    bool m_picked = false;
    std::string m_error = "no file dialog shown";
};

// Clicks the button of the path control `picker` (a control with a text
// field, whose button opens the toolkit's folder or file dialog) while that
// dialog picks `path` under the filter it opens with (PicksInNativeChooser;
// a template's dialog opens on none and lists every file); false, with the
// step that did not happen in `error`, when the dialog did not pick it.
bool PickWithButton(wxFileDirPickerCtrlBase& picker, const std::string& path, std::string& error,
                    const std::string& screenshot = "");

} // namespace GuiTest
