/*
 * Renders the preview layers of an image item from its document and hands them to a
 * Viewer::ImageHolder. RenderStages first works out which stages are needed and registers a
 * progress worker for each, then runs them in that same order: load or reselect, transparency,
 * highlight, size, colours, profiles, underbase, resampling and bitmaps. Results gather in a
 * LayerResults and reach the target holder in the last stage, so a failure before it leaves the
 * holder's layers as they were. Failures travel as exceptions or false returns, and Render turns
 * both into false. The solid white and highlight buffers are kept in the renderer between calls.
 */
#include "gui/design/zentro_image_renderer.h"

#include <cmath>
#include <cstring>

#include <boost/gil.hpp>
#include <lcms2.h>

#include "config/profile.h"
#include "core/blob.h"
#include "gui/design/design_assert.h"
#include "image/image.h"
#include "image/image_error.h"
#include "image/img_progress.h"
#include "image/operations.h"
#include "image/pixels.h"
#include "jobs/log_client.h"
#include "printjob/stage_operations.h"

namespace Velbrook {

namespace gil = boost::gil;
using Image::Class;
using Image::Part;

namespace {

const Quantity::QUnit kPixels(Quantity::Pixels);

// A render that failed without a message of its own.
struct RenderFailed {};

// The value is logged only if a field name is given; the format text refers to it by that name, as
// in %[source].
void LogRecord(int level, const std::string& format, const char* field = nullptr, const std::string& value = "")
{
    LogInfo::Map fields(level);
    fields[RegisteredString<char>("_Format")].SetString(format);
    if (field)
        fields[RegisteredString<char>(field)].SetString(value);
    CVLFClient::GetCurrentClient()->Log(fields);
}

// Makes a copy that does not depend on the blob's lifetime. The size test keeps memcpy from being
// called with null pointers for an empty blob, which is undefined even for zero bytes.
std::shared_ptr<std::vector<unsigned char>> CopyBytes(const Blob& blob)
{
    auto bytes = std::make_shared<std::vector<unsigned char>>(blob.GetSize());
    if (blob.GetSize())
        std::memcpy(bytes->data(), blob.GetData(), blob.GetSize());
    return bytes;
}

// Gives null for a missing or empty profile, and for one whose stated size exceeds the bytes it
// holds. Callers read null as no profile: the display conversion is then skipped, or no proof link
// is built.
std::shared_ptr<Image::ICC> IccOf(const ICCProfilePtr& profile)
{
    if (!profile || !profile->data || profile->size == 0 || profile->data->size() < profile->size)
        return nullptr;
    Image::ICC::Buffer buffer(profile->data, profile->data->data());
    return std::make_shared<Image::ICC>(buffer, profile->size);
}

// Copies the bytes, so the profile stays valid after the document drops its part. The icc pointer
// must not be null.
ICCProfilePtr ProfileOf(const std::shared_ptr<Image::ICC>& icc, const std::string& name)
{
    auto bytes = std::make_shared<std::vector<unsigned char>>(icc->GetData(), icc->GetData() + icc->GetSize());
    return std::make_shared<ICCProfile>(name, bytes, bytes->size());
}

// Copies one part's pixels: RGB (3 bytes a pixel) or the samples of a gray
// part as stored.
class ImageDataGrabber {
public:
    ImageDataGrabber(Viewer::Bytes& target, bool convertToRGB) : m_target(target), m_bConvertToRGB(convertToRGB) {}

