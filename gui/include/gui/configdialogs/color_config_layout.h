#pragma once
// The colour settings dialog's layout rules without windows: the six
// command kinds whose text buttons become icon buttons, where an icon goes
// in a page's button row, which page controls belong together, which
// update-UI queries are forwarded, and how the "Profiles" page's columns
// widen when the page is shown.
//
// Threads: main thread only.

#include <array>
#include <map>
#include <vector>

namespace Velbrook {

// Command kinds, named after the ink-set page's commands.
enum ColorCommandKind : int {
    kColorCommandAdd = 0,
    kColorCommandDelete = 1,
    kColorCommandEdit = 2,
    kColorCommandDuplicate = 3,
    kColorCommandImport = 4,
    kColorCommandExport = 5,
    kColorCommandKinds = 6
};

// Whether the icon of a kind follows its text button's update-UI query
// (delete, edit, export).
bool ForwardsUpdateUI(int kind);

// One shown item of a button row as the layout sees it.
struct ButtonRowItem {
    enum Type { kIcon, kSpacer, kTextButton, kOther };
    Type type = kOther;
    int kind = -1;          // kIcon: its command kind
    bool target = false;    // kTextButton: the one being replaced
};

// What to do to a row to put the icon of `kind` in place of its target
// text button: while other text buttons remain, one stretching spacer
// stands between the icons at the row's start and those buttons (inserted
// at 0 when missing); with none left it goes. The icon's position is the
// number of icons of lower kinds in the row, so icons stand in kind order.
struct IconPlacement {
    bool insertSpacer = false;
    int removeSpacerAt = -1;    // the spacer's index to remove, or -1
    int iconPosition = 0;       // after the spacer change
};
IconPlacement PlaceIcon(const std::vector<ButtonRowItem>& shownItems, int kind);

// The widths of the "Profiles" page's columns when the page is shown:
// A = (book width - page list width) / 2; while the columns' sum S < A each
// column grows by max(1, (A - S) / n), integer arithmetic. Empty when
// nothing changes.
std::vector<int> WidenedColumns(const std::vector<int>& widths, int bookClientWidth, int listClientWidth);

// The controls of each page by command kind: the text button's id, the
// text button and its icon button. Pages and buttons are kept as opaque
// keys (the windows).
class ColorPageControls {
public:
    struct Entry {
        int id = 0;
        const void* text = nullptr;
        const void* icon = nullptr;
    };
    typedef std::array<Entry, kColorCommandKinds> Kinds;

    // The page's entry (made with all fields zero when missing).
    Kinds& Lookup(const void* page) { return m_pages[page]; }
    // The kind of an icon of the page; -1 when it is not one of them.
    int KindOfIcon(const void* page, const void* icon) const;
    // The stored id of an icon of the page; 0 when none.
    int IdOfIcon(const void* page, const void* icon) const;

private:
    std::map<const void*, Kinds> m_pages;
};

} // namespace Velbrook
