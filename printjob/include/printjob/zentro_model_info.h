#pragma once
// One supported printer model: its names and keys, the back-end type that
// drives it, its platens, the quality choices and dot sizes of the colour
// and white (underbase) layers, the bidirectional enablers, the halftone
// depth, the ink amounts per halftone level and per drop, and its ink type.
//
// The built-in table is filled by CreateModels (printers/model_table.h).
// Threads: a record is built on one thread and read afterwards; records are
// copied by value. MatchesNamePattern may be called from any thread (its
// compiled-pattern cache is locked). Errors: the Add/Set calls answer false
// and change nothing when they refuse a value.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/dimension.h"
#include "core/registered_string.h"

namespace Velbrook {

class ZentroJobSettings;

class ZentroModelInfo {
public:
    // A platen: where its print area begins within the printer's print area
    // (Offset) and its size, both lengths on each axis.
    struct Platen {
        std::string Name;
        Dimension Offset;
        Dimension Size;
        bool Default = false;
        int32_t Rotation = 0;   // degrees
    };
    // One quality choice of a layer; the pair Resolution and Passes
    // identifies it when settings are read back.
    struct Resolution {
        int32_t Default = 0;
        std::string Name;       // "Draft", "Speed", "Fine", "Super Fine"
        Dimension Value;        // a count per length on each axis
        int32_t Passes = 1;
    };
    // One dot size of a layer: Code is the value the job settings store;
    // Multipliers holds, per halftone level 0 to 3, the drops a dot counts for.
    struct DotSize {
        int32_t Default = 0;
        std::string Name;
        int32_t Code = 0;       // 1 to 99
        std::vector<int32_t> Multipliers;
    };
    // Whether bidirectional printing is allowed for a layer with the settings.
    using Enabler = std::function<bool(const ZentroJobSettings&)>;
    // Ink factors per halftone level, keyed by (quality name, dot size name);
    // the empty name stands for any.
    using InkKey = std::pair<RegisteredStringA, RegisteredStringA>;
    using InkTable = std::map<InkKey, std::vector<double>>;

    explicit ZentroModelInfo(const std::string& displayName = std::string(), bool flag = false);
    ZentroModelInfo(const ZentroModelInfo& other);
    ZentroModelInfo& operator=(const ZentroModelInfo& other);
    ~ZentroModelInfo();

    // Names and keys.
    const std::string& GetDisplayName() const { return m_sDisplayName; }
    const std::string& GetTypeName() const { return m_sTypeName; }
    // With `replace` the type name becomes `name`; in any case the name is
    // added to the hardware names. A null name does nothing.
    void SetTypeName(const char* name, bool replace);
    const std::set<std::string>& GetHardwareNames() const { return m_setHardwareNames; }
    void AddHardwareName(const std::string& name) { m_setHardwareNames.insert(name); }
    // "Zentro" (swath back-end) or "KVX" (converter back-end).
    const RegisteredStringA& GetPrinterType() const { return m_rsPrinterType; }
    void SetPrinterType(const char* type) { m_rsPrinterType = type; }
    // Selects printer data and print modes ("KT40", "KT20", "Z7400").
    const std::string& GetModelKey() const { return m_sModelKey; }
    void SetModelKey(const std::string& key) { m_sModelKey = key; }
    const std::string& GetNamePattern() const { return m_sNamePattern; }
    void SetNamePattern(const std::string& pattern) { m_sNamePattern = pattern; }
    // Whether the name pattern occurs anywhere in `text`, ignoring case
    // (Perl syntax). An empty pattern matches every text; a pattern that
    // does not compile matches none.
    bool MatchesNamePattern(const std::string& text) const;

    // Platens, qualities and dot sizes.
    const std::vector<Platen>& GetPlatens() const { return m_vPlatens; }
    // Refused when either axis of the size is not a length, or when the
    // platen is a default and the model already has one.
    bool AddPlaten(const std::string& name, const Dimension& offset, const Dimension& size, int32_t rotation,
                   bool isDefault);
    // The default platen; null when the model has none.
    const Platen* GetDefaultPlaten() const;
    const std::vector<Resolution>& GetColorResolutions() const { return m_vColorResolutions; }
    const std::vector<Resolution>& GetWhiteResolutions() const { return m_vWhiteResolutions; }
    // Refused when either axis is not a count per length; appended to the
    // white list when `white` is set, else to the colour list.
    bool AddResolution(const std::string& name, const Dimension& resolution, int32_t passes, bool white,
                       bool isDefault);
    // The first quality of `list` whose resolution equals `value` on both
    // axes and whose pass count is `passes`; null when none does. The one
    // exact match of the print settings panel and the print road.
    static const Resolution* FindResolution(const std::vector<Resolution>& list, const Dimension& value,
                                            uint32_t passes);
    const std::vector<DotSize>& GetColorDotSizes() const { return m_vColorDotSizes; }
    const std::vector<DotSize>& GetUnderbaseDotSizes() const { return m_vUnderbaseDotSizes; }
    // Refused when the code is below 1 or above 99.
    bool AddColorDotSize(const std::string& name, int32_t code, const std::vector<int32_t>& multipliers,
                         bool isDefault);
    bool AddUnderbaseDotSize(const std::string& name, int32_t code, const std::vector<int32_t>& multipliers,
                             bool isDefault);