    // A 4 x 3 gray part gives 12 bytes as stored, or 36 with each sample written three times. The
    // target may end up larger than that, so its size says nothing about the picture; callers pass
    // width and height along separately.
    void Grab(const Part& part)
    {
        const Image::PixelImage& pixels = part.GetPixels();
        const int w = part.GetWidth(), h = part.GetHeight();
        const std::size_t n = static_cast<std::size_t>(w) * h;
        if (!m_target)
            m_target = std::make_shared<std::vector<unsigned char>>();
        if (const auto* gray = std::get_if<Image::Gray8Image>(&pixels)) {
            auto v = gil::const_view(*gray);
            if (!m_bConvertToRGB) {
                Reserve(n);
                // Copied row by row because image rows can carry padding, while the target is
                // packed with exactly w bytes a row.
                for (int y = 0; y < h; ++y)
                    std::memcpy(m_target->data() + static_cast<std::size_t>(y) * w, &v(0, y), w);
                return;
            }
            Reserve(n * 3);
            unsigned char* out = m_target->data();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x, out += 3)
                    out[0] = out[1] = out[2] = v(x, y)[0];
            return;
        }
        DESIGN_ASSERT(m_bConvertToRGB, "m_bConvertToRGB");
        Reserve(n * 3);
        // Wraps the target as a packed RGB view of w * 3 bytes a row, so the pixel copies below
        // write straight into it.
        gil::rgb8_view_t out = gil::interleaved_view(w, h, reinterpret_cast<gil::rgb8_pixel_t*>(m_target->data()),
                                                     static_cast<std::ptrdiff_t>(w) * 3);
        if (const auto* rgb = std::get_if<Image::Rgb8Image>(&pixels))
            gil::copy_pixels(gil::const_view(*rgb), out);
        else if (const auto* cmyk = std::get_if<Image::Cmyk8Image>(&pixels))
            gil::copy_and_convert_pixels(gil::const_view(*cmyk), out);
        else if (const auto* cmyk32 = std::get_if<Image::Cmyk32Image>(&pixels))
            gil::copy_and_convert_pixels(gil::const_view(*cmyk32), out);
    }

private:
    void Reserve(std::size_t bytes)
    {
        // A buffer still shared with the displayed holder is replaced, never
        // written in place; the buffer only grows.
        if (m_target.use_count() > 1 || m_target->size() < bytes) {
            // Old contents are not carried over, since the caller fills the pixels again. The old
            // size is kept as a minimum: a shared 36-byte buffer asked for 12 bytes is replaced by
            // one of 36.
            auto fresh = std::make_shared<std::vector<unsigned char>>(std::max(bytes, m_target->size()));
            m_target = fresh;
        }
    }

    Viewer::Bytes& m_target;
    bool m_bConvertToRGB;
};

// Null at any missing level gives null, so callers test once instead of at state, class and part.
std::shared_ptr<Part> PartOf(Image::ImageAPI& document, int32_t stateId, int32_t classKind, int32_t partKind)
{
    auto state = document.GetImage(stateId);
    if (!state)
        return nullptr;
    auto cls = state->GetClass(classKind);
    return cls ? cls->GetPart(partKind) : nullptr;
}

// The layer results of one render, in the order they were made.
class LayerResults {
public:
    // Stores the shared pointer, not a copy of the bytes, so a buffer must not be written to once
    // it has been queued here. The -2 marks the step as an image for WriteTo.
    void SetLayerImage(const Viewer::Key& layer, const Viewer::Bytes& rgb, int w, int h,
                       const std::shared_ptr<Viewer::RenderParams>& params)
    {
        m_steps.push_back({layer, -2, rgb, w, h, params});
    }
    // Width and height stay 0 because WriteTo does not pass them on for alpha steps.
    void SetLayerAlpha(const Viewer::Key& layer, int handling, const Viewer::Bytes& alpha,
                       const std::shared_ptr<Viewer::RenderParams>& params)
    {
        m_steps.push_back({layer, handling, alpha, 0, 0, params});
    }
    void RemoveLayer(const Viewer::Key& layer) { m_removed.push_back(layer); }
    void ClearRenderedLayers() { m_rendered.clear(); }
    void AddRenderedLayer(const Viewer::Key& layer) { m_rendered.push_back(layer); }
    const std::vector<Viewer::Key>& RenderedLayers() const { return m_rendered; }

    // Replays the steps in the order they were queued, so where the holder keeps one value per
    // layer the later call decides.
    void WriteTo(Viewer::ImageHolder& target) const
    {
        for (const Step& s : m_steps) {
            if (s.handling == -2)
                target.SetLayerImage(s.layer, s.data, s.width, s.height, s.params);
            else
                target.SetLayerAlpha(s.layer, s.handling, s.data, s.params);
        }
    }

private:
    struct Step {
        Viewer::Key layer;
        int handling;   // -2: the layer image
        Viewer::Bytes data;
        int width, height;
        std::shared_ptr<Viewer::RenderParams> params;
    };
    std::vector<Step> m_steps;
    std::vector<Viewer::Key> m_removed;
    std::vector<Viewer::Key> m_rendered;
};

// Negative results are failures; zero and positive ones, such as state ids, pass. The exception
// leaves the running stage and ends the whole render in Render.
void Check(int32_t result)
{
    if (result < 0)
        throw RenderFailed();
}

} // namespace

