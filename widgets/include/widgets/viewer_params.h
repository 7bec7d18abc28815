#pragma once
// The viewer's parameter records: how an item is displayed (views made of
// layers, rotation, alpha handling) and what a render must produce.
//
// DisplayParams and its layer lists are copy-on-write: a list is copied
// before a change unless its holder is the only owner. RenderParams copies
// deep-copy their renderer-specific Additional part. Equality follows what
// decides whether a new render is needed (source, option, count and views
// do not take part).
//
// Threads: records are immutable once shared between threads; change
// private copies.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/any.hpp>

#include "core/dimension.h"
#include "core/quantity.h"
#include "core/registered_string.h"

namespace Velbrook {
namespace Viewer {

using Key = RegisteredString<char>;

enum AlphaHandling : int {
    kNone = -1,
    kOpaque = 0,
    kUseAlpha = 1,
    kUserColor = 2,
    kBorderColor = 3,
};

struct LayerInfo {
    Key key;
    int blendMode = 0;      // 0 normal, 1 screen, 2 multiply
    double opacity = 1.0;   // 0..1 (checked by Fraction on construction)

    LayerInfo() = default;
    LayerInfo(const Key& k, int mode, double alpha);
    bool operator==(const LayerInfo& o) const
    {
        return key == o.key && blendMode == o.blendMode && opacity == o.opacity;
    }
};

using LayerList = std::shared_ptr<std::vector<LayerInfo>>;

struct DisplayParams {
    std::map<Key, LayerList> views;
    int rotation = 0;
    AlphaHandling alphaHandling = kOpaque;

    // Appends a copy to the view's list (made private first).
    void AddLayer(const Key& view, const LayerInfo& layer);
    // Sets the opacity of the first layer with the key whose opacity
    // differs; true when a value changed.
    bool SetLayerOpacity(const Key& view, const Key& layer, double opacity);

    bool operator==(const DisplayParams& o) const;
    bool operator!=(const DisplayParams& o) const { return !(*this == o); }
};

// The viewer's items (viewer_item.h); render parameters refer to their
// item weakly.
class Item;

struct RenderParams {
    // Renderer-specific extension.
    class Additional {
    public:
        virtual ~Additional() = default;
        virtual bool IsEqual(const Additional&) const { return true; }
        // A copy of the same dynamic type; a copy of another type is a
        // programming error and throws std::logic_error.
        std::shared_ptr<Additional> CloneChecked() const;
        bool operator==(const Additional& o) const { return typeid(*this) == typeid(o) && IsEqual(o); }

    protected:
        virtual std::shared_ptr<Additional> Clone() const = 0;
    };

    std::weak_ptr<Item> item;
    boost::any source;
    AlphaHandling alphaHandling = kOpaque;
    int option = 0;
    Dimension m_dimDisplaySize;
    Quantity m_qResolution;
    Dimension m_dimItemSize;
    Dimension m_dimItemRes;
    int count = 0;
    std::vector<Key> views;
    std::shared_ptr<Additional> m_pAdditional;

    RenderParams() = default;
    RenderParams(const RenderParams& o);
    RenderParams& operator=(const RenderParams& o);

    void SetItem(const std::shared_ptr<Item>& newItem);
    bool operator==(const RenderParams& o) const;
    bool operator!=(const RenderParams& o) const { return !(*this == o); }
    std::string Describe() const;
};

// What a render job carries: the parameters and the keep flag (0: the
// viewer drops the item when the render ends).
struct RenderInfo {
    std::shared_ptr<RenderParams> params;
    int keep = 1;
};

// 0 x 0 pixels per inch, and 0 pixels per inch.
const Dimension& ZeroResolution();
const Quantity& ZeroResolutionQuantity();

} // namespace Viewer
} // namespace Velbrook
