/*
 * Gives the viewer's parameters their value behaviour: how they are copied, changed and compared.
 * A layer list sits behind a shared pointer, so DisplayParams objects can share one; AddLayer and
 * SetLayerOpacity write through Private, which first detaches a shared list. RenderParams carries
 * a polymorphic additional part, which its copy operations clone through CloneChecked.
 */
#include "widgets/viewer_params.h"

#include <sstream>

namespace Velbrook {
namespace Viewer {
namespace {

// Must be called before a write. A null pointer becomes an empty list and a shared list is
// replaced by a copy, so other holders keep the old contents.
LayerList& Private(LayerList& list)
{
    if (!list)
        list = std::make_shared<std::vector<LayerInfo>>();
    else if (list.use_count() > 1)
        list = std::make_shared<std::vector<LayerInfo>>(*list);
    return list;
}

} // namespace

LayerInfo::LayerInfo(const Key& k, int mode, double alpha) : key(k), blendMode(mode), opacity(Fraction(alpha)) {}

void DisplayParams::AddLayer(const Key& view, const LayerInfo& layer)
{
    Private(views[view])->push_back(layer);
}

// Returns true only when a value changed; an unknown view, an unknown layer or an equal opacity
// gives false.
bool DisplayParams::SetLayerOpacity(const Key& view, const Key& layer, double opacity)
{
    auto it = views.find(view);
    if (it == views.end() || !it->second)
        return false;
    const double value = Fraction(opacity);
    // Goes by index because Private may swap the vector for a copy while the loop stands on an
    // element.
    for (std::size_t i = 0; i < it->second->size(); ++i) {
        if ((*it->second)[i].key == layer && (*it->second)[i].opacity != value) {
            (*Private(it->second))[i].opacity = value;
            return true;
        }
    }
    return false;
}

bool DisplayParams::operator==(const DisplayParams& o) const
{
    // The size check here also keeps the paired walk below from running past the end of the other
    // map.
    if (rotation != o.rotation || alphaHandling != o.alphaHandling || views.size() != o.views.size())
        return false;
    for (auto a = views.begin(), b = o.views.begin(); a != views.end(); ++a, ++b) {
        if (a->first != b->first)
            return false;
        // A shared list needs no element comparison. Beyond this line a null list equals nothing,
        // not even an empty list.
        if (a->second == b->second)
            continue;
        if (!a->second || !b->second || *a->second != *b->second)
            return false;
    }
    return true;
}

std::shared_ptr<RenderParams::Additional> RenderParams::Additional::CloneChecked() const
{
    std::shared_ptr<Additional> copy = Clone();
    // Catches a further derived class that inherits Clone without overriding it, whose copy would
    // lose its own part.
    if (!copy || typeid(*copy) != typeid(*this))
        throw std::logic_error("RenderParams::Additional::Clone made an object of another type");
    return copy;
}

RenderParams::RenderParams(const RenderParams& o)
    : item(o.item), source(o.source), alphaHandling(o.alphaHandling), option(o.option),
      m_dimDisplaySize(o.m_dimDisplaySize), m_qResolution(o.m_qResolution), m_dimItemSize(o.m_dimItemSize),
      m_dimItemRes(o.m_dimItemRes), count(o.count), views(o.views),
      m_pAdditional(o.m_pAdditional ? o.m_pAdditional->CloneChecked() : nullptr)
{
}

RenderParams& RenderParams::operator=(const RenderParams& o)
{
    if (this != &o) {
        // Cloned before the first member is assigned: if CloneChecked throws, this object is
        // unchanged.
        std::shared_ptr<Additional> additional = o.m_pAdditional ? o.m_pAdditional->CloneChecked() : nullptr;
        item = o.item;
        source = o.source;
        alphaHandling = o.alphaHandling;
        option = o.option;
        m_dimDisplaySize = o.m_dimDisplaySize;
        m_qResolution = o.m_qResolution;
        m_dimItemSize = o.m_dimItemSize;
        m_dimItemRes = o.m_dimItemRes;
        count = o.count;
        views = o.views;
        m_pAdditional = std::move(additional);
    }
    return *this;
}

void RenderParams::SetItem(const std::shared_ptr<Item>& newItem)
{
    // The option belongs to the item, so it survives setting the same item again. An expired item
    // compares as null here.
    if (item.lock() != newItem)
        option = 0;
    item = newItem;
}

bool RenderParams::operator==(const RenderParams& o) const
{
    if (alphaHandling != o.alphaHandling || m_dimDisplaySize != o.m_dimDisplaySize ||
        m_qResolution != o.m_qResolution || m_dimItemSize != o.m_dimItemSize || m_dimItemRes != o.m_dimItemRes)
        return false;
    if (m_pAdditional == o.m_pAdditional)
        return true;
    return m_pAdditional && o.m_pAdditional && *m_pAdditional == *o.m_pAdditional;
}

std::string RenderParams::Describe() const
{
    std::ostringstream out;
    out << "m_dimDisplaySize: " << m_dimDisplaySize.ToString(" x ") << "\n"
        << "m_dimItemSize: " << m_dimItemSize.ToString(" x ") << "\n"
        << "m_dimItemRes: " << m_dimItemRes.ToString(" x ") << "\n"
        << "m_qResolution: " << m_qResolution.ToString() << "\n"
        << "m_pAdditional: " << (m_pAdditional ? "set" : "NULL") << "\n";
    return out.str();
}

const Dimension& ZeroResolution()
{
    static const Dimension zero(0.0, 0.0, Quantity::QUnit::DotsPerInch);
    return zero;
}

const Quantity& ZeroResolutionQuantity()
{
    static const Quantity zero(0.0, Quantity::QUnit::DotsPerInch);
    return zero;
}

} // namespace Viewer
} // namespace Velbrook
