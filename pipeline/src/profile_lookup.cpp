// Profile and curve look-up of a print job.
#include "pipeline/profile_lookup.h"

#include <cstdint>
#include <memory>
#include <string>

#include "config/curve.h"
#include "config/profile.h"
#include "image/image.h"
#include "job_log.h"
#include "printjob/print_job.h"

namespace Velbrook {

using PipelineDetail::JobLog1;

// Layers is a mask with one bit per print layer. With only the color bit set and GenerateUnderbase
// on, the underbase is printed, has no layer of its own and so rides with the color.
LayerPlan MakeLayerPlan(const ZentroJobSettings& s)
{
    LayerPlan p;
    p.layers = LayersFromSettings(s);
    p.colorPrinted = (p.layers & (1u << PrintJob::Color)) != 0;
    p.underbasePrinted = s.GenerateUnderbase;
    p.underbaseOwnLayer = (p.layers & (1u << PrintJob::White)) != 0;
    p.underbaseRidesWithColor = p.underbasePrinted && !p.underbaseOwnLayer;
    p.highlightOwnLayer = (p.layers & (1u << PrintJob::Highlight)) != 0;
    // Depends on the color layer and the setting, not on the highlight bit, so a highlight can be
    // printed without its own layer.
    p.highlightPrinted = p.colorPrinted && s.GenerateHighlight;
    return p;
}

namespace {

// Null is the only sign of failure, for an empty path as well as for a file that does not load.
std::shared_ptr<Color::Profile> FindProfile(const std::string& path)
{
    std::shared_ptr<Color::Profile> profile;
    if (!path.empty())
        Color::Profile::LoadFile(path, profile);
    return profile;
}

// Only tests that the curve loads. The loaded curve is dropped, and callers pass its path on.
bool FindCurve(const std::string& path)
{
    std::shared_ptr<CurveInfo> curve;
    return !path.empty() && CurveInfo::LoadFile(path, curve) != kLoadFailed && curve;
}

const char* const kNoProfile = "Unable to find ICC profile from %[source].  Please check your settings";
const char* const kNoCurve = "Unable to find linearization curve from %[source].  Please check your settings";

// One layer's profile (and curve, when `curvePath` is not empty).
bool LookUpLayer(PrintJob* job, const std::string& profilePath, const std::string& curvePath, const char* role,
                 std::shared_ptr<Color::Profile>& profile, std::shared_ptr<Image::ICC>& icc, std::wstring& curve)
{
    // The outputs are filled step by step, so after a missing curve the profile and the ICC object
    // are already set. Callers must go by the return value.
    profile = FindProfile(profilePath);
    if (!profile) {
        JobLog1(job, 3, kNoProfile, "source", profilePath, true);
        return false;
    }
    JobLog1(job, 6, std::string("Using ICC profile from %[source] for ") + role, "source", profilePath, true);
    icc = MakeIccObject(*profile, profilePath);
    if (!curvePath.empty()) {
        if (!FindCurve(curvePath)) {
            JobLog1(job, 3, kNoCurve, "source", curvePath, true);
            return false;
        }
        curve = Image::WidenPath(curvePath);
        JobLog1(job, 6, std::string("Using curve from %[source] for ") + role, "source", curvePath, true);
    }
    return true;
}

} // namespace

std::shared_ptr<Image::ICC> MakeIccObject(const Color::Profile& profile, const std::string& source)
{
    // Wraps the profile's bytes and notes its name and the path it came from as metadata.
    const Blob& bytes = profile.GetData();
    auto icc = std::make_shared<Image::ICC>(bytes.GetData(), bytes.GetSize());
    SetMetadataString(*icc, "name", profile.GetName().c_str());
    SetMetadataString(*icc, "source", source.c_str());
    return icc;
}

bool LookUpOutputProfiles(PrintJob* job, const ZentroJobSettings& s, const LayerPlan& plan,
                          const std::string& inputColorspace, ColorProfiles& out)
{
    // Clears what an earlier look-up left, as the early returns below fill only part of it.
    out = ColorProfiles();
    // Off only for CMYK input with ICC handling set to none. An unknown, empty color space keeps
    // the look-up on.
    out.iccOn = s.ICCHandling != ZentroJobSettings::kICCNone || inputColorspace != "CMYK";
    if (!out.iccOn)
        return true;
    if (plan.colorPrinted &&
        !LookUpLayer(job, s.ColorICCProfile, s.ColorLinearization, "color", out.colorProfile, out.colorIcc,
                     out.colorCurve))
        return false;
    if (plan.underbasePrinted) {
        if (!LookUpLayer(job, s.UnderbaseICCProfile, s.GenerateUnderbase ? s.UnderbaseLinearization : std::string(),
                         "underbase", out.underbaseProfile, out.underbaseIcc, out.underbaseCurve))
            return false;
        // Compares the profile objects and not their contents, and only when both are printed.
        if (plan.colorPrinted)
            out.profilesDiffer = out.colorProfile != out.underbaseProfile;
    }
    // One ICC object serves the whole output when only one of the two is printed or both use the
    // same profile object. Color alone gives the color ICC, underbase alone the underbase ICC;
    // with two different profiles it stays empty.
    if (plan.colorPrinted != plan.underbasePrinted || out.colorProfile == out.underbaseProfile)
        out.sharedIcc = plan.colorPrinted ? out.colorIcc : out.underbaseIcc;
    // Reached only when every look-up succeeded; the early returns leave the job's two paths as
    // they were.
    if (job) {
        job->GetJobImpl().pipelinePath1 = out.colorCurve;
        job->GetJobImpl().pipelinePath2 = out.underbaseCurve;
    }
    return true;
}

// Goes from the most specific place to the most general: the color part, the print class, then the
// image state itself. Empty when none of them names a color space.
std::string InputColorspace(Image::ImageAPI& document)
{
    std::string space;
    auto state = document.GetImage(Image::kLastState);
    if (!state)
        return space;
    if (auto print = state->GetClass(Image::Class::Print)) {
        if (auto part = print->GetPart(Image::Part::Color))
            if (part->TryGetString("Colorspace", space))
                return space;
        if (print->TryGetString("Colorspace", space))
            return space;
    }
    state->TryGetString("Colorspace", space);
    return space;
}

// Returns true only when it changed the settings. ApplyInputProfile acts on these same settings,
// so the change counts only if this runs first.
bool FitInputProfileToImage(PrintJob* job, ZentroJobSettings& s, Image::ImageAPI& document)
{
    if (s.ICCHandling != ZentroJobSettings::kICCUserSpecified || s.ICCProfilePath.empty())
        return false;
    // ICC colour space signatures.
    constexpr std::uint32_t kRgbSpace = 0x52474220;    // 'RGB '
    constexpr std::uint32_t kCmykSpace = 0x434D594B;   // 'CMYK'
    constexpr std::uint32_t kGraySpace = 0x47524159;   // 'GRAY'
    const std::string space = InputColorspace(document);
    const std::uint32_t imageSpace = space == "RGB" ? kRgbSpace
                                     : space == "CMYK" ? kCmykSpace
                                     : space == "Gray" ? kGraySpace
                                                       : 0;
    const std::shared_ptr<Color::Profile> profile = FindProfile(s.ICCProfilePath);
    // A profile that does not load is left in the settings, so that ApplyInputProfile reports it.
    // An image with an unrecognized color space is not judged.
    if (!profile || imageSpace == 0 || profile->GetColorSpace() == imageSpace)
        return false;
    auto state = document.GetImage(Image::kLastState);
    auto print = state ? state->GetClass(Image::Class::Print) : nullptr;
    auto part = print ? print->GetPart(Image::Part::Color) : nullptr;
    const bool embedded = part && part->GetICC() && part->GetICC()->GetSize() > 0;
    JobLog1(job, 6, "ICC profile from %[source] does not fit the image's colors: not used for input", "source",
            s.ICCProfilePath);
    // An RGB image with a CMYK profile falls back to its embedded profile if that has any bytes,
    // otherwise to no input profile.
    s.ICCHandling = embedded ? ZentroJobSettings::kICCFromImage : ZentroJobSettings::kICCNone;
    s.ICCProfilePath.clear();
    return true;
}

// Handling set to none removes the image's profile, a user's profile replaces it, and any other
// case leaves the image as it is. It fails only when the user's profile cannot be loaded.
bool ApplyInputProfile(PrintJob* job, const ZentroJobSettings& s, Image::ImageAPI& document)
{
    auto state = document.GetImage(Image::kLastState);
    auto print = state ? state->GetClass(Image::Class::Print) : nullptr;
    auto part = print ? print->GetPart(Image::Part::Color) : nullptr;
    if (s.ICCHandling == ZentroJobSettings::kICCNone) {
        if (part)
            part->SetICC(nullptr);
        return true;
    }
    if (s.ICCHandling == ZentroJobSettings::kICCUserSpecified && !s.ICCProfilePath.empty()) {
        auto profile = FindProfile(s.ICCProfilePath);
        if (!profile) {
            JobLog1(job, 3, kNoProfile, "source", s.ICCProfilePath, true);
            return false;
        }
        // Without a color part there is nowhere to attach the profile, and the call still
        // succeeds.
        if (part)
            part->SetICC(MakeIccObject(*profile, s.ICCProfilePath));
        JobLog1(job, 6, "Using ICC profile from %[source] for input", "source", s.ICCProfilePath, true);
    }
    return true;
}

} // namespace Velbrook
