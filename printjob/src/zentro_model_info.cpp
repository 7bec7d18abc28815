// The printer model record.
#include "printjob/zentro_model_info.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include <boost/regex.hpp>

#include "jobsettings/job_settings.h"

namespace Velbrook {

namespace {

// Compiled name patterns by pattern text, made once per text and kept for
// the process. Null for a text that does not compile.
std::shared_ptr<const boost::regex> CompiledPattern(const std::string& pattern)
{
    static std::mutex lock;
    static std::unordered_map<std::string, std::shared_ptr<const boost::regex>> cache;
    // Held during compilation as well, so two threads asking for the same new pattern do not both
    // compile it.
    std::lock_guard<std::mutex> hold(lock);
    auto it = cache.find(pattern);
    if (it != cache.end())
        return it->second;
    std::shared_ptr<const boost::regex> compiled;
    try {
        compiled = std::make_shared<const boost::regex>(pattern, boost::regex::perl | boost::regex::icase);
    } catch (const std::exception&) {
    }
    // A failed compilation is stored too, as null, so a bad pattern costs only one attempt.
    // Entries are never removed, so the cache grows with each distinct pattern.
    cache.emplace(pattern, compiled);
    return compiled;
}

// Both axes must qualify. AddPlaten uses this to refuse a size given as a resolution, and
// AddResolution uses the test below for the opposite mistake.
bool IsLength(const Dimension& d) { return d.GetHorizontal().IsLength() && d.GetVertical().IsLength(); }

bool IsResolution(const Dimension& d)
{
    return d.GetHorizontal().IsResolution() && d.GetVertical().IsResolution();
}

} // namespace

ZentroModelInfo::ZentroModelInfo(const std::string& displayName, bool flag)
    : m_sDisplayName(displayName), m_bFlag(flag), m_fnColorBiDirectional(SimpleEnabler(false)),
      m_fnUnderbaseBiDirectional(SimpleEnabler(false))
{
}

ZentroModelInfo::ZentroModelInfo(const ZentroModelInfo& other) = default;
ZentroModelInfo::~ZentroModelInfo() = default;

// Members are copied one by one, while the copy constructor is defaulted. A new member has to be
// added here by hand, or assignment will leave the old value in place.
ZentroModelInfo& ZentroModelInfo::operator=(const ZentroModelInfo& other)
{
    if (this == &other)
        return *this;
    m_sDisplayName = other.m_sDisplayName;
    m_sTypeName = other.m_sTypeName;
    m_rsPrinterType = other.m_rsPrinterType;   // re-interned when the registries differ
    m_sModelKey = other.m_sModelKey;
    m_sNamePattern = other.m_sNamePattern;
    m_setHardwareNames = other.m_setHardwareNames;
    m_vPlatens = other.m_vPlatens;
    m_vColorResolutions = other.m_vColorResolutions;
    m_vWhiteResolutions = other.m_vWhiteResolutions;
    m_vColorDotSizes = other.m_vColorDotSizes;
    m_vUnderbaseDotSizes = other.m_vUnderbaseDotSizes;
    m_dColorDropVolume = other.m_dColorDropVolume;
    m_dWhiteDropVolume = other.m_dWhiteDropVolume;
    m_mapColorInkPerLevel = other.m_mapColorInkPerLevel;
    m_mapWhiteInkPerLevel = other.m_mapWhiteInkPerLevel;
    m_bFlag = other.m_bFlag;
    m_bCopiesEnabled = other.m_bCopiesEnabled;
    m_bColorBiDirectional = other.m_bColorBiDirectional;
    m_fnColorBiDirectional = other.m_fnColorBiDirectional;
    m_bUnderbaseBiDirectional = other.m_bUnderbaseBiDirectional;
    m_fnUnderbaseBiDirectional = other.m_fnUnderbaseBiDirectional;
    m_nHalftoneDepth = other.m_nHalftoneDepth;
    m_dimBaseResolution = other.m_dimBaseResolution;
    m_sInkType = other.m_sInkType;
    return *this;
}

// The name joins the hardware names in either case; `replace` only decides whether it also becomes
// the type name. Calls with "A", true and then "B", false leave the type name "A" and both
// hardware names.
void ZentroModelInfo::SetTypeName(const char* name, bool replace)
{
    if (!name)
        return;
    if (replace)
        m_sTypeName = name;
    m_setHardwareNames.insert(name);
}

bool ZentroModelInfo::MatchesNamePattern(const std::string& text) const
{
    const auto compiled = CompiledPattern(m_sNamePattern);
    if (!compiled)
        return false;
    try {
        // This searches for the pattern anywhere in the text and ignores case: the pattern `zen`
        // is found in `My Zentro`. A pattern that must cover the whole text needs its own anchors.
        return boost::regex_search(text, *compiled);
    } catch (const std::exception&) {
        return false;   // a search too complex for the matcher
    }
}

// Only the size is checked to be a length; the offset is stored as given. A refused platen leaves
// the list unchanged.
bool ZentroModelInfo::AddPlaten(const std::string& name, const Dimension& offset, const Dimension& size,
                                int32_t rotation, bool isDefault)
{
    if (!IsLength(size))
        return false;
    // At most one platen can be the default. A second one is refused altogether, not added as an
    // ordinary platen.
    if (isDefault && GetDefaultPlaten())
        return false;
    Platen platen;
    platen.Name = name;
    platen.Offset = offset;
    platen.Size = size;
    platen.Default = isDefault;
    platen.Rotation = rotation;
    m_vPlatens.push_back(std::move(platen));
    return true;
}

// The pointer leads into the platen list, so adding another platen may invalidate it. Null means
// that no default has been added.
const ZentroModelInfo::Platen* ZentroModelInfo::GetDefaultPlaten() const
{
    for (const auto& p : m_vPlatens)
        if (p.Default)
            return &p;
    return nullptr;
}

const ZentroModelInfo::Resolution* ZentroModelInfo::FindResolution(const std::vector<Resolution>& list,
                                                                    const Dimension& value, uint32_t passes)
{
    // Negative pass counts are ruled out before the cast; otherwise -1 would become 4294967295 and
    // could equal a large `passes`.
    for (const Resolution& r : list)
        if (r.Value == value && r.Passes >= 0 && static_cast<uint32_t>(r.Passes) == passes)
            return &r;
    return nullptr;
}

// Both axes must be resolutions. Unlike AddPlaten, this does not look for an earlier default, so a
// list may hold several entries marked as default.
bool ZentroModelInfo::AddResolution(const std::string& name, const Dimension& resolution, int32_t passes,
                                    bool white, bool isDefault)
{
    if (!IsResolution(resolution))
        return false;
    Resolution r;
    r.Default = isDefault ? 1 : 0;
    r.Name = name;
    r.Value = resolution;
    r.Passes = passes;
    (white ? m_vWhiteResolutions : m_vColorResolutions).push_back(std::move(r));
    return true;
}

namespace {
bool AddDotSize(std::vector<ZentroModelInfo::DotSize>& list, const std::string& name, int32_t code,
                const std::vector<int32_t>& multipliers, bool isDefault)
{
    // Codes 1 to 99 are accepted, so 0 and 100 are refused and the list stays as it was. Duplicate
    // codes are not checked.
    if (code < 1 || code > 99)
        return false;
    ZentroModelInfo::DotSize d;
    d.Default = isDefault ? 1 : 0;
    d.Name = name;
    d.Code = code;
    d.Multipliers = multipliers;
    list.push_back(std::move(d));
    return true;
}
} // namespace

bool ZentroModelInfo::AddColorDotSize(const std::string& name, int32_t code, const std::vector<int32_t>& multipliers,
                                      bool isDefault)
{
    return AddDotSize(m_vColorDotSizes, name, code, multipliers, isDefault);
}

bool ZentroModelInfo::AddUnderbaseDotSize(const std::string& name, int32_t code,
                                          const std::vector<int32_t>& multipliers, bool isDefault)
{
    return AddDotSize(m_vUnderbaseDotSizes, name, code, multipliers, isDefault);
}

// Keeps one ink value per halftone level. The depth is the one in force at the time of the call,
// so SetHalftoneDepth belongs before the ink rows are added: a later change does not resize stored
// rows.
void ZentroModelInfo::Store(InkTable& table, const std::string& quality, const std::string& dotSize,
                            std::vector<double> values, int32_t depth)
{
    const std::size_t levels = std::size_t(1) << depth;
    // A short row is filled up with its first value, not its last: at depth 2, which has 4 levels,
    // {0.5, 0.8} becomes {0.5, 0.8, 0.5, 0.5}. Longer rows are not cut, and an empty one is stored
    // empty.
    if (!values.empty() && values.size() < levels)
        values.resize(levels, values.front());
    // A second row for the same quality and dot size replaces the first.
    table[InkKey(RegisteredStringA(quality), RegisteredStringA(dotSize))] = std::move(values);
}

std::vector<double> ZentroModelInfo::LookUp(const InkTable& table, const std::string& quality,
                                            const std::string& dotSize, int32_t depth)
{
    const RegisteredStringA q(quality), d(dotSize), any("");
    // The exact pair is tried first, then the quality with `any`, then `any` with the dot size. A
    // row for the quality therefore wins over a row for the dot size when both exist.
    auto it = table.find(InkKey(q, d));
    if (it == table.end())
        it = table.find(InkKey(q, any));
    if (it == table.end())
        it = table.find(InkKey(any, d));
    if (it != table.end())
        return it->second;
    // Without a matching row each level counts as 1.0, with the length taken from the current
    // depth: 4 values at depth 2.
    return std::vector<double>(std::size_t(1) << depth, 1.0);
}

void ZentroModelInfo::AddWhiteInkPerLevel(const std::string& quality, const std::string& dotSize,
                                          std::vector<double> values)
{
    Store(m_mapWhiteInkPerLevel, quality, dotSize, std::move(values), m_nHalftoneDepth);
}

void ZentroModelInfo::AddColorInkPerLevel(const std::string& quality, const std::string& dotSize,
                                          std::vector<double> values)
{
    Store(m_mapColorInkPerLevel, quality, dotSize, std::move(values), m_nHalftoneDepth);
}

std::vector<double> ZentroModelInfo::GetColorInkPerLevel(const std::string& quality, const std::string& dotSize) const
{
    return LookUp(m_mapColorInkPerLevel, quality, dotSize, m_nHalftoneDepth);
}

std::vector<double> ZentroModelInfo::GetWhiteInkPerLevel(const std::string& quality, const std::string& dotSize) const
{
    return LookUp(m_mapWhiteInkPerLevel, quality, dotSize, m_nHalftoneDepth);
}

void ZentroModelInfo::SetColorBiDirectionalEnabler(Enabler enabler)
{
    // Setting the function also raises the flag; the query below needs both before it asks the
    // function.
    m_fnColorBiDirectional = std::move(enabler);
    m_bColorBiDirectional = true;
}

void ZentroModelInfo::SetUnderbaseBiDirectionalEnabler(Enabler enabler)
{
    m_fnUnderbaseBiDirectional = std::move(enabler);
    m_bUnderbaseBiDirectional = true;
}

void ZentroModelInfo::SetBiDirectional(bool value)
{
    // Passing false still raises both flags, but the installed functions answer false, so the
    // queries do too.
    SetColorBiDirectionalEnabler(SimpleEnabler(value));
    SetUnderbaseBiDirectionalEnabler(SimpleEnabler(value));
}

bool ZentroModelInfo::ColorBiDirectionalEnabled(const ZentroJobSettings& settings) const
{
    // The function is tested before it is called because an empty one may have been set, and
    // calling that would throw.
    return m_bColorBiDirectional && m_fnColorBiDirectional && m_fnColorBiDirectional(settings);
}

bool ZentroModelInfo::UnderbaseBiDirectionalEnabled(const ZentroJobSettings& settings) const
{
    return m_bUnderbaseBiDirectional && m_fnUnderbaseBiDirectional && m_fnUnderbaseBiDirectional(settings);
}

ZentroModelInfo::Enabler ZentroModelInfo::SimpleEnabler(bool value)
{
    // The value is captured by copy, so the returned function remains valid after this call ends.
    return [value](const ZentroJobSettings&) { return value; };
}

ZentroModelInfo::Enabler ZentroModelInfo::PelltreeBiDirectionalEnabler(bool underbase)
{
    // Answers per job: true only when the dot size of the chosen layer is 37. With `underbase`
    // true, a job with UnderbaseDotSize 37 qualifies whatever its DotSize is.
    return [underbase](const ZentroJobSettings& s) { return (underbase ? s.UnderbaseDotSize : s.DotSize) == 37; };
}

bool ZentroModelInfo::SetHalftoneDepth(int32_t bits)
{
    // The accepted range gives 2 to 128 levels. It also keeps the shifts in Store and LookUp
    // within bounds; a refused value leaves the depth unchanged.
    if (bits < 1 || bits > 7)
        return false;
    m_nHalftoneDepth = bits;
    return true;
}

} // namespace Velbrook
