// Opening a design or template file: its image found and probed, settings
// of older versions brought up to date.

#include "gui/app/app_base.h"

#include <sys/stat.h>

#include <cmath>

#include <wx/intl.h>

#include "image/image.h"
#include "jobsettings/design_settings.h"
#include "core/serialization.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

// Loads a design or template into a local copy, checks that its image can be found and read,
// converts outdated settings, and hands the result over only once nothing can fail any more. The
// image comes first because its resolution is needed later, when an alpha point in pixels becomes
// a length and then a fraction of the output size. A missing image is also looked for beside the
// design file before loading is given up.
bool RegularFile(const fs::path& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FormatWith(const char* text, const std::string& value)
{
    // The bare pattern is translated first and filled in afterwards: the catalog knows `text`, not
    // the finished message. `text` needs one string placeholder.
    return wxString::Format(wxGetTranslation(text), wxString::FromUTF8(value.c_str())).utf8_string();
}

// 720 dpi became 600, 1440 became 1200.
void UpdateResolutionAxis(Quantity& axis)
{
    // Truncating lets 720.4 count as 720. Neither new value is itself converted, so a second pass
    // changes nothing.
    const double dpi = std::trunc(axis.ValueIn(Quantity::QUnit::DotsPerInch));
    if (dpi == 720.0)
        axis.Set(600.0, Quantity::QUnit::DotsPerInch);
    else if (dpi == 1440.0)
        axis.Set(1200.0, Quantity::QUnit::DotsPerInch);
}

} // namespace

bool TintoraAppBase::OpenDesignImage(const std::string& designPath, DesignSettings& design, std::string& error,
                                     bool isTemplate)
{
    DesignSettings loaded;
    if (!loaded.Load(designPath, error))
        return false;
    ZentroJobSettings& job = loaded.JobSettings;
    Dimension imageResolution;
    bool haveImageResolution = false;
    if (!loaded.FilePath.empty()) {
        fs::path image = loaded.FilePath;
        if (!RegularFile(image)) {
            // Only the file name of the stored path is used here, so a design moved together with
            // its image still opens.
            const fs::path beside = fs::path(designPath).parent_path() / loaded.FilePath.filename();
            if (!RegularFile(beside)) {
                error = FormatWith("Unable to open image file \"%s\".", loaded.FilePath.string());
                return false;
            }
            image = beside;
        }
        loaded.FilePath = image;
        Image::ImageAPI probe;
        // Stays null when ReadInfo fails, so both ways of failing end in the same message.
        std::shared_ptr<Image::Image> state;
        if (probe.ReadInfo(SerializationHelper::WidePath(image.string())))
            state = probe.GetImage(Image::kLastState);
        if (!state) {
            error = FormatWith("Unable to process file \"%s\".", image.string());
            return false;
        }
        imageResolution = state->GetResolution();
        // Both axes must be above zero, since they are divisors when the alpha point is converted.
        haveImageResolution = imageResolution.GetHorizontal().GetValue() > 0 &&
                              imageResolution.GetVertical().GetValue() > 0;
    }

    UpdateResolutionAxis(job.Resolution.GetHorizontal());
    UpdateResolutionAxis(job.Resolution.GetVertical());
    if (isTemplate && job.ICCHandling == 0)
        job.ICCHandling = 1;
    if (job.ImageBackground != 0) {
        Quantity& x = job.AlphaPoint.GetHorizontal();
        Quantity& y = job.AlphaPoint.GetVertical();
        const Quantity::QUnit pixels(Quantity::Pixels);
        // Pixels become a length through the image's resolution; a design
        // without an image keeps its pixels (nothing to convert with).
        if (x.GetUnit() == pixels && haveImageResolution) {
            x.Set(x.GetValue() / imageResolution.GetHorizontal().ValueIn(Quantity::QUnit::DotsPerInch),
                  Quantity::QUnit(Quantity::Inch));
            y.Set(y.GetValue() / imageResolution.GetVertical().ValueIn(Quantity::QUnit::DotsPerInch),
                  Quantity::QUnit(Quantity::Inch));
        }
        const double w = job.OutputSize.GetHorizontal().ValueIn(Quantity::QUnit(Quantity::Inch));
        const double h = job.OutputSize.GetVertical().ValueIn(Quantity::QUnit(Quantity::Inch));
        // The unit of x decides for both axes. For example, 300 pixels at 300 dpi became 1 inch
        // above, and on an output 10 inches wide that is stored as 0.1.
        if (x.GetUnit().IsLength() && w > 0 && h > 0) {
            x.Set(x.ValueIn(Quantity::QUnit(Quantity::Inch)) / w, Quantity::QUnit());
            y.Set(y.ValueIn(Quantity::QUnit(Quantity::Inch)) / h, Quantity::QUnit());
        }
    }
    if (job.BaseModel.empty())
        job.BaseModel =
            std::lround(job.PrinterResolution.GetHorizontal().ValueIn(Quantity::QUnit::DotsPerInch)) == 300 ? "KT40"
                                                                                                            : "KT20";
    // Assigned last: on each failure above, `design` still holds what the caller passed in.
    design = loaded;
    return true;
}

} // namespace Velbrook
