/*
 * Turns images embedded in the program into wxWidgets bitmaps and icons. The main icon is kept in
 * a cache after its first successful decoding, while tool, page and command images are decoded
 * anew on each call. Unknown names and numbers give a null bitmap. The cache has no lock, so its
 * users must stay on one thread.
 */
#include "gui/queue/resources.h"

#include <map>
#include <memory>

#include <wx/image.h>
#include <wx/mstream.h>

#include "embedded_images.h"

namespace Velbrook {

namespace {

struct ResourceCache {
    std::map<wxString, wxBitmap> bitmaps;
    // Counts the cached path's decoding attempts, failed ones included, and is not reset when the
    // bitmaps are released.
    int decodes = 0;
};

// Made on first use; emptied by ReleaseBitmapResources at the application's
// exit, never by a static destructor after the toolkit has gone.
ResourceCache& Resources()
{
    static ResourceCache* cache = new ResourceCache;
    return *cache;
}

wxBitmap DecodeEmbedded(const unsigned char* data, std::size_t size)
{
    // Registering a handler twice is avoided by the lookup. wxImage takes ownership of the
    // handler, so it is not deleted here.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(data, size);
    wxImage image(stream, wxBITMAP_TYPE_ANY);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

} // namespace

wxBitmap GetBitmapResource(const wxString& name)
{
    ResourceCache& cache = Resources();
    const auto it = cache.bitmaps.find(name);
    if (it != cache.bitmaps.end())
        return it->second;
    if (name != wxS("Main icon"))
        return wxNullBitmap;
    wxBitmap bitmap = DecodeEmbedded(kImage_main_icon, sizeof kImage_main_icon);
    ++cache.decodes;
    // A failed decoding is not stored, so the next request tries again.
    if (bitmap.IsOk())
        cache.bitmaps[name] = bitmap;
    return bitmap;
}

wxIcon GetIconResource(const wxString& name)
{
    const wxBitmap bitmap = GetBitmapResource(name);
    wxIcon icon;
    // Without a valid bitmap the icon stays empty, which callers can detect with IsOk().
    if (bitmap.IsOk())
        icon.CopyFromBitmap(bitmap);
    return icon;
}

void ReleaseBitmapResources()
{
    // The cache object itself remains, so a later request simply decodes the icon again.
    Resources().bitmaps.clear();
}

int BitmapResourceDecodes()
{
    return Resources().decodes;
}

wxBitmap GetToolImage(const wxString& name)
{
    struct Tool {
        const char* name;
        const unsigned char* data;
        std::size_t size;
    };
    static const Tool tools[] = {
        {"play", kImage_play, sizeof kImage_play},       {"stop", kImage_stop, sizeof kImage_stop},
        {"delete", kImage_delete, sizeof kImage_delete}, {"trash", kImage_trash, sizeof kImage_trash},
        {"print", kImage_print, sizeof kImage_print},    {"folder", kImage_folder, sizeof kImage_folder},
    };
    // The comparison is exact and case-sensitive: "play" is found, "Play" is not.
    for (const Tool& t : tools)
        if (name == t.name)
            return DecodeEmbedded(t.data, t.size);
    return wxNullBitmap;
}

wxBitmap GetColorPageImage(int page)
{
    switch (page) {
    case 0:
        return DecodeEmbedded(kImage_page_inksets, sizeof kImage_page_inksets);
    case 1:
        return DecodeEmbedded(kImage_page_profiles, sizeof kImage_page_profiles);
    case 2:
        return DecodeEmbedded(kImage_page_curves, sizeof kImage_page_curves);
    default:
        return wxNullBitmap;
    }
}

// Callers depend on this numbering from 0 to 5, so a new command belongs at the end.
wxBitmap GetColorCommandImage(int kind)
{
    switch (kind) {
    case 0:
        return DecodeEmbedded(kImage_cmd_add, sizeof kImage_cmd_add);
    case 1:
        return DecodeEmbedded(kImage_cmd_delete, sizeof kImage_cmd_delete);
    case 2:
        return DecodeEmbedded(kImage_cmd_edit, sizeof kImage_cmd_edit);
    case 3:
        return DecodeEmbedded(kImage_cmd_duplicate, sizeof kImage_cmd_duplicate);
    case 4:
        return DecodeEmbedded(kImage_cmd_import, sizeof kImage_cmd_import);
    case 5:
        return DecodeEmbedded(kImage_cmd_export, sizeof kImage_cmd_export);
    default:
        return wxNullBitmap;
    }
}

} // namespace Velbrook
