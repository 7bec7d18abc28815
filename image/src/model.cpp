// Parts, classes, states and ICC objects of the image document.

#include "image/image.h"

#include "core/paths.h"
#include "core/serialization.h"

#include <boost/filesystem/path.hpp>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace Velbrook {

void SetMetadataString(Metadata& metadata, const char* key, const char* value)
{
    metadata[key ? key : ""].SetString(value ? value : "");
}

namespace Image {

std::mutex& ImageStateMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Mask 3 gives "Thumbnail and Preview". Bits without a name are dropped, so 8 gives an empty
// string, and "All" stands for 255 alone: 7 is spelled out as three names.
std::string ClassMaskName(std::int32_t mask)
{
    if (mask == 0)
        return "None";
    if (mask == 255)
        return "All";
    std::string name;
    static const std::pair<int, const char*> bits[] = {{1, "Thumbnail"}, {2, "Preview"}, {4, "Print"}};
    for (const auto& bit : bits) {
        if (mask & bit.first) {
            if (!name.empty())
                name += " and ";
            name += bit.second;
        }
    }
    return name;
}

int GetPixWidth(const Metadata& metadata) { return metadata.GetInt("PixWidth"); }
int GetPixHeight(const Metadata& metadata) { return metadata.GetInt("PixHeight"); }

void SetFilename(Metadata& metadata, const std::wstring& path)
{
    metadata["Filename"].SetPath(boost::filesystem::path(NarrowPath(path)));
}

// Takes a path, as SetFilename stores it, or plain text. An entry of another type counts as
// missing, and out is then left as it was.
bool TryGetFilename(const Metadata& metadata, std::wstring& out)
{
    auto it = metadata.GetEntries().find("Filename");
    if (it == metadata.GetEntries().end())
        return false;
    if (const auto* path = it->second.GetIf<boost::filesystem::path>()) {
        out = WidenPath(path->string());
        return true;
    }
    if (const auto* text = it->second.GetIf<VarString>()) {
        out = WidenPath(text->c_str());
        return true;
    }
    return false;
}

// The list holds names, each followed by its value. Writing the bound as i + 1 < size() handles an
// empty list without wrapping and keeps a name at the very end, with no value after it, from
// matching. The result points into options and lasts as long as that list is unchanged.
const Value* FindOption(const ValueList& options, const std::string& name)
{
    for (std::size_t i = 0; i + 1 < options.size(); ++i) {
        if (const auto* text = std::get_if<std::string>(&options[i])) {
            if (*text == name)
                return &options[i + 1];
        }
    }
    return nullptr;
}

// ICC ------------------------------------------------------------------------

namespace {
ICC::Buffer CopyBytes(const void* data, std::size_t size)
{
    // At least one byte, so the buffer is not null for size 0; memcpy is skipped then, so data may
    // be null.
    unsigned char* bytes = new unsigned char[size ? size : 1];
    if (size)
        std::memcpy(bytes, data, size);
    return ICC::Buffer(bytes, std::default_delete<unsigned char[]>());
}
} // namespace

ICC::ICC(const void* data, std::size_t size) : m_buffer(CopyBytes(data, size)), m_size(size) {}

// Shares the caller's buffer, whereas the constructor above copies the bytes. size must not exceed
// what the buffer holds, since it is not checked here.
ICC::ICC(const Buffer& buffer, std::size_t size) : m_buffer(buffer), m_size(size) {}

// Made once per process and shared by its callers. If lcms fails, the null result is kept as well,
// and each later call returns null without another try.
std::shared_ptr<ICC> BuiltinSRGB()
{
    static const std::shared_ptr<ICC> profile = [] {
        std::shared_ptr<ICC> icc;
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        if (srgb && cmsSaveProfileToMem(srgb, nullptr, &size) && size > 0) {
            std::vector<unsigned char> bytes(size);
            if (cmsSaveProfileToMem(srgb, bytes.data(), &size))
                icc = std::make_shared<ICC>(bytes.data(), size);
        }
        if (srgb)
            cmsCloseProfile(srgb);
        return icc;
    }();
    return profile;
}

std::shared_ptr<ICC> BuiltinCMYK()
{
    static const std::shared_ptr<ICC> profile = [] {
        std::size_t size = 0;
        const unsigned char* data = GetCmykProfileData(size);
        // The data lives as long as the program: share it without a copy.
        return std::make_shared<ICC>(ICC::Buffer(data, [](const unsigned char*) {}), size);
    }();
    return profile;
}

// Part ------------------------------------------------------------------------

Part::Part() = default;

// Five samples of 8 bits, for example, get kCmyk32; 16 bits with 3 or 4 samples throw; other
// combinations, such as 1 bit, leave type at -1 and allocate nothing. A width or height of zero
// also leaves m_pixels unallocated.
Part::Part(std::int32_t kind, int samplesPerPixel, int bitsPerSample, int width, int height)
    : m_kind(kind), m_scale(0)
{
    int type = -1;
    // Tested first: these two kinds are gray whatever samples and bits say, so 16 bits do not
    // throw for them.
    if (kind == Underbase || kind == Highlight) {
        type = kGray8;
    } else if (bitsPerSample == 8) {
        switch (samplesPerPixel) {
        case 3: type = kRgb8; break;
        case 4: type = kCmyk8; break;
        case 1: type = kGray8; break;
        default: type = kCmyk32; break;
        }
    } else if (bitsPerSample == 16 && (samplesPerPixel == 3 || samplesPerPixel == 4)) {
        throw std::bad_cast();
    }
    if (type > 0 && width != 0 && height != 0)
        Allocate(m_pixels, static_cast<PixelType>(type), width, height);
}

namespace {
// Boost.GIL 1.74 copies an empty image by allocating zero bytes that it
// never frees: an empty image is made afresh (same type) instead.
PixelImage CopyPixels(const PixelImage& source)
{
    if (!IsEmpty(source))
        return source;
    switch (source.index()) {
    case kGray8: return Gray8Image();
    case kRgb8: return Rgb8Image();
    case kCmyk8: return Cmyk8Image();
    default: return Cmyk32Image();
    }
}
} // namespace

// Written out by hand so that m_pixels passes through CopyPixels. A new member must be added here
// and in operator=, or copies silently lose it.
Part::Part(const Part& other)
    : Metadata(other), m_kind(other.m_kind), m_stateId(other.m_stateId), m_icc(other.m_icc),
      m_pixels(CopyPixels(other.m_pixels)), m_planes(other.m_planes), m_scale(other.m_scale),
      m_depth(other.m_depth)
{
}

Part& Part::operator=(const Part& other)
{
    if (this != &other) {
        Metadata::operator=(other);
        m_kind = other.m_kind;
        m_stateId = other.m_stateId;
        m_icc = other.m_icc;
        m_pixels = CopyPixels(other.m_pixels);
        m_planes = other.m_planes;
        m_scale = other.m_scale;
        m_depth = other.m_depth;
    }
    return *this;
}

// Replaces the pixels held before. The view points into m_pixels, so a later Make call or an
// assignment to this Part leaves it dangling.
gil::gray8_view_t Part::MakeGray8(int width, int height)
{
    m_pixels = MakeImage<Gray8Image>(width, height);
    return gil::view(std::get<Gray8Image>(m_pixels));
}

gil::rgb8_view_t Part::MakeRgb8(int width, int height)
{
    m_pixels = MakeImage<Rgb8Image>(width, height);
    return gil::view(std::get<Rgb8Image>(m_pixels));
}

gil::cmyk8_view_t Part::MakeCmyk8(int width, int height)
{
    m_pixels = MakeImage<Cmyk8Image>(width, height);
    return gil::view(std::get<Cmyk8Image>(m_pixels));
}

// Class -----------------------------------------------------------------------

namespace {
// The id rule of SetClass and SetPart: the new id, or -1 to leave it.
std::int32_t RuleId(std::int32_t id, std::int32_t largest)
{
    // With largest 7, id 5 gives 5, 0 gives 7, kNextStateId gives 8, and a negative id other than
    // that gives -1.
    if (id >= 1 && id <= 0xfffd)
        return id;
    if (id == 0)
        return largest;
    if (id == kNextStateId)
        return largest + 1;
    return -1;
}
} // namespace

Class::Class(std::int32_t kind) : m_kind(kind) {}

// A deep copy gets its own Part objects; otherwise both classes point to the same ones, and a
// change through either shows in both.
Class::Class(const Class& source, bool deep)
    : Metadata(source), m_kind(source.m_kind), m_stateId(source.m_stateId)
{
    for (int i = 0; i < 4; ++i) {
        if (deep && source.m_parts[i])
            m_parts[i] = std::make_shared<Part>(*source.m_parts[i]);
        else
            m_parts[i] = source.m_parts[i];
    }
}

int Class::Slot(std::int32_t kind)
{
    switch (kind) {
    case Part::Color: return 0;
    case Part::Underbase: return 1;
    case Part::Alpha: return 2;
    case Part::Highlight: return 3;
    default: return -1;
    }
}

std::shared_ptr<Part> Class::GetPart(std::int32_t kind) const
{
    int slot = Slot(kind);
    return slot < 0 ? std::shared_ptr<Part>() : m_parts[slot];
}

std::int32_t Class::MaxPartId() const
{
    std::int32_t largest = 0;
    for (const auto& part : m_parts) {
        if (part)
            largest = std::max(largest, part->GetStateId());
    }
    return largest;
}

// The part is stored before MaxPartId runs, so its own id counts. The class id can rise here but
// not fall: at 9 with a largest part id of 4, kNextStateId computes 5 and 9 stays. A null part
// empties the slot, and an unknown kind stores nothing yet still applies the id rule.
void Class::SetPart(std::int32_t kind, const std::shared_ptr<Part>& part, std::int32_t id)
{
    int slot = Slot(kind);
    if (slot >= 0)
        m_parts[slot] = part;
    std::int32_t computed = RuleId(id, MaxPartId());
    if (computed > m_stateId)
        m_stateId = computed;
}

void Class::ReleasePart(std::int32_t kind)
{
    int slot = Slot(kind);
    if (slot >= 0)
        m_parts[slot].reset();
}

// Sets the class id without comparing, so unlike SetPart it can lower it. The parts whose bits are
// in partMask then get the same id; empty slots are skipped.
void Class::SetStateId(std::int32_t id, std::int32_t partMask)
{
    m_stateId = id;
    static const std::int32_t order[] = {Part::Color, Part::Underbase, Part::Highlight, Part::Alpha};
    for (std::int32_t kind : order) {
        if (partMask & kind) {
            if (const auto& part = m_parts[Slot(kind)])
                part->SetStateId(id);
        }
    }
}

// Image -----------------------------------------------------------------------

Image::Image(const Image& other) : Metadata(other), m_id(0)
{
    // The classes are shared with the source, not copied, while m_id starts again at 0.
    for (int i = 0; i < 3; ++i)
        m_classes[i] = other.m_classes[i];
}

namespace {
int ClassSlot(std::int32_t kind)
{
    switch (kind) {
    case Class::Thumbnail: return 0;
    case Class::Preview: return 1;
    case Class::Print: return 2;
    default: return -1;
    }
}
} // namespace

std::shared_ptr<Class> Image::GetClass(std::int32_t kind) const
{
    int slot = ClassSlot(kind);
    return slot < 0 ? std::shared_ptr<Class>() : m_classes[slot];
}

std::int32_t Image::MaxClassId() const
{
    std::int32_t largest = 0;
    for (const auto& cls : m_classes) {
        if (cls)
            largest = std::max(largest, cls->GetStateId());
    }
    return largest;
}

// Unlike Class::SetPart, this can lower the id: at m_id 9 with a largest class id of 4, passing 0
// sets 4. A result of -1 from RuleId leaves it alone. The class is stored first so that its own id
// counts.
void Image::SetClass(std::int32_t kind, const std::shared_ptr<Class>& cls, std::int32_t id)
{
    int slot = ClassSlot(kind);
    if (slot >= 0)
        m_classes[slot] = cls;
    std::int32_t computed = RuleId(id, MaxClassId());
    if (computed >= 0)
        m_id = computed;
}

namespace {
// The entry of the state, else of the Print class, else of its Color part;
// a non-zero value found below is cached in the state.
Dimension LookUpDimension(Image& state, const char* key)
{
    Dimension value;
    if (state.TryGetDimension(key, value))
        return value;
    std::shared_ptr<Class> print = state.GetClass(Class::Print);
    if (!print)
        return Dimension();
    bool found = print->TryGetDimension(key, value);
    if (!found) {
        // The Color part is asked when the class has no entry; a zero entry in the class ends the
        // search.
        if (std::shared_ptr<Part> color = print->GetPart(Part::Color))
            found = color->TryGetDimension(key, value);
    }
    if (!found)
        return Dimension();
    // Once cached, the value hides later changes in the Print class. A zero is not cached, so a
    // real value set there afterwards can still be found.
    if (value.GetHorizontal().GetValue() != 0 || value.GetVertical().GetValue() != 0)
        state[key].SetDimension(value);
    return value;
}
} // namespace

Dimension Image::GetResolution() { return LookUpDimension(*this, "Resolution"); }
Dimension Image::GetSize() { return LookUpDimension(*this, "Size"); }
Quantity Image::GetWidth() { return GetSize().GetHorizontal(); }
Quantity Image::GetHeight() { return GetSize().GetVertical(); }

std::wstring Image::GetFilename()
{
    std::wstring name;
    if (TryGetFilename(*this, name))
        return name;
    std::shared_ptr<Class> print = GetClass(Class::Print);
    if (!print)
        return std::wstring();
    bool found = TryGetFilename(*print, name);
    if (!found) {
        if (std::shared_ptr<Part> color = print->GetPart(Part::Color))
            found = TryGetFilename(*color, name);
    }
    // An empty name is not cached, so one set later in the class or its part can still be found.
    if (found && !name.empty())
        SetFilename(*this, name);
    return found ? name : std::wstring();
}

// Paths -----------------------------------------------------------------------

// The program's one conversion between file names and wide paths: a name
// that is no UTF-8 keeps its bytes.
std::wstring WidenPath(const std::string& path)
{
    return SerializationHelper::WidePath(path);
}

std::string NarrowPath(const std::wstring& path)
{
    return SerializationHelper::NarrowPath(path);
}

} // namespace Image
} // namespace Velbrook
