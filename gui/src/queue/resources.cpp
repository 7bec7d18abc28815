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
    if (bitmap.IsOk())
        cache.bitmaps[name] = bitmap;
    return bitmap;
}

wxIcon GetIconResource(const wxString& name)
{
    const wxBitmap bitmap = GetBitmapResource(name);
    wxIcon icon;
    if (bitmap.IsOk())
        icon.CopyFromBitmap(bitmap);
    return icon;
}

void ReleaseBitmapResources()
{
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
    for (const Tool& t : tools)
        if (name == t.name)
            return DecodeEmbedded(t.data, t.size);
    return wxNullBitmap;
}

} // namespace Velbrook