// Scales a percentage to a byte in whole numbers, rounding toward zero: 100 gives 255 and 50 gives
// 12750 / 100 = 127.
int HighlightLevel(int adjustment)
{
    return adjustment * 255 / 100;
}

// Takes the point as fractions of the image, where 0 is the first pixel and 1 the last.
// Multiplying by width - 1 keeps 1 inside the image: for 101 pixels, 0.5 gives 50 and 1 gives 100.
void AlphaPointPixel(const Dimension& point, int width, int height, int& x, int& y)
{
    const double px = std::round(point.GetHorizontal().GetValue() * (width - 1));
    const double py = std::round(point.GetVertical().GetValue() * (height - 1));
    x = static_cast<int>(px);
    y = static_cast<int>(py);
}

// Folds input to printer to display into one device link, so the preview needs a single
// conversion. Null comes back if a profile cannot be opened, the input colour space is not handled
// or a step fails; RenderStages then uses two separate conversions.
std::shared_ptr<Image::ICC> MakeProofLink(const Image::ICC& input, const Image::ICC& printer, const Image::ICC& display)
{
    cmsHPROFILE in = cmsOpenProfileFromMem(input.GetData(), static_cast<cmsUInt32Number>(input.GetSize()));
    cmsHPROFILE pr = cmsOpenProfileFromMem(printer.GetData(), static_cast<cmsUInt32Number>(printer.GetSize()));
    cmsHPROFILE di = cmsOpenProfileFromMem(display.GetData(), static_cast<cmsUInt32Number>(display.GetSize()));
    std::shared_ptr<Image::ICC> link;
    if (in && pr && di) {
        cmsUInt32Number format = 0;
        // The sample layout has to match the input profile's colour space. Other spaces leave
        // format at 0, which skips the transform.
        switch (cmsGetColorSpace(in)) {
        case cmsSigCmykData: format = TYPE_CMYK_16; break;
        case cmsSigGrayData: format = TYPE_GRAY_16; break;
        case cmsSigRgbData: format = TYPE_RGB_16; break;
        default: format = 0; break;
        }
        // The printer profile stands twice: first as the destination of the input colours, then as
        // the source for the way to the display.
        cmsHPROFILE chain[4] = {in, pr, pr, di};
        cmsHTRANSFORM transform =
            format ? cmsCreateMultiprofileTransform(chain, 4, format, TYPE_RGB_16, INTENT_PERCEPTUAL, 0) : nullptr;
        if (transform) {
            cmsHPROFILE device = cmsTransform2DeviceLink(transform, 4.0, 0);
            if (device) {
                cmsUInt32Number size = 0;
                // The first call, without a buffer, only reports the size needed; the second one
                // writes the bytes.
                if (cmsSaveProfileToMem(device, nullptr, &size) && size > 0) {
                    std::vector<unsigned char> bytes(size);
                    if (cmsSaveProfileToMem(device, bytes.data(), &size))
                        link = std::make_shared<Image::ICC>(bytes.data(), size);
                }
                cmsCloseProfile(device);
            }
            cmsDeleteTransform(transform);
        }
    }
    // Each handle is tested by itself, because one profile may have opened while another did not.
    if (in)
        cmsCloseProfile(in);
    if (pr)
        cmsCloseProfile(pr);
    if (di)
        cmsCloseProfile(di);
    return link;
}

