#pragma once
// How a job's colours are managed: whether ICC conversions run, the output
// profile of the colour and the underbase layer (objects of the profile
// library, found by the paths in the job settings), whether one conversion
// serves both, the layers' linearisation curves, and the input profile of
// the loaded image by "ICCHandling".
//
// Threads: the job's runner thread; the libraries lock themselves. Errors:
// a profile or curve that the settings name but the library cannot give
// (missing file, not an ICC profile, not a curve), or no colour profile for
// a printed layer while ICC is on, is one level 3 line in the job's log and
// a false return; nothing else is done then.

#include <memory>
#include <string>

#include "jobsettings/job_settings.h"
#include "pipeline/layer_plan.h"

namespace Velbrook {

class PrintJob;
namespace Color { class Profile; }
namespace Image { class ICC; class ImageAPI; }

struct ColorProfiles {
    bool iccOn = false;
    std::shared_ptr<Color::Profile> colorProfile, underbaseProfile;
    std::shared_ptr<Image::ICC> colorIcc, underbaseIcc;
    std::shared_ptr<Image::ICC> sharedIcc;   // the single conversion before the layers part; may be empty
    bool profilesDiffer = false;             // both printed, two different library objects
    std::wstring colorCurve, underbaseCurve; // empty: no curve
};

// An ICC object holding a copy of the profile's bytes, with "name" (the
// profile's name) and "source" (the path it was looked up by).
std::shared_ptr<Image::ICC> MakeIccObject(const Color::Profile& profile, const std::string& source);

// The output side. `inputColorspace` is the "Colorspace" of the input's
// print class (empty when unknown): with ICCHandling 0 a "CMYK" input is
// printed without ICC and nothing is looked up. The curve paths are also
// stored in the job (its colour and underbase curve paths).
bool LookUpOutputProfiles(PrintJob* job, const ZentroJobSettings& settings, const LayerPlan& plan,
                          const std::string& inputColorspace, ColorProfiles& out);

// The "Colorspace" of the document's latest print class ("RGB", "CMYK",
// "Gray"; empty when unknown), as ReadInfo or a load gives it.
std::string InputColorspace(Image::ImageAPI& document);

// A Feedwell job's input profile is its template's, chosen for the image
// the template was made with. When that profile (ICCHandling 2) is not of
// the colour space of the job's own image (`document`, read with
// ReadInfo), the job takes what the design window chooses for that image:
// its embedded profile when it has one (ICCHandling 1), else none
// (ICCHandling 0). A line at level 6 says so. A profile that cannot be
// found is left for the road to report. Answers whether it changed the
// settings.
bool FitInputProfileToImage(PrintJob* job, ZentroJobSettings& settings, Image::ImageAPI& document);

// The input side, on the loaded document's latest print class: ICCHandling
// 0 drops the embedded profile, 2 (with a path) replaces it by the profile
// at ICCProfilePath, anything else keeps it.
bool ApplyInputProfile(PrintJob* job, const ZentroJobSettings& settings, Image::ImageAPI& document);

} // namespace Velbrook
