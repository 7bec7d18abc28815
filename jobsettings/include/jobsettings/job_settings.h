#pragma once
// The print settings of one job: the printer model and platen they were made
// for, resolutions and dot sizes, passes, copies, placement, transparency,
// ICC handling, output profiles and curves, colour adjustments, the white
// underbase and highlight, the preview background, cropping and ink prices.
//
// A plain value record, saved and loaded through the settings mix-in (root
// element "ZentroConfig", class version 30). Every field is archived under
// its own name, in the order of the members below; loading reads every older
// class version and holds the values to their ranges (see the source).
//
// The record's archive code is compiled once in this library for every
// archive kind the program uses: serialize it with `ar & make_nvp(name, s)`
// like any other object.

#include <array>
#include <cstdint>
#include <string>

#include <boost/serialization/version.hpp>

#include "core/dimension.h"
#include "core/quantity.h"
#include "core/serialization.h"
#include "jobsettings/ink_usage.h"

namespace Velbrook {

class ZentroJobSettings : public SerializationHelper::Mixin<ZentroJobSettings> {
public:
    static constexpr unsigned int kClassVersion = 30;
    static constexpr const char* kRootName = "ZentroConfig";

    // Indexes of "UnderbaseColorAdjustment".
    enum Colors : int32_t { Reds = 0, Greens = 1, Blues = 2, Cyans = 3, Magentas = 4, Yellows = 5, Grays = 6 };
    static constexpr int kColorCount = 7;

    // "ImageBackground": how the transparency of an image is made (the
    // values of the viewer's alpha handling).
    enum ImageBackgroundCode : int32_t {
        kOpaque = 0,       // an opaque image
        kUseAlpha = 1,     // the image's own alpha channel
        kUserColor = 2,    // every pixel of the colour at "AlphaPoint", within the tolerance
        kBorderColor = 3,  // the region of that colour touching the point and the border
    };

    // "ICCHandling" codes.
    enum ICCHandlingCode : int32_t { kICCNone = 0, kICCFromImage = 1, kICCUserSpecified = 2 };

    ZentroJobSettings();
    ZentroJobSettings(const ZentroJobSettings& other);
    // Copies every field (the root name too); quantities and dimensions
    // through their own assignment, so their watchers hear only of changes.
    ZentroJobSettings& operator=(const ZentroJobSettings& other);
    ~ZentroJobSettings() override;

    // Equal when every field is: strings by content, numbers exactly
    // (doubles with ==, so NaN never equals), quantities and dimensions by
    // their own equality, the preview colour only when it is in force, ink
    // prices entry by entry. The two run-time flags are not compared.
    bool operator==(const ZentroJobSettings& other) const;
    bool operator!=(const ZentroJobSettings& other) const { return !(*this == other); }

    // Fields, in archive order; each member is named as its element.
    bool NeedsEditing = false;              // open in the design window instead of printing
    std::string BaseModel;                  // key of the printer model ("Z7400")
    Dimension PlatenOffset;                 // 0 x 0 inches
    Dimension PrinterResolution;            // native resolution of the model; 0 x 0
    Dimension PlatenSize;                   // 0 x 0 inches
    Dimension Resolution;                   // print resolution of the colour layer; 0 x 0
    uint32_t DotSize = 3;                   // never below 3 after loading
    bool BiDirectional = true;              // colour printed in both head directions
    int32_t HalftoneDepth = 1;              // bits per dot; a stored 1 loads as 2
    uint32_t NumberOfCopies = 1;
    uint32_t ColorPasses = 1;
    std::string MediaType;
    int32_t ImageBackground = kOpaque;      // ImageBackgroundCode
    Dimension AlphaPoint;                   // -1 x -1 pixels: none picked
    double AlphaTolerance = 0.0;
    Dimension Position;                     // of the image on the platen; 0 x 0
    Dimension OutputSize;                   // printed size of the image; 0 x 0
    int32_t Rotation = 0;                   // degrees
    int32_t PlatenRotation = 0;             // degrees
    int32_t ICCHandling = kICCFromImage;    // ICCHandlingCode
    std::string ICCProfilePath;             // the user-specified input profile
    int32_t ICCIntent = 3;                  // job-setting intent code (see JobSettingToIccIntent)
    std::string ColorICCProfile;
    std::string UnderbaseICCProfile;
    std::string ColorLinearization;
    std::string UnderbaseLinearization;
    double ColorBrightness = 1.0;           // 0.5 to 1.5
    double ColorContrast = 1.0;             // 0.5 to 1.5
    double ColorSaturation = 1.0;           // 0.0 to 2.0
    bool GenerateUnderbase = false;
    bool OnlyPrintUnderbase = false;
    bool PrintUnderbaseWithColor = false;
    bool ContentBasedUnderbase = true;
    bool GenerateHighlight = false;
    bool BiDirectionalUnderbase = true;
    Dimension UnderbaseResolution;          // 0 x 0
    uint32_t UnderbaseDotSize = 3;          // never below 3 after loading
    double UnderbaseBrightness = 1.0;       // 0.5 to 1.5
    double UnderbaseSaturation = 1.0;       // 0.5 to 1.5
    double UnderbaseUnderAlpha = 1.0;       // 0.0 to 2.0
    double UnderbaseUnderDark = 1.5;        // 0.5 to 2.0
    std::array<int32_t, kColorCount> UnderbaseColorAdjustment{{30, 15, 15, 10, 10, 30, 0}};   // -100 to 100
    int32_t UnderbaseAdjustmentForWhite = 100;   // 0 to 100
    Quantity UnderbaseChoke;                // 0 inches, up to 1/32 inch
    uint32_t UnderbasePasses = 1;
    int32_t HighlightAdjustmentForWhite = 100;   // 0 to 100
    bool PreviewBackgroundColorSet = false;
    std::array<uint8_t, 3> PreviewBackgroundColor{{255, 255, 255}};   // red, green, blue
    bool AutomaticallyCrop = true;
    InkUsage::Prices InkPrices;
    std::string ProgramVersion;             // as read; saving writes the running program's

