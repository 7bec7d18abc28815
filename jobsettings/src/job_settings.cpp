/*
 * Keeps the print settings of a job, holds their values to the allowed ranges, and reads and
 * writes them in the file versions used so far. serialize is the centre: Load, LoadWithin and the
 * XML text functions run through it, and it converts old elements, clamps values as they arrive
 * and derives missing ones from fields read earlier. Its element order is therefore both the file
 * format and a dependency between steps. The range functions can also be applied to a record that
 * was changed in memory.
 */
#include "jobsettings/job_settings.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include "core/archive_limits.h"
#include "core/archives.h"
#include "core/bounded_file.h"
#include "core/serialization_impl.h"
#include "core/serialization_types.h"
#include "jobsettings/program_version.h"

namespace Velbrook {

namespace {

using QUnit = Quantity::QUnit;
const QUnit kInches(Quantity::Inch);
const QUnit kPixels(Quantity::Pixels);

// Both comparisons are false for a NaN, which would pass through unchanged; real values therefore
// go through HoldReal.
template <class T>
void Hold(T& value, T low, T high)
{
    if (value < low)
        value = low;
    else if (value > high)
        value = high;
}

// A NaN takes the default; other values are held to [low, high].
void HoldReal(double& value, double low, double high, double fallback)
{
    if (std::isnan(value))
        value = fallback;
    else
        Hold(value, low, high);
}

// Rotations of old files were stored as doubles: half away from zero, and
// numbers beyond the integer range (or NaN) cannot be a rotation.
int32_t RoundRotation(double x)
{
    if (std::isnan(x))
        return 0;
    // 89.5 becomes trunc(90.0) = 90, and -89.5 becomes trunc(-90.0) = -90.
    const double r = x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    // Compared as doubles before the cast, because converting a double outside the integer range
    // is undefined behaviour.
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// Gives the archive a built-in array that refers to the std::array's own storage, so loading
// writes straight into the member without a copy.
template <class T, std::size_t N>
T (&AsArray(std::array<T, N>& a))[N]
{
    return *reinterpret_cast<T(*)[N]>(a.data());
}

} // namespace

ZentroJobSettings::ZentroJobSettings()
    : SerializationHelper::Mixin<ZentroJobSettings>(kRootName),
      PlatenOffset(0.0, 0.0, kInches),
      PlatenSize(0.0, 0.0, kInches),
      AlphaPoint(-1.0, -1.0, kPixels),
      UnderbaseChoke(0.0, kInches)
{
}

ZentroJobSettings::ZentroJobSettings(const ZentroJobSettings& other) = default;
ZentroJobSettings& ZentroJobSettings::operator=(const ZentroJobSettings& other) = default;
ZentroJobSettings::~ZentroJobSettings() = default;

// ProgramVersion is not compared, so records that differ only in the program that wrote them are
// equal. A new field has to be added here as well as in serialize, or changes to it go unnoticed.
bool ZentroJobSettings::operator==(const ZentroJobSettings& o) const
{
    if (NeedsEditing != o.NeedsEditing || BaseModel != o.BaseModel ||
        PrinterResolution != o.PrinterResolution || PlatenOffset != o.PlatenOffset ||
        PlatenSize != o.PlatenSize || Resolution != o.Resolution || DotSize != o.DotSize ||
        BiDirectional != o.BiDirectional || HalftoneDepth != o.HalftoneDepth ||
        NumberOfCopies != o.NumberOfCopies || ColorPasses != o.ColorPasses ||
        MediaType != o.MediaType || ImageBackground != o.ImageBackground ||
        AlphaPoint != o.AlphaPoint || !(AlphaTolerance == o.AlphaTolerance) ||
        Position != o.Position || OutputSize != o.OutputSize || Rotation != o.Rotation ||
        PlatenRotation != o.PlatenRotation || ICCHandling != o.ICCHandling ||
        ICCProfilePath != o.ICCProfilePath || ICCIntent != o.ICCIntent ||
        ColorICCProfile != o.ColorICCProfile || ColorLinearization != o.ColorLinearization ||
        UnderbaseICCProfile != o.UnderbaseICCProfile ||
        UnderbaseLinearization != o.UnderbaseLinearization)
        return false;
    if (!(ColorBrightness == o.ColorBrightness) || !(ColorContrast == o.ColorContrast) ||
        !(ColorSaturation == o.ColorSaturation) || GenerateUnderbase != o.GenerateUnderbase ||
        OnlyPrintUnderbase != o.OnlyPrintUnderbase ||
        PrintUnderbaseWithColor != o.PrintUnderbaseWithColor ||
        ContentBasedUnderbase != o.ContentBasedUnderbase ||
        GenerateHighlight != o.GenerateHighlight ||
        BiDirectionalUnderbase != o.BiDirectionalUnderbase ||
        UnderbaseResolution != o.UnderbaseResolution || UnderbaseDotSize != o.UnderbaseDotSize ||
        !(UnderbaseBrightness == o.UnderbaseBrightness) ||
        !(UnderbaseSaturation == o.UnderbaseSaturation) ||
        !(UnderbaseUnderDark == o.UnderbaseUnderDark) ||
        !(UnderbaseUnderAlpha == o.UnderbaseUnderAlpha) ||
        UnderbaseColorAdjustment != o.UnderbaseColorAdjustment ||
        UnderbaseAdjustmentForWhite != o.UnderbaseAdjustmentForWhite ||
        UnderbaseChoke != o.UnderbaseChoke || UnderbasePasses != o.UnderbasePasses ||
        HighlightAdjustmentForWhite != o.HighlightAdjustmentForWhite ||
        PreviewBackgroundColorSet != o.PreviewBackgroundColorSet)
        return false;
    // The flags are already known to be equal here. A colour stored while the flag is off has no
    // effect on equality.
    if (PreviewBackgroundColorSet && PreviewBackgroundColor != o.PreviewBackgroundColor)
        return false;
    return AutomaticallyCrop == o.AutomaticallyCrop && InkPrices == o.InkPrices;
}

// Used by serialize right after the three factors are read, and by HoldToRanges. A NaN becomes
// 1.0.
void ZentroJobSettings::HoldColorFactors()
{
    HoldReal(ColorBrightness, kMinColorFactor, kMaxColorFactor, 1.0);
    HoldReal(ColorContrast, kMinColorFactor, kMaxColorFactor, 1.0);
    HoldReal(ColorSaturation, kMinSaturation, kMaxSaturation, 1.0);
}

// Reaches the choke and the adjustments too, so serialize may call it only after those have been
// read or converted. A NaN in UnderbaseUnderDark becomes 1.5, where the other factors take 1.0.
void ZentroJobSettings::HoldUnderbaseValues()
{
    HoldReal(UnderbaseBrightness, kMinColorFactor, kMaxColorFactor, 1.0);
    HoldReal(UnderbaseSaturation, kMinColorFactor, kMaxColorFactor, 1.0);
    HoldReal(UnderbaseUnderDark, kMinUnderbaseDark, kMaxUnderbaseDark, 1.5);
    HoldReal(UnderbaseUnderAlpha, kMinUnderbaseAlpha, kMaxUnderbaseAlpha, 1.0);
    for (int32_t& a : UnderbaseColorAdjustment)
        Hold(a, kMinColorAdjustment, kMaxColorAdjustment);
    Hold(UnderbaseAdjustmentForWhite, kMinWhiteAdjustment, kMaxWhiteAdjustment);
    // The choke is a length; anything else (or NaN) is no choke.
    const bool length = UnderbaseChoke.IsLength();
    // The conversion is asked for only when the quantity is a length. A choke within range is left
    // untouched and keeps its own unit; only a replaced one is rewritten in inches.
    const double inches = length ? UnderbaseChoke.ValueIn(kInches) : 0.0;
    if (!length || std::isnan(inches) || inches < 0)
        UnderbaseChoke = Quantity(0.0, kInches);
    else if (inches > kMaxChokeInches)
        UnderbaseChoke = Quantity(kMaxChokeInches, kInches);
}

// Applies the limits used while loading to a record already in memory. It leaves HalftoneDepth
// alone; raising 1 to 2 happens only on load.
void ZentroJobSettings::HoldToRanges()
{
    if (DotSize < kMinDotSize)
        DotSize = kMinDotSize;
    if (UnderbaseDotSize < kMinDotSize)
        UnderbaseDotSize = kMinDotSize;
    HoldColorFactors();
    HoldUnderbaseValues();
    Hold(HighlightAdjustmentForWhite, kMinWhiteAdjustment, kMaxWhiteAdjustment);
}

// Fills in the passes and underbase resolution for files before version 8, from the vertical
// resolution alone. Fractions are cut off, so 600.4 dpi counts as 600 and gives 2 colour passes, a
// 1200 x 1200 underbase and 4 underbase passes. Values other than 300, 600 and 1200 change
// nothing.
void ZentroJobSettings::SetResolutionFromDpi()
{
    const double dpi = Resolution.GetVertical().ValueIn(QUnit::DotsPerInch);
    // Written as a negated range so that a NaN returns as well; it also keeps the cast below
    // within the integer range.
    if (!(dpi > -2147483648.0 && dpi < 2147483648.0))
        return;
    switch (static_cast<int32_t>(dpi)) {
    case 300:
        ColorPasses = 1;
        UnderbaseResolution.Set(1200.0, 600.0, QUnit::DotsPerInch);
        UnderbasePasses = 2;
        break;
    case 600:
        ColorPasses = 2;
        UnderbaseResolution.Set(1200.0, 1200.0, QUnit::DotsPerInch);
        UnderbasePasses = 4;
        break;
    case 1200:
        ColorPasses = 4;
        UnderbaseResolution.Set(600.0, 600.0, QUnit::DotsPerInch);
        UnderbasePasses = 8;
        break;
    default:
        break;
    }
}

// One function serves both directions, so a line moved or renamed here changes the file format.
// When an old file lacks an element and no conversion fills the field, the field keeps the value
// it had before the load. New elements need a version test and a higher class version, or existing
// files stop loading.
template <class Archive>
void ZentroJobSettings::serialize(Archive& ar, const unsigned int version)
{
    SerializationHelper::RefuseNewerVersion<Archive>(version, kClassVersion);
    using boost::serialization::make_nvp;
    constexpr bool loading = Archive::is_loading::value;
    // Saving always writes the current version's elements.
    const unsigned int v = loading ? version : kClassVersion;

    if (v >= 4)
        ar& make_nvp("NeedsEditing", NeedsEditing);
    if (v >= 23)
        ar& make_nvp("BaseModel", BaseModel);
    if (v >= 9)
        ar& make_nvp("PlatenOffset", PlatenOffset);
    if (v >= 11)
        ar& make_nvp("PrinterResolution", PrinterResolution);
    // Versions 0 and 1 spell this element with a double t.
    ar& make_nvp(v <= 1 ? "PlattenSize" : "PlatenSize", PlatenSize);
    ar& make_nvp("Resolution", Resolution);
    ar& make_nvp("DotSize", DotSize);
    // Held at once because files before version 8 copy this value into UnderbaseDotSize further
    // down.
    if (loading && DotSize < kMinDotSize)
        DotSize = kMinDotSize;
    // Only version 12, the first with a separate underbase direction, used the longer name.
    ar& make_nvp(v == 12 ? "BiDirectionalColor" : "BiDirectional", BiDirectional);
    if (v >= 3) {
        ar& make_nvp("HalftoneDepth", HalftoneDepth);
        // A stored depth of 1 is read as 2; other depths are taken as they are.
        if (loading && HalftoneDepth == 1)
            HalftoneDepth = 2;
    }
    if (v >= 1)
        ar& make_nvp("NumberOfCopies", NumberOfCopies);
    ar& make_nvp("ColorPasses", ColorPasses);
    ar& make_nvp("MediaType", MediaType);
    ar& make_nvp("ImageBackground", ImageBackground);
    ar& make_nvp("AlphaPoint", AlphaPoint);
    if (v >= 6)
        ar& make_nvp("AlphaTolerance", AlphaTolerance);
    ar& make_nvp("Position", Position);
    ar& make_nvp("OutputSize", OutputSize);
    // Before version 30 the rotation was a real number and there was no platen rotation, so
    // PlatenRotation keeps its earlier value for such files.
    if (v >= 30) {
        ar& make_nvp("Rotation", Rotation);
        ar& make_nvp("PlatenRotation", PlatenRotation);
    } else {
        double rotation = 0.0;
        ar& make_nvp("Rotation", rotation);
        Rotation = RoundRotation(rotation);
    }
    ar& make_nvp("ICCHandling", ICCHandling);
    ar& make_nvp("ICCProfilePath", ICCProfilePath);
    ar& make_nvp("ICCIntent", ICCIntent);
    if (v >= 24) {
        ar& make_nvp("ColorICCProfile", ColorICCProfile);
        ar& make_nvp("UnderbaseICCProfile", UnderbaseICCProfile);
        ar& make_nvp("ColorLinearization", ColorLinearization);
        ar& make_nvp("UnderbaseLinearization", UnderbaseLinearization);
    } else {
        // These old flags have no field any more, but their elements must still be consumed to
        // reach the next one. Versions 17 to 19 hold the first, versions 20 to 23 hold both.
        bool dropped = false;
        if (v >= 17)
            ar& make_nvp("UseLegacyICCProfile", dropped);
        if (v >= 20)
            ar& make_nvp("DontUseICCProfiles", dropped);
    }
    ar& make_nvp("ColorBrightness", ColorBrightness);
    ar& make_nvp("ColorContrast", ColorContrast);
    ar& make_nvp("ColorSaturation", ColorSaturation);
    if (loading)
        HoldColorFactors();
    ar& make_nvp("GenerateUnderbase", GenerateUnderbase);
    if (v >= 14)
        ar& make_nvp("OnlyPrintUnderbase", OnlyPrintUnderbase);
    if (v >= 29)
        ar& make_nvp("PrintUnderbaseWithColor", PrintUnderbaseWithColor);
    ar& make_nvp("ContentBasedUnderbase", ContentBasedUnderbase);
    if (v >= 25)
        ar& make_nvp("GenerateHighlight", GenerateHighlight);
    // Before version 12 one direction setting served both layers, so the underbase takes the value
    // read above.
    if (v >= 12)
        ar& make_nvp("BiDirectionalUnderbase", BiDirectionalUnderbase);
    else
        BiDirectionalUnderbase = BiDirectional;
    if (v >= 7)
        ar& make_nvp("UnderbaseResolution", UnderbaseResolution);
    // Files before version 8 have no underbase dot size and use the colour layer's, which has
    // already been held to the minimum.
    if (v >= 8) {
        ar& make_nvp("UnderbaseDotSize", UnderbaseDotSize);
        if (loading && UnderbaseDotSize < kMinDotSize)
            UnderbaseDotSize = kMinDotSize;
    } else {
        UnderbaseDotSize = DotSize;
    }
    ar& make_nvp("UnderbaseBrightness", UnderbaseBrightness);
    ar& make_nvp("UnderbaseSaturation", UnderbaseSaturation);
    if (v >= 8) {
        ar& make_nvp("UnderbaseUnderAlpha", UnderbaseUnderAlpha);
        ar& make_nvp("UnderbaseUnderDark", UnderbaseUnderDark);
    }
    // Versions 10 to 14 store only the colour adjustments, version 15 adds the white one as the
    // last array element, and from version 16 it is an element of its own.
    if (v == 15) {
        // Seven adjustments and the white adjustment in one array.
        int32_t all[kColorCount + 1];
        for (int i = 0; i < kColorCount; ++i)
            all[i] = UnderbaseColorAdjustment[i];
        all[kColorCount] = UnderbaseAdjustmentForWhite;
        ar& make_nvp("UnderbaseColorAdjustment", all);
        for (int i = 0; i < kColorCount; ++i)
            UnderbaseColorAdjustment[i] = all[i];
        UnderbaseAdjustmentForWhite = all[kColorCount];
    } else if (v >= 10) {
        ar& make_nvp("UnderbaseColorAdjustment", AsArray(UnderbaseColorAdjustment));
    }
    if (v >= 16)
        ar& make_nvp("UnderbaseAdjustmentForWhite", UnderbaseAdjustmentForWhite);
    if (v >= 19) {
        ar& make_nvp("UnderbaseChoke", UnderbaseChoke);
    } else {
        // A count of steps: 1/640 inch each before version 18, 1/160 inch
        // in version 18.
        int32_t steps = 0;
        ar& make_nvp("UnderbaseChoke", steps);
        // 8 steps make 8 / 32 / 20 = 0.0125 inch before version 18, and 8 / 32 / 5 = 0.05 inch in
        // version 18.
        UnderbaseChoke = Quantity(steps * (1.0 / 32.0) / (v < 18 ? 20.0 : 5.0), kInches);
    }
    // Waits until the choke is in inches in both branches, since the call holds the choke as well.
    // It also covers fields that the file did not contain.
    if (loading)
        HoldUnderbaseValues();
    ar& make_nvp("UnderbasePasses", UnderbasePasses);
    if (v >= 28) {
        ar& make_nvp("HighlightAdjustmentForWhite", HighlightAdjustmentForWhite);
        if (loading)
            Hold(HighlightAdjustmentForWhite, kMinWhiteAdjustment, kMaxWhiteAdjustment);
    }
    if (v >= 5) {
        ar& make_nvp("PreviewBackgroundColorSet", PreviewBackgroundColorSet);
        // Stored even when the flag is off, so the number of elements does not depend on the
        // flag's value.
        ar& make_nvp("PreviewBackgroundColor", AsArray(PreviewBackgroundColor));
    }
    if (v >= 22)
        ar& make_nvp("AutomaticallyCrop", AutomaticallyCrop);
    if (v >= 26)
        ar& make_nvp("InkPrices", InkPrices);
    if (v >= 27) {
        // Loading keeps the version of the program that wrote the file. Saving writes from a local
        // string, so the record itself is not changed by being saved.
        if constexpr (loading) {
            ar& make_nvp("ProgramVersion", ProgramVersion);
        } else {
            // The running program's version; a process that never set one
            // keeps the record's own.
            std::string running = GetProgramVersion();
            if (running.empty())
                running = ProgramVersion;
            ar& make_nvp("ProgramVersion", running);
        }
    }
    // Has to come last: it needs Resolution and replaces ColorPasses, UnderbaseResolution and
    // UnderbasePasses that were read above. In a version 7 file the stored underbase resolution
    // thus gives way when the dpi is 300, 600 or 1200.
    if (loading && v < 8)
        SetResolutionFromDpi();
}

// Returns an empty string for a missing element name and when writing throws a standard exception,
// so callers test for empty instead of catching.
std::string ZentroJobSettings::ToXmlText(const char* elementName) const
{
    if (!elementName || !*elementName)
        return std::string();
    try {
        std::ostringstream out;
        {
            // The inner block ends the archive's life before the text is taken, because a Boost
            // XML archive writes its closing tag in its destructor.
            SerializationHelper::XmlOArchive oa(out);
            oa << boost::serialization::make_nvp(elementName, *this);
        }
        return out.str();
    } catch (const std::exception&) {
        return std::string();
    }
}

// Drops the XML declaration and document type, which may not appear inside another XML document,
// and keeps the text from the root element on.
std::string ZentroJobSettings::ToEmbeddedXml(const char* elementName) const
{
    const std::string text = ToXmlText(elementName);
    const std::size_t archive = text.find("<boost_serialization");
    if (archive == std::string::npos)
        return std::string();
    // The cut is made at the line break before the root element, so the result begins with that
    // line break; without one it begins at the element itself.
    const std::size_t lineEnd = text.rfind('\n', archive);
    return text.substr(lineEnd == std::string::npos ? archive : lineEnd);
}

bool ZentroJobSettings::FromXmlText(const std::string& text, const char* elementName, bool withHeader)
{
    try {
        std::istringstream in(text);
        // Reading goes into a copy, so a failure at any point leaves this record as it was. The
        // copy starts from the current values, which therefore remain for fields that an older
        // text does not hold.
        ZentroJobSettings copy(*this);
        SerializationHelper::XmlIArchive ia(in, withHeader ? 0u : unsigned(boost::archive::no_header));
        ia >> boost::serialization::make_nvp(elementName ? elementName : "", copy);
        // Runs before the assignment, so an exception from it also keeps the old record.
        ia.Finish();
        *this = copy;
        return true;
    } catch (...) {
        return false;
    }
}

bool ZentroJobSettings::LoadWithin(const std::string& path, bool* beyondBound)
{
    std::string bytes;
    const BoundedRead read = ReadFileWithin(path, kMaxFileSize, bytes);
    // Written on success and failure alike, so the caller can tell a file over the size limit from
    // one that could not be read or parsed.
    if (beyondBound)
        *beyondBound = read == BoundedRead::kBeyondBound;
    return read == BoundedRead::kRead &&
           SerializationHelper::LoadBytes(bytes, *this, GetRootName().c_str()) != SerializationHelper::kNoArchive;
}

// Translates the stored code to the ICC numbering: 3 is perceptual (0), 0 relative colorimetric
// (1), 2 saturation (2) and 1 absolute colorimetric (3). The result -1 marks an unknown code.
int JobSettingToIccIntent(int code)
{
    switch (code) {
    case 3: return 0;
    case 0: return 1;
    case 2: return 2;
    case 1: return 3;
    default: return -1;
    }
}

// The exact inverse of JobSettingToIccIntent; both tables have to be changed together, or a value
// does not survive the round trip.
int IccIntentToJobSetting(int intent)
{
    switch (intent) {
    case 0: return 3;
    case 1: return 0;
    case 2: return 2;
    case 3: return 1;
    default: return -1;
    }
}

} // namespace Velbrook

VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::ZentroJobSettings)
VELBROOK_SERIALIZATION_INSTANTIATE(Velbrook::ZentroJobSettings)