// Clears the record of the previous call, then maps every handled failure to false. RenderFailed
// carries no message and ImageError is caught ahead of std::exception, so only other standard
// exceptions are logged here. Callers can read m_loadFailed to tell a failed load from the rest.
bool PreviewRenderer::Render(const std::shared_ptr<Viewer::RenderParams>& params, const PreviewTarget& target,
                             Progress::Worker& worker)
{
    m_stagesRun.clear();
    m_iccConversions = 0;
    m_loadFailed = false;
    try {
        return RenderStages(params, target, worker);
    } catch (const RenderFailed&) {
        return false;
    } catch (const Image::ImageError&) {
        return false;
    } catch (const std::exception& e) {
        LogRecord(3, "Error trying to generate preview:  %[error]", "error", e.what());
        return false;
    }
}

// The names pushed below and the stage calls further down must match in number, order and
// condition, because each stage simply takes the next worker. Adding a stage means changing both
// places.
bool PreviewRenderer::RenderStages(const std::shared_ptr<Viewer::RenderParams>& params, const PreviewTarget& target,
                                   Progress::Worker& worker)
{
    ZentroImageParams* my = GetImageParams(params.get());
    if (!my || !my->m_pDocument || !target.holder)
        return false;
    Image::ImageAPI& document = *my->m_pDocument;
    const ZentroJobSettings& s = *my;

    // Stage conditions.
    bool needsLoad = true;
    // Loading is skipped only if the last state's print class has a colour part with pixels; a gap
    // anywhere on that path leaves needsLoad true.
    if (auto state = document.GetImage(Image::kLastState))
        if (auto cls = state->GetClass(Class::Print))
            if (auto color = cls->GetPart(Part::Color))
                needsLoad = !color->HasPixels();
    // ImageBackground 2 and 3 grow the transparency from the picked point,
    // or from the corner pixel 0 x 0 while none is picked: the print job's
    // image road does the same, so the preview shows what prints.
    const bool alphaStage = s.ImageBackground == 2 || s.ImageBackground == 3;
    // A horizontal value of -1 marks that no point has been picked.
    const bool alphaPicked = s.AlphaPoint.GetHorizontal().GetValue() != -1;
    const bool resize = params->m_dimDisplaySize.GetHorizontal() != params->m_dimItemSize.GetHorizontal() ||
                        params->m_dimDisplaySize.GetVertical() != params->m_dimItemSize.GetVertical();
    // Factors of exactly 1.0 change nothing, so the stage is left out. The negated form also
    // counts NaN as an adjustment.
    const bool adjust = !(s.ColorBrightness == 1.0) || !(s.ColorContrast == 1.0) || !(s.ColorSaturation == 1.0);

    // Profiles of the colour conversion.
    std::shared_ptr<Image::ICC> printerIcc, displayIcc;
    // A display profile switches colour conversion on, and from then on a printer profile that is
    // unnamed or cannot be loaded ends the render. One that loads but holds no data merely leaves
    // the conversion out.
    if (my->m_pDisplayProfile) {
        Color::ProfilePtr profile;
        if (s.ColorICCProfile.empty() ||
            IndexedClass<Color::Profile>::LoadFile(s.ColorICCProfile, profile) == kLoadFailed || !profile) {
            LogRecord(3, "Unable to find color ICC profile from \"%[source]\".  Please check your settings", "source",
                      s.ColorICCProfile);
            return false;
        }
        LogRecord(6, "Using color ICC profile from \"%[source]\" for color", "source", s.ColorICCProfile);
        const Blob& data = profile->GetData();
        if (!data.IsEmpty())
            printerIcc = std::make_shared<Image::ICC>(data.GetData(), data.GetSize());
        if (printerIcc)
            displayIcc = IccOf(my->m_pDisplayProfile);
    }
    const bool convert = printerIcc && displayIcc;

    // Three stages always run, so the list has at least 3 names and at most 12; each worker's
    // share is then between 1/3 and 1/12.
    std::vector<std::string> names;
    if (needsLoad)
        names.push_back("Loader");
    if (alphaStage)
        names.push_back("Alpha creator");
    if (s.GenerateHighlight)
        names.push_back("Highlight creator");
    if (resize)
        names.push_back("Resizer");
    if (adjust)
        names.push_back("Adjuster");
    if (convert) {
        names.push_back("Color color conversion to printer");
        names.push_back("Color color conversion to display");
    }
    if (s.GenerateUnderbase) {
        names.push_back("White creator");
        names.push_back("White preview creator");
    }
    for (const char* n : {"Resampler", "Preview creator", "Bitmap creator"})
        names.push_back(n);

    worker.SetName("Renderer");
    std::vector<std::shared_ptr<Progress::Worker>> vWrappers;
    // Every stage weighs 15; the progress framework takes the weights as
    // shares of the whole (adding up to at most 1), so each stage gets
    // 15 / (15 x stages). Raw weights of 15 would report fractions above 1.
    const double share = 15.0 / (15.0 * static_cast<double>(names.size()));
    for (const std::string& n : names) {
        auto child = std::make_shared<Progress::Worker>(n);
        worker.AddChild(child, share);
        vWrappers.push_back(child);
    }
    std::size_t nCurrentChild = 0;
    // Runs one stage under the next worker and links the document's fresh progress object below
    // it, so its steps count toward that stage. Should there be more stages than names, at()
    // throws and Render logs it and returns false. A body that throws leaves its worker
    // unfinished.
    auto stage = [&](const std::function<void(Progress::Worker&)>& body) {
        auto& w = *vWrappers.at(nCurrentChild++);
        m_stagesRun.push_back(w.GetName());
        document.NewProgress();
        if (document.mProgress) {
            document.mProgress->SetName(w.GetName() + " (ImageAPI)");
            w.AddChild(document.mProgress, 1.0);
        }
        w.StartTiming();
        body(w);
        w.SetFinished(true);
    };

    // Every layer result is collected first and written to the item's
    // holder in one go at the end.
    LayerResults holder;
    StageOperations ops(s, nullptr);
    const Viewer::Key& kMain = DesignViews::Main();
    const Viewer::Key& kWhite = DesignViews::BackingWhite();
    const Viewer::Key& kHighlight = DesignViews::Highlight();

    if (needsLoad) {
        stage([&](Progress::Worker&) {
            std::string path;
            // The pointer form of any_cast gives null instead of throwing when the source is not a
            // string; the path then stays empty and counts as a failed load.
            if (const std::string* p = boost::any_cast<std::string>(&params->source))
                path = *p;
            if (path.empty() || !document.Load(path, params->m_dimItemRes)) {
                m_loadFailed = true;
                throw RenderFailed();
            }
            auto color = PartOf(document, Image::kLastState, Class::Print, Part::Color);
            // An embedded profile is taken over only if none is stored yet. It is also set on the
            // parameters, so the input profile step below finds it and does not turn to
            // ICCProfilePath.
            if (target.getEmbeddedProfile && target.setEmbeddedProfile && !target.getEmbeddedProfile() && color &&
                color->GetICC() && color->GetICC()->GetSize()) {
                auto embedded = ProfileOf(color->GetICC(), std::string());
                target.setEmbeddedProfile(embedded);
                my->SetInputProfile(embedded);
            }
        });
    } else {
        // Goes back to state 1, so the stages build on that image and not on the result of the
        // previous render.
        if (document.SelectImage(1, true) < 1)
            return false;
        holder.RemoveLayer(kWhite);
        holder.RemoveLayer(kHighlight);
    }

    // Input profile.
    std::shared_ptr<Image::ICC> inputIcc;
    if (s.ICCHandling == 1 || s.ICCHandling == 2) {
        ICCProfilePtr input = my->GetInputProfile();
        // A profile already set wins over the path. One loaded from the path is stored in the
        // parameters, which spares the next render the file access.
        if (!input && !s.ICCProfilePath.empty()) {
            Color::ProfilePtr profile;
            if (IndexedClass<Color::Profile>::LoadFile(s.ICCProfilePath, profile) == kLoadFailed || !profile) {
                LogRecord(3, "ICC profile \"%[source]\" doesn't exist", "source", s.ICCProfilePath);
                return false;
            }
            const Blob& data = profile->GetData();
            input = std::make_shared<ICCProfile>(s.ICCProfilePath, CopyBytes(data), data.GetSize());
            my->SetInputProfile(input);
        }
        inputIcc = IccOf(input);
    }
    // Set even if inputIcc is null, so that a profile from an earlier render or from the file does
    // not stay on the part when the settings ask for none.
    if (auto color = PartOf(document, document.GetCurrentId(), Class::Print, Part::Color))
        color->SetICC(inputIcc);

    std::shared_ptr<Image::ICC> proofLink;
    if (convert && inputIcc)
        proofLink = MakeProofLink(*inputIcc, *printerIcc, *displayIcc);

    // Transparency.
    if (s.ImageBackground == 0) {
        Check(document.DeletePart(Class::Print, Part::Alpha));
    } else if (alphaStage) {
        stage([&](Progress::Worker&) {
            if (alphaPicked && !s.AlphaPoint.GetHorizontal().GetUnit().IsNone())
                LogRecord(3, "Invalid point when trying to create alpha channel");
            auto color = PartOf(document, document.GetCurrentId(), Class::Print, Part::Color);
            if (!color)
                throw RenderFailed();
            int x = 0, y = 0;
            if (alphaPicked)
                AlphaPointPixel(s.AlphaPoint, color->GetWidth(), color->GetHeight(), x, y);
            Check(ops.CreateAlpha(document, Dimension(x, y, kPixels)));
        });
    }

    // Without a highlight the part is deleted, so that one already in the document does not carry
    // on into the later stages.
    if (s.GenerateHighlight)
        stage([&](Progress::Worker&) { Check(document.CreateForegroundWhite(s.HighlightAdjustmentForWhite)); });
    else
        Check(document.DeletePart(Class::Print, Part::Highlight));

    if (resize)
        stage([&](Progress::Worker&) { Check(document.Resize(params->m_dimDisplaySize, false)); });
    if (adjust)
        stage([&](Progress::Worker&) { Check(ops.AdjustColors(document)); });

    const Viewer::AlphaHandling eAlpha = BackgroundToAlpha(s.ImageBackground);
    holder.ClearRenderedLayers();
    holder.AddRenderedLayer(kMain);

    if (convert) {
        const int intent = JobSettingToIccIntent(s.ICCIntent);
        // Two stages are registered for the conversion either way. With a proof link the first
        // does all the work and the second runs empty, which keeps the later stages on their own
        // workers; m_iccConversions then ends at 1 instead of 2.
        if (!proofLink) {
            stage([&](Progress::Worker&) {
                ++m_iccConversions;
                Check(document.ApplyICC(Class::Print, printerIcc, 1));
            });
            stage([&](Progress::Worker&) {
                ++m_iccConversions;
                Check(document.ApplyICC(Class::Print, displayIcc, intent));
            });
        } else {
            stage([&](Progress::Worker&) {
                ++m_iccConversions;
                Check(document.ApplyICC(Class::Print, proofLink, intent));
            });
            stage([&](Progress::Worker&) {});
        }
    }

    const Dimension resolution(params->m_qResolution, params->m_qResolution);
    if (s.GenerateUnderbase) {
        // Remembered because making the white and its preview can move the document to another
        // state. It is selected again below, so the main picture is made from the image without
        // them.
        const int32_t before = document.GetCurrentId();
        stage([&](Progress::Worker&) { Check(ops.CreateWhite(document, nullptr, nullptr, 1)); });
        stage([&](Progress::Worker& w) {
            const int32_t w_id = document.CreatePreview(resolution);
            Check(w_id);
            auto white = PartOf(document, w_id, Class::Preview, Part::Underbase);
            if (!white)
                throw RenderFailed();
            const int W = white->GetWidth(), H = white->GetHeight();
            const std::size_t bytes = static_cast<std::size_t>(W) * H * 3;
            // A plain white picture, reused between renders while it is large enough: 200 x 100
            // pixels need 60000 bytes. Holders may share it, so it is replaced when too small and
            // never rewritten.
            if (!m_white || m_white->size() < bytes)
                m_white = std::make_shared<std::vector<unsigned char>>(bytes, 255);
            holder.SetLayerImage(kWhite, m_white, W, H, params);
            Viewer::Bytes samples;
            // The underbase samples serve as the transparency of the white picture, so the amount
            // of white shows as opacity.
            ImageDataGrabber(samples, false).Grab(*white);
            holder.SetLayerAlpha(kWhite, eAlpha, samples, params);
            holder.AddRenderedLayer(kWhite);
            w.SetProgress(1.0);
            document.SelectImage(before, true);
        });
    }

    // If no stage has left state 1, a class built from its print class is pushed before
    // resampling, because state 1 is where the next render starts again.
    if (document.GetCurrentId() == 1) {
        auto state = document.GetImage(1);
        auto cls = state ? state->GetClass(Class::Print) : nullptr;
        if (!cls)
            throw RenderFailed();
        Check(document.PushClass(std::make_shared<Class>(*cls, true)));
    }

    stage([&](Progress::Worker&) { Check(document.Resample(resolution)); });
    int32_t previewState = 0;
    stage([&](Progress::Worker&) {
        previewState = document.CreatePreview(resolution);
        Check(previewState);
    });

    // The bitmap stage is still to come, so exactly one worker must be left: with 3 names, 2 have
    // been used.
    DESIGN_ASSERT(nCurrentChild + 1 == vWrappers.size(), "nCurrentChild == vWrappers.size()");
    bool result = false;
    stage([&](Progress::Worker& w) {
        auto color = PartOf(document, previewState, Class::Preview, Part::Color);
        if (!color)
            throw RenderFailed();
        auto alpha = PartOf(document, previewState, Class::Preview, Part::Alpha);
        // Without alpha there are two steps, the colour image and the final writing; alpha adds
        // the opaque image and the samples, which makes four.
        int n = alpha ? 4 : 2;
        if (s.GenerateHighlight)
            n += alpha ? 4 : 2;
        w.SetStepSize(1.0 / n);

        Viewer::Bytes rgb;
        ImageDataGrabber(rgb, true).Grab(*color);
        holder.SetLayerImage(kMain, rgb, color->GetWidth(), color->GetHeight(), params);
        w.Step();
        if (alpha) {
            // The same pixels are queued a second time under opaque handling. The parameters are
            // copied first, because changing them in place would also change the entry queued just
            // before.
            auto opaque = std::make_shared<Viewer::RenderParams>(*params);
            opaque->alphaHandling = Viewer::kOpaque;
            holder.SetLayerImage(kMain, rgb, color->GetWidth(), color->GetHeight(), opaque);
            w.Step();
            DESIGN_ASSERT(eAlpha != -1, "eAlpha != -1");
            Viewer::Bytes samples;
            ImageDataGrabber(samples, false).Grab(*alpha);
            holder.SetLayerAlpha(kMain, eAlpha, samples, params);
            w.Step();
        }
        if (s.GenerateHighlight) {
            auto highlight = PartOf(document, previewState, Class::Print, Part::Highlight);
            if (!highlight)
                throw RenderFailed();
            const int hw = highlight->GetWidth(), hh = highlight->GetHeight();
            Viewer::Bytes hrgb;
            ImageDataGrabber(hrgb, true).Grab(*highlight);
            holder.SetLayerImage(kHighlight, hrgb, hw, hh, params);
            w.Step();
            const int level = HighlightLevel(s.HighlightAdjustmentForWhite);
            const std::size_t bytes = static_cast<std::size_t>(hw) * hh * 3;
            // The level is checked as well as the size, since the fill value follows the
            // adjustment: going from 50 to 100 changes it from 127 to 255. A new buffer is made
            // because the old one may still be on display.
            if (!m_highlight || m_highlight->size() < bytes || m_highlightLevel != level) {
                m_highlight = std::make_shared<std::vector<unsigned char>>(bytes, static_cast<unsigned char>(level));
                m_highlightLevel = level;
            }
            holder.SetLayerImage(kHighlight, m_highlight, hw, hh, params);
            Viewer::Bytes samples;
            // As with the white layer, the gray samples become the opacity of the evenly filled
            // picture.
            ImageDataGrabber(samples, false).Grab(*highlight);
            holder.SetLayerAlpha(kHighlight, eAlpha, samples, params);
            holder.AddRenderedLayer(kHighlight);
            w.Step();
        }
        // The only place that touches the target's layers. Compose comes after it because it needs
        // the new layers in the holder.
        holder.WriteTo(*target.holder);
        if (target.compose)
            target.compose(*target.holder);
        w.Step();
        result = true;
    });
    return result;
}

} // namespace Velbrook