    // Ink.
    double GetColorDropVolume() const { return m_dColorDropVolume; }     // millilitres per drop
    double GetWhiteDropVolume() const { return m_dWhiteDropVolume; }
    void SetDropVolumes(double color, double white)
    {
        m_dColorDropVolume = color;
        m_dWhiteDropVolume = white;
    }
    // Stores the values under the key, padded to 2^depth values with copies
    // of the first.
    void AddWhiteInkPerLevel(const std::string& quality, const std::string& dotSize, std::vector<double> values);
    void AddColorInkPerLevel(const std::string& quality, const std::string& dotSize, std::vector<double> values);
    // The entry (Q, D), else (Q, any), else (any, D), else 2^depth values of 1.0.
    std::vector<double> GetColorInkPerLevel(const std::string& quality, const std::string& dotSize) const;
    std::vector<double> GetWhiteInkPerLevel(const std::string& quality, const std::string& dotSize) const;
    const std::string& GetInkType() const { return m_sInkType; }
    void SetInkType(const std::string& type) { m_sInkType = type; }

    // Features.
    bool GetFlag() const { return m_bFlag; }
    bool CopiesEnabled() const { return m_bCopiesEnabled; }
    void SetCopiesEnabled(bool enabled) { m_bCopiesEnabled = enabled; }
    // Whether bidirectional printing is offered at all for the layer (also
    // the default of the job settings' bidirectional fields).
    bool IsColorBiDirectional() const { return m_bColorBiDirectional; }
    bool IsUnderbaseBiDirectional() const { return m_bUnderbaseBiDirectional; }
    // Store the predicate and offer the layer's bidirectional printing.
    void SetColorBiDirectionalEnabler(Enabler enabler);
    void SetUnderbaseBiDirectionalEnabler(Enabler enabler);
    // Both predicates answer `value`; both layers offered.
    void SetBiDirectional(bool value);
    // False when the layer is not offered, else its predicate's answer.
    bool ColorBiDirectionalEnabled(const ZentroJobSettings& settings) const;
    bool UnderbaseBiDirectionalEnabled(const ZentroJobSettings& settings) const;
    // The predicate that answers one value whatever the settings.
    static Enabler SimpleEnabler(bool value);
    // The converter model's predicate: whether the layer's dot size (the
    // colour "DotSize", or with `underbase` the "UnderbaseDotSize") is 37.
    static Enabler PelltreeBiDirectionalEnabler(bool underbase);

    int32_t GetHalftoneDepth() const { return m_nHalftoneDepth; }
    // Accepted for 1 to 7 bits only.
    bool SetHalftoneDepth(int32_t bits);
    const Dimension& GetBaseResolution() const { return m_dimBaseResolution; }
    void SetBaseResolution(const Dimension& resolution) { m_dimBaseResolution = resolution; }

private:
    static std::vector<double> LookUp(const InkTable& table, const std::string& quality,
                                      const std::string& dotSize, int32_t depth);
    static void Store(InkTable& table, const std::string& quality, const std::string& dotSize,
                      std::vector<double> values, int32_t depth);

    std::string m_sDisplayName;
    std::string m_sTypeName;
    RegisteredStringA m_rsPrinterType;
    std::string m_sModelKey;
    std::string m_sNamePattern;
    std::set<std::string> m_setHardwareNames;
    std::vector<Platen> m_vPlatens;
    std::vector<Resolution> m_vColorResolutions;
    std::vector<Resolution> m_vWhiteResolutions;
    std::vector<DotSize> m_vColorDotSizes;
    std::vector<DotSize> m_vUnderbaseDotSizes;
    double m_dColorDropVolume = 1e-9;
    double m_dWhiteDropVolume = 1e-9;
    InkTable m_mapColorInkPerLevel;
    InkTable m_mapWhiteInkPerLevel;
    bool m_bFlag = false;
    bool m_bCopiesEnabled = true;
    bool m_bColorBiDirectional = false;
    Enabler m_fnColorBiDirectional;
    bool m_bUnderbaseBiDirectional = false;
    Enabler m_fnUnderbaseBiDirectional;
    int32_t m_nHalftoneDepth = 1;
    Dimension m_dimBaseResolution;
    std::string m_sInkType;
};

} // namespace Velbrook