    // Run-time flags, never archived: construction clears them, copies
    // copy them, loading leaves them as they are.
    bool m_bOutputTiffFiles = false;        // also save each layer's images as TIFF files
    bool m_bRunInkUsageTests = false;       // the job belongs to an ink-usage test series

    // Range limits applied by loading.
    static constexpr double kMinColorFactor = 0.5, kMaxColorFactor = 1.5;
    static constexpr double kMinSaturation = 0.0, kMaxSaturation = 2.0;
    static constexpr double kMinUnderbaseDark = 0.5, kMaxUnderbaseDark = 2.0;
    static constexpr double kMinUnderbaseAlpha = 0.0, kMaxUnderbaseAlpha = 2.0;
    static constexpr int32_t kMinColorAdjustment = -100, kMaxColorAdjustment = 100;
    static constexpr int32_t kMinWhiteAdjustment = 0, kMaxWhiteAdjustment = 100;
    static constexpr uint32_t kMinDotSize = 3;
    static constexpr double kMaxChokeInches = 1.0 / 32.0;

    // Holds every ranged field to its range (what loading does after
    // reading); a NaN takes the field's default.
    void HoldToRanges();

    // The most a settings file of a run request may hold: the largest job
    // settings the program writes take 127 KB (every path at its longest,
    // as in the largest design, DesignSettings::kMaxFileSize, which holds
    // them and more). Every text of the ink prices read is registered for
    // the life of the process.
    static constexpr std::uint64_t kMaxFileSize = 256u << 10;
    // Loads a settings file of any archive kind read once, within
    // kMaxFileSize (its size checked before anything is parsed, and the
    // bytes actually read), and only from a regular file. False when it does
    // not load; `beyondBound` (when given) tells whether the file was larger
    // than the bound.
    bool LoadWithin(const std::string& path, bool* beyondBound = nullptr);

    // The record as the whole text of an XML archive, under `elementName`;
    // empty when it cannot be written.
    std::string ToXmlText(const char* elementName = kRootName) const;
    // The form print files embed: the XML archive with the record named
    // "Settings", from the line end before its "<boost_serialization"
    // element to the end (the declaration and document type dropped).
    std::string ToEmbeddedXml(const char* elementName = "Settings") const;
    // Loads the record from XML text: a whole archive (`withHeader`), or
    // text that begins with the record's own element (the embedded form,
    // from "<Settings" on; what follows the element is not read). False,
    // and the record unchanged, when the text does not load.
    bool FromXmlText(const std::string& text, const char* elementName = "Settings", bool withHeader = false);

    template <class Archive> void serialize(Archive& ar, const unsigned int version);

private:
    void HoldColorFactors();
    void HoldUnderbaseValues();
    // An old single resolution (class versions below 8): passes and the
    // underbase resolution from the vertical colour resolution.
    void SetResolutionFromDpi();
};

// Conversions between the job-setting intent code ("ICCIntent") and the
// rendering intent of the colour conversion (Image::_ICCIntent: 0
// saturation, 1 perceptual, 2 absolute, 3 relative colorimetric). Pairs
// (intent, code): (0, 3), (1, 0), (2, 2), (3, 1); -1 for any other value.
int JobSettingToIccIntent(int code);
int IccIntentToJobSetting(int intent);

} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::ZentroJobSettings, 30)
