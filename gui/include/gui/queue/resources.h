#pragma once
// The program's embedded images (PNG files drawn by gui/tools/make_images.py
// and built into the program, gui/data/README.md).
//
// GetBitmapResource knows one name, "Main icon": the program's icon, decoded
// once and kept in a cache that the application empties at exit
// (ReleaseBitmapResources, before the toolkit goes). GetToolImage gives the
// queue window's toolbar images, decoded on every call.
//
// Threads: main thread only.

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/string.h>

namespace Velbrook {

// The cached bitmap of the name; the null bitmap for any name but
// "Main icon" (exact letter case).
wxBitmap GetBitmapResource(const wxString& name);
// The same image as a window icon; the null icon for other names.
wxIcon GetIconResource(const wxString& name);
// Empties the cache (the application's exit).
void ReleaseBitmapResources();
// How often an image was decoded for the cache (tests).
int BitmapResourceDecodes();

// The queue window's toolbar images: "play", "stop", "delete", "trash",
// "print", "folder"; the null bitmap for other names.
wxBitmap GetToolImage(const wxString& name);

// The colour settings dialog's page icons, 32 x 32, by page: 0 "Inksets",
// 1 "Profiles", 2 "Curves"; and its command icons, 16 x 16, by command
// kind: 0 add, 1 delete, 2 edit, 3 duplicate, 4 import, 5 export. The null
// bitmap for other numbers.
wxBitmap GetColorPageImage(int page);
wxBitmap GetColorCommandImage(int kind);

} // namespace Velbrook
