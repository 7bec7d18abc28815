// The image operations of the pipeline's stages.
#include "printjob/stage_operations.h"

#include <boost/filesystem.hpp>

#include "printjob/print_job.h"

namespace Velbrook {

using Image::ImageAPI;
using Image::OperationArgs;
using Image::ProfileBytes;
using QUnit = Quantity::QUnit;

namespace {

// A null or empty profile becomes a default ProfileBytes, so callers can pass a missing profile
// straight on as an operation argument.
ProfileBytes BytesOf(const std::shared_ptr<Image::ICC>& profile)
{
    ProfileBytes bytes;
    if (profile && profile->GetSize() > 0) {
        bytes.data = profile->GetData();
        bytes.size = profile->GetSize();
    }
    return bytes;
}

} // namespace

StageOperations::StageOperations(const ZentroJobSettings& settings, PrintJob* job, OperationCall call)
    : settings_(settings), job_(job), call_(std::move(call))
{
    // An empty `call` falls back to Image::DoOperation. Since the image operations below all go
    // through `call_`, a caller can substitute its own function and receive each of them.
    if (!call_)
        call_ = [](ImageAPI& document, int32_t classMask, int32_t code, const OperationArgs& arguments) {
            return Image::DoOperation(document, classMask, code, arguments);
        };
}

int32_t StageOperations::Call(ImageAPI& document, int32_t code, const OperationArgs& arguments)
{
    return call_(document, kPrintClass, code, arguments);
}

int32_t StageOperations::CreateAlpha(ImageAPI& document, const Dimension& point)
{
    // Old alpha is removed before new alpha is made. The result is deliberately dropped, so a
    // failed deletion does not stop the stage.
    int32_t result = Call(document, Image::kOpDeletePart, {int32_t(Image::Part::Alpha)});
    (void)result;
    // The cast cuts off fractions, so a point at 10.9 pixels becomes 10.
    const int32_t x = static_cast<int32_t>(point.GetHorizontalValue(QUnit(Quantity::Pixels)));
    const int32_t y = static_cast<int32_t>(point.GetVerticalValue(QUnit(Quantity::Pixels)));
    switch (settings_.ImageBackground) {
    case ZentroJobSettings::kUserColor:
        return Call(document, Image::kOpColorToTransparent, {x, y, settings_.AlphaTolerance});
    case ZentroJobSettings::kBorderColor:
        return Call(document, Image::kOpBorderToTransparent, {x, y, settings_.AlphaTolerance});
    default:
        // Other background settings create no alpha and report 0, but the earlier alpha deletion
        // has still been requested.
        return 0;
    }
}

int32_t StageOperations::CropImage(const Dimension& origin, const Dimension& size, ImageAPI& document)
{
    document.DiscardEarlierImages();
    // The operation takes the size first and the origin second, the reverse of this method's
    // parameters.
    return Call(document, Image::kOpCrop, {&size, &origin});
}

int32_t StageOperations::AdjustColors(ImageAPI& document)
{
    return Call(document, Image::kOpAdjustImage,
                {int32_t(Image::Part::Color), settings_.ColorBrightness, settings_.ColorContrast,
                 settings_.ColorSaturation});
}

int32_t StageOperations::CreatePreviewImage(ImageAPI& document, const Dimension* resolution)
{
    // Used when no resolution is given. It is a local passed by address, so it has to live until
    // the call returns.
    const Dimension fallback(36.0, QUnit::DotsPerInch);
    return Call(document, Image::kOpCreatePreview, {resolution ? resolution : &fallback});
}

int32_t StageOperations::ApplyIccStage(ImageAPI& document, const std::shared_ptr<Image::ICC>& output)
{
    // The output profile is required: without it the stage logs, if there is a job to log to, and
    // returns -1 without touching the image.
    if (!output || output->GetSize() == 0) {
        if (job_)
            job_->LogLine(3, "No output ICC profile set.");
        return -1;
    }
    return Call(document, Image::kOpApplyICC,
                {ProfileBytes(), BytesOf(output), int32_t(JobSettingToIccIntent(settings_.ICCIntent))});
}

int32_t StageOperations::CreateWhite(ImageAPI& document, const std::shared_ptr<Image::ICC>& colorProfile,
                                     const std::shared_ptr<Image::ICC>& underbaseProfile, int32_t number)
{
    Image::UnderbaseAdjustment adjustment;
    for (int i = 0; i < ZentroJobSettings::kColorCount; ++i)
        adjustment.m_values[i] = settings_.UnderbaseColorAdjustment[i];
    // White has its own setting and is not part of the per-color array copied above.
    adjustment.m_values[Image::UnderbaseAdjustment::White] = settings_.UnderbaseAdjustmentForWhite;
    // The adjustment is passed by address and is valid only for the length of this call. Missing
    // profiles go in as default bytes.
    return Call(document, Image::kOpCreateBackingWhite,
                {settings_.UnderbaseBrightness, settings_.UnderbaseSaturation, settings_.UnderbaseUnderDark,
                 settings_.UnderbaseUnderAlpha, int32_t(settings_.ContentBasedUnderbase ? 1 : 0), &adjustment,
                 BytesOf(colorProfile), BytesOf(underbaseProfile), number});
}

int32_t StageOperations::ChokeWhite(ImageAPI& document)
{
    Dimension resolution;
    if (auto state = document.GetImage(Image::kLastState))
        resolution = state->GetResolution();
    // The choke is a length, so it is converted to pixels for each axis. At 1440 x 720 dpi, 0.01
    // inch gives 14.4 and 7.2, which become 14 and 7 after adding 0.5 and cutting off the
    // fraction.
    const double choke = settings_.UnderbaseChoke.ValueIn(QUnit(Quantity::Inch));
    const auto pixels = [&](double dpi) {
        int32_t value = static_cast<int32_t>(choke * dpi + 0.5);
        // A result of exactly -1 is replaced by 3. For example, a choke of -2 pixels plus 0.5 is
        // -1.5, which the cast cuts to -1, so 3 is passed on.
        return value == -1 ? 3 : value;
    };
    const int32_t x = pixels(resolution.GetHorizontalValue(QUnit::DotsPerInch));
    const int32_t y = pixels(resolution.GetVerticalValue(QUnit::DotsPerInch));
    return Call(document, Image::kOpChokeBackingWhite, {&settings_.UnderbaseResolution, x, y});
}

std::shared_ptr<Progress::Worker> NewStageWorker(Progress::Worker& worker, double weight)
{
    auto child = worker.NewChild(weight);
    child->SetForwardSingleChild(true);
    return child;
}

TemporaryFileSet::~TemporaryFileSet()
{
    // The owner is released before the files are removed, so an object kept alive only by it is
    // destroyed while its files still exist.
    owner_.reset();
    for (const auto& file : files_) {
        boost::system::error_code ec;
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor; a file that cannot be removed does not keep the others from being tried.
        boost::filesystem::remove_all(file.GetPath(), ec);
    }
    files_.clear();
}

} // namespace Velbrook
