// The operation dispatcher: log lines, progress steps, argument checks, the
// call of the operation, history records and ids; Resize and DeletePart.
#include "image/operations.h"

#include "image_log.h"

#include <boost/format.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>

namespace Velbrook {
namespace Image {

namespace {

// Indexed directly by the operation code, so the order has to follow the kOp constants. A name
// inserted in the middle would mislabel the log lines and error texts of each later code. Unsharp,
// BorderToColor and PreviewBlend hold their places although DoOperation rejects those three codes.
const char* const kNames[] = {
    "Rotate",      "Resize",         "Resample",           "CreateBackingWhite", "ChokeBackingWhite",
    "ApplyICC",    "Unsharp",        "BorderToTransparent", "BorderToColor",     "ColorToTransparent",
    "AdjustImage", "DeletePart",     "PreviewBlend",       "CreatePreview",      "ConvertToRGB",
    "CreateHalftone", "Crop",        "Linearize",          "EstimateInk",        "CreateForegroundWhite",
};

// Largest default output profile read from the data folder.
constexpr std::streamoff kMaxProfileBytes = 64 << 20;

// Reads the arguments of one call in order, checking kind and count.
class ArgReader {
public:
    // Keeps a reference to the argument list, not a copy, so the list has to outlive the reader.
    // The code serves for the wording of errors.
    ArgReader(const OperationArgs& args, std::int32_t code) : m_args(args), m_code(code) {}

    // Accepts the 32-bit integer alternative and nothing else; a double is an error even when it
    // holds a whole number.
    std::int32_t Int()
    {
        const OperationArg& a = Next("an integer");
        if (auto p = std::get_if<std::int32_t>(&a))
            return *p;
        Fail("an integer");
    }
    bool Flag() { return Int() != 0; }
    // An integer argument is widened to double, so a caller may pass 1 where 1.0 is meant. The
    // reverse does not hold: Int rejects doubles.
    double Real()
    {
        const OperationArg& a = Next("a number");
        if (auto p = std::get_if<double>(&a))
            return *p;
        if (auto p = std::get_if<std::int32_t>(&a))
            return *p;
        Fail("a number");
    }
    // Returns the caller's pointer, which stays owned by the caller. With `mayBeNull` a null
    // pointer of the right type passes, but an argument of another kind still fails.
    const Dimension* Dim(bool mayBeNull)
    {
        const OperationArg& a = Next("a dimension");
        auto p = std::get_if<const Dimension*>(&a);
        if (!p || (!*p && !mayBeNull))
            Fail("a dimension");
        return *p;
    }
    const char* Text()
    {
        const OperationArg& a = Next("a text");
        auto p = std::get_if<const char*>(&a);
        if (!p || !*p)
            Fail("a text");
        return *p;
    }
    // Size 0 is valid and means "no profile", whatever the pointer is; a positive size with a null
    // pointer is refused. The returned struct refers to the caller's bytes and does not copy them.
    ProfileBytes Profile()
    {
        const OperationArg& a = Next("profile bytes");
        auto p = std::get_if<ProfileBytes>(&a);
        if (!p || (p->size > 0 && !p->data))
            Fail("profile bytes");
        return *p;
    }
    const UnderbaseAdjustment* Adjustment()
    {
        const OperationArg& a = Next("an underbase adjustment");
        auto p = std::get_if<const UnderbaseAdjustment*>(&a);
        if (!p || !*p)
            Fail("an underbase adjustment");
        return *p;
    }
    // Catches surplus arguments; missing ones have already thrown in Next. The cases of
    // DoOperation call it before the operation starts, so a call with a wrong count changes no
    // state. Two arguments for DeletePart give "Operation DeletePart takes 1 arguments, not 2".
    void End()
    {
        if (m_next != m_args.size())
            throw ImageError(ImageError::kGeneral,
                             (boost::format("Operation %1% takes %2% arguments, not %3%") % OperationName(m_code) %
                              m_next % m_args.size())
                                 .str());
    }

private:
    // Hands out the next argument and moves on. The message adds 1 to the index because m_next
    // still counts from zero at this point: with one argument given, asking for a second reports
    // "argument 2".
    const OperationArg& Next(const char* what)
    {
        if (m_next >= m_args.size())
            throw ImageError(ImageError::kGeneral, (boost::format("Operation %1%: argument %2% (%3%) is missing") %
                                                    OperationName(m_code) % (m_next + 1) % what)
                                                       .str());
        return m_args[m_next++];
    }
    // Runs after Next has advanced, so m_next is already the one-based number of the argument just
    // taken and needs no + 1. The noreturn mark lets Int and Real end in this call without a
    // return value.
    [[noreturn]] void Fail(const char* what)
    {
        throw ImageError(ImageError::kGeneral, (boost::format("Operation %1%: argument %2% must be %3%") %
                                                OperationName(m_code) % m_next % what)
                                                   .str());
    }

    const OperationArgs& m_args;
    std::int32_t m_code;
    std::size_t m_next = 0;
};

// The three fields of every dispatcher line.
struct LineFields {
    std::string image, operation, cls;
    // The keys have to match the %[image], %[operation] and %[class] placeholders of the formats
    // passed in.
    void Log(int level, const char* format) const
    {
        detail::Log(level, format, {{"image", image}, {"operation", operation}, {"class", cls}});
    }
};

// Announces how many progress steps will follow. A document without a progress object is normal,
// and the call then does nothing.
void ReportSpans(ImageAPI& doc, std::int64_t n)
{
    if (doc.mProgress)
        doc.mProgress->Update("SetSpans", n, std::uint64_t(n));
}
void ReportStep(ImageAPI& doc, const char* text, std::int64_t quantum, std::uint64_t span)
{
    if (doc.mProgress)
        doc.mProgress->Update(text, quantum, span);
}

// A null class counts as having no parts, so the step counts below work even when the document has
// no current state.
bool Has(const std::shared_ptr<Class>& cls, std::int32_t kind) { return cls && cls->GetPart(kind); }
bool IsCmyk8(const Part* part) { return part && part->GetPixelType() == kCmyk8; }

int ExtraParts(const std::shared_ptr<Class>& cls)
{
    return int(Has(cls, Part::Alpha)) + int(Has(cls, Part::Underbase)) + int(Has(cls, Part::Highlight));
}

// Steps from the contrast toward 1.0 in steps of 0.1 until it reaches or
// passes 1.0.
int ContrastSteps(double contrast)
{
    if (!std::isfinite(contrast))
        return 0;
    const double distance = std::fabs(contrast - 1.0) - 1e-9;
    if (distance <= 0)
        return 0;
    return int(std::min(1000.0, std::ceil(distance / 0.1 - 1e-9)));
}

// Every pixel type other than kGray8 and kRgb8 counts as four channels; a missing part counts as
// none.
int ChannelsOf(const Part* part)
{
    if (!part)
        return 0;
    switch (part->GetPixelType()) {
    case kGray8: return 1;
    case kRgb8: return 3;
    default: return 4;
    }
}

// One step per colour channel and one each for Underbase and Highlight, counting a part when it is
// both in the mask and present. A kCmyk8 Color part with an Underbase, both selected, gives 4 + 1
// = 5.
int HalftoneSteps(const std::shared_ptr<Class>& cls, std::int32_t partMask)
{
    int n = 0;
    if ((partMask & Part::Color) && cls && cls->GetPart(Part::Color))
        n += ChannelsOf(cls->GetPart(Part::Color).get());
    if ((partMask & Part::Underbase) && Has(cls, Part::Underbase))
        ++n;
    if ((partMask & Part::Highlight) && Has(cls, Part::Highlight))
        ++n;
    return n;
}

std::string BytesText(const ProfileBytes& p)
{
    return p.size ? std::string(static_cast<const char*>(p.data), p.size) : std::string();
}

// Size 0 becomes a null pointer, which is what ApplyICC tests for when it looks for a fallback
// profile.
std::shared_ptr<ICC> ProfileOrNull(const ProfileBytes& p)
{
    return p.size ? std::make_shared<ICC>(p.data, p.size) : std::shared_ptr<ICC>();
}

// "defaultprofile.icc" of the data folder; empty with `reason` set when it
// cannot be read.
std::shared_ptr<ICC> ReadDefaultProfile(const std::string& path, std::string& reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The stream may fail without setting errno. ENOENT then takes its place, since the text
        // for error 0 would describe a success.
        reason = std::strerror(errno ? errno : ENOENT);
        return nullptr;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // The size is checked before the buffer is allocated, so a wrong file under this name cannot
    // request more than 64 MiB.
    if (size <= 0 || size > kMaxProfileBytes) {
        reason = size <= 0 ? "empty file" : "file too large for a profile";
        return nullptr;
    }
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (!in.read(bytes.data(), size)) {
        reason = "read error";
        return nullptr;
    }
    return std::make_shared<ICC>(bytes.data(), bytes.size());
}

// Adds the slash when the folder lacks one. An empty folder yields the bare name, relative to the
// working directory; with a slash it would point at the root.
std::string DataFolderFile(const std::wstring& folder, const char* name)
{
    std::string dir = NarrowPath(folder);
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + name;
}

// Whether the key was found is not passed on, so the caller has to check the value. DoResize sends
// both of its results through CheckPositive.
Dimension ClassDimension(const Class& cls, const char* key)
{
    Dimension d;
    cls.TryGetDimension(key, d);
    return d;
}

// Guards the divisions in DoResize. The test is written as !(h > 0) because NaN fails every
// comparison: h <= 0 would let it through. Both axes have to pass.
void CheckPositive(const Dimension& d, const char* what)
{
    const double h = d.GetHorizontal().GetValue(), v = d.GetVertical().GetValue();
    if (!(h > 0) || !(v > 0) || !std::isfinite(h) || !std::isfinite(v))
        throw ImageError(ImageError::kGeneral, std::string("Resize: ") + what + " must be greater than zero");
}

// Resize: the physical size changes through the resolution; pixels stay.
std::int32_t DoResize(ImageAPI& doc, const Dimension& size, bool keepAspect)
{
    auto current = doc.GetImage(doc.GetCurrentId());
    auto print = current ? current->GetClass(Class::Print) : nullptr;
    if (!print)
        return 0;
    const std::int32_t id = doc.GetLastId() + 1;
    Dimension resolution = ClassDimension(*print, "Resolution");
    Dimension oldSize = ClassDimension(*print, "Size");
    CheckPositive(size, "the requested size");
    CheckPositive(oldSize, "the current size");
    CheckPositive(resolution, "the current resolution");

    Dimension scale = size / oldSize;
    double sx = scale.GetHorizontal().GetValue(), sy = scale.GetVertical().GetValue();
    // With the aspect kept, both resolution axes are divided by the smaller factor.
    if (keepAspect && sx != sy)
        sx = sy = std::min(sx, sy);
    Dimension newResolution(resolution);
    newResolution.GetHorizontal().Set(resolution.GetHorizontal().GetValue() / sx, resolution.GetHorizontal().GetUnit());
    newResolution.GetVertical().Set(resolution.GetVertical().GetValue() / sy, resolution.GetVertical().GetUnit());

    auto state = std::make_shared<Image>(*current);
    // Deep, because the sizes of the parts are rewritten below. With shared parts those writes
    // would also reach the state being resized, which has to stay as it was.
    auto cls = std::make_shared<Class>(*print, true);
    (*cls)["Size"].SetDimension(size);
    (*cls)["Resolution"].SetDimension(newResolution);
    for (std::int32_t kind : {std::int32_t(Part::Color), std::int32_t(Part::Underbase), std::int32_t(Part::Highlight),
                              std::int32_t(Part::Alpha)}) {
        auto part = cls->GetPart(kind);
        if (!part)
            continue;
        (*part)["Size"].SetDimension(size);
        (*part)["Resolution"].SetDimension(newResolution);
        cls->SetPart(kind, part, id);
    }
    state->SetClass(Class::Print, cls, id);
    (*state)["Size"].SetDimension(size);
    (*state)["Resolution"].SetDimension(newResolution);
    cls->SetStateId(id, 0);
    state->SetId(id);
    doc.AppendState(state);

    // Asks the old state whether a preview existed. This has to come after AppendState, because
    // the nested DoOperation looks up the document's current state by itself. That nested call
    // writes its own log lines and its own history record, and the record lands before the one for
    // Resize.
    if (current->GetClass(Class::Preview)) {
        // 36 dpi is the starting value, kept unless the old preview supplies its own Resolution.
        Dimension previewResolution(36, Quantity::QUnit::DotsPerInch);
        current->GetClass(Class::Preview)->TryGetDimension("Resolution", previewResolution);
        DoOperation(doc, Class::Print, kOpCreatePreview, {&previewResolution});
    }
    return id;
}

// DeletePart: a deep copy of the class without that part, in a new state.
std::int32_t DoDeletePart(ImageAPI& doc, std::int32_t classMask, std::int32_t partKind)
{
    auto current = doc.GetImage(doc.GetCurrentId());
    auto source = current ? current->GetClass(classMask) : nullptr;
    if (!source)
        return 0;
    const std::int32_t id = doc.GetLastId() + 1;
    auto state = std::make_shared<Image>(*current);
    // The part is released from a deep copy, so the current state keeps it and can be returned to.
    auto cls = std::make_shared<Class>(*source, true);
    cls->ReleasePart(partKind);
    cls->SetStateId(id, 0);
    state->SetClass(classMask, cls, 0);
    state->SetId(id);
    doc.AppendState(state);
    return doc.GetCurrentId();
}

} // namespace

// Neutral means that every value before index White is 0 and White itself is exactly 100.
bool UnderbaseAdjustment::IsNeutral() const
{
    for (int i = 0; i < White; ++i)
        if (m_values[i] != 0)
            return false;
    return m_values[White] == 100;
}

// Never throws for an unknown code, so DoOperation can write its "starting" line before it has
// validated the code.
std::string OperationName(std::int32_t code)
{
    if (code < 0 || code >= std::int32_t(std::size(kNames)))
        return "Undefined";
    return kNames[code];
}

// Runs one operation from start to end. The arguments are read and counted first, then the
// progress steps are announced, the operation runs, and the history and ids are updated. A result
// of 1 or more is a state id; 0 or less means failure. Bad arguments and invalid codes throw
// ImageError instead of returning.
std::int32_t DoOperation(ImageAPI& doc, std::int32_t classMask, std::int32_t code, const OperationArgs& args)
{
    LineFields line{doc.mFileName, OperationName(code), ClassMaskName(classMask)};
    line.Log(VLF_LEVEL_INFORMATION, "Image %[image] Operation %[operation] on class %[class] starting");

    auto state = doc.GetImage(doc.GetCurrentId());
    std::shared_ptr<Class> inspected;
    // When all classes are addressed, the Print class stands for them in the step counts and in
    // the choice of an input profile.
    if (state)
        inspected = state->GetClass(classMask == Class::All ? std::int32_t(Class::Print) : classMask);
    // Borrowed from `inspected`, which keeps the part alive. It is read before the operation runs
    // and not afterwards.
    const Part* color = inspected ? inspected->GetPart(Part::Color).get() : nullptr;

    // A first count of one step. Cases that know better replace it; Resize and DeletePart leave it
    // as it is.
    ReportSpans(doc, 1);

    if (code < 0 || code > kOpCreateForegroundWhite || code == kOpUnsharp || code == kOpBorderToColor ||
        code == kOpPreviewBlend)
        throw ImageError(ImageError::kGeneral, "Invalid Operation Requested");

    ImageOperations ops(&doc);
    ArgReader in(args, code);
    // The values for the history record. It stays empty for operations that store none, such as
    // ConvertToRGB.
    ValueList recorded;
    std::int32_t result = 0;

    switch (code) {
    case kOpRotate: {
        const double angle = in.Real();
        in.End();
        // The fraction is dropped before the test, so 90.4 counts as a quarter turn, and so does
        // -90. A quarter turn takes one step per part. Otherwise the Color part takes 5 steps, or
        // 6 as kCmyk8, and each extra part 5: 45 degrees on kCmyk8 with Alpha and Underbase gives
        // 6 + 10 = 16.
        const bool quarter = std::isfinite(angle) && std::fmod(std::trunc(angle), 90.0) == 0;
        int steps = quarter ? 1 + ExtraParts(inspected) : (IsCmyk8(color) ? 6 : 5) + 5 * ExtraParts(inspected);
        ReportSpans(doc, steps);
        result = ops.Rotate(classMask, angle, true);
        recorded = {angle};
        break;
    }
    case kOpResize: {
        const Dimension* size = in.Dim(false);
        const bool keep = in.Flag();
        in.End();
        result = DoResize(doc, *size, keep);
        recorded = {size->ToString(" x "), std::int32_t(keep ? 1 : 0)};
        break;
    }
    case kOpResample: {
        const Dimension* resolution = in.Dim(false);
        in.End();
        ReportSpans(doc, 1 + ExtraParts(inspected));
        result = ops.Resample(classMask, *resolution, true);
        recorded = {*resolution};
        break;
    }
    case kOpCreateBackingWhite: {
        // Each variable in such a declaration is initialised before the next, so the arguments are
        // read from left to right. Moving these reads into the argument list of the operation
        // would leave their order unspecified and could swap values.
        const double brightness = in.Real(), saturation = in.Real(), contentGamma = in.Real(),
                     alphaGamma = in.Real();
        const bool contentBased = in.Flag();
        const UnderbaseAdjustment* adjustment = in.Adjustment();
        const ProfileBytes colorProfile = in.Profile(), underbaseProfile = in.Profile();
        const std::int32_t intent = in.Int();
        in.End();
        ReportSpans(doc, (IsCmyk8(color) ? 3 : 2) + (adjustment->IsNeutral() ? 1 : 0));
        result = ops.CreateBackingWhite(classMask, brightness, saturation, contentGamma, alphaGamma, contentBased,
                                        true, adjustment, ProfileOrNull(colorProfile),
                                        ProfileOrNull(underbaseProfile), intent);
        recorded = {brightness, saturation};
        break;
    }
    case kOpChokeBackingWhite: {
        // The one dimension that may be null; it is handed to the operation as it is.
        const Dimension* resolution = in.Dim(true);
        const std::int32_t chokeX = in.Int(), chokeY = in.Int();
        in.End();
        ReportStep(doc, "choke backing white", 1, 2);
        result = ops.ChokeBackingWhite(classMask, resolution, chokeX, chokeY, true);
        ReportStep(doc, "choke backing white", 2, 2);
        recorded = {chokeX, chokeY};
        break;
    }
    case kOpApplyICC: {
        const ProfileBytes input = in.Profile(), output = in.Profile();
        const std::int32_t intent = in.Int();
        in.End();
        // The input profile is looked for in this order: the bytes passed in, the profile of the
        // Color part, then the built-in one for kRgb8 or kCmyk8. Other pixel types are left with a
        // null profile.
        std::shared_ptr<ICC> inputProfile = ProfileOrNull(input);
        if (!inputProfile && color) {
            inputProfile = color->GetICC();
            if (!inputProfile && color->GetPixelType() == kRgb8)
                inputProfile = BuiltinSRGB();
            else if (!inputProfile && color->GetPixelType() == kCmyk8)
                inputProfile = BuiltinCMYK();
        }
        std::shared_ptr<ICC> outputProfile = ProfileOrNull(output);
        // Without output bytes the default profile of the data folder is used. It is read again on
        // each such call, so a replaced file takes effect at once.
        if (!outputProfile) {
            const std::string path = DataFolderFile(doc.mDataFolder, "defaultprofile.icc");
            std::string reason;
            outputProfile = ReadDefaultProfile(path, reason);
            if (!outputProfile) {
                if (reason.size() > 512)
                    reason.resize(512);
                detail::Log(VLF_LEVEL_ERROR, "Error: File %[file] failed to open: %[reason]",
                            {{"file", path}, {"reason", reason}, {"image", line.image},
                             {"operation", line.operation}, {"class", line.cls}});
                // Leaves before the common ending, so the line above is the error report, and no
                // "Failed" line or history record follows.
                return -1;
            }
        }
        result = ops.ApplyICC(classMask, inputProfile, outputProfile, intent, true);
        // Records the bytes as passed, not the fallbacks chosen above. An empty text therefore
        // shows that no profile was given.
        recorded = {BytesText(input), BytesText(output), intent};
        break;
    }
    case kOpBorderToTransparent:
    case kOpColorToTransparent: {
        const std::int32_t x = in.Int(), y = in.Int();
        const double tolerance = in.Real();
        in.End();
        ReportSpans(doc, 3);
        result = code == kOpBorderToTransparent ? ops.BorderToTransparent(classMask, x, y, tolerance, true)
                                                : ops.ColorToTransparent(classMask, x, y, tolerance, true);
        recorded = {x, y, tolerance};
        break;
    }
    case kOpAdjustImage: {
        const std::int32_t partKind = in.Int();
        const double brightness = in.Real(), contrast = in.Real(), saturation = in.Real();
        in.End();
        // Three fixed steps plus those for the contrast: contrast 1.25 gives 3 + 3 = 6, contrast
        // 1.0 gives 3.
        ReportSpans(doc, 3 + ContrastSteps(contrast));
        result = ops.AdjustImage(classMask, partKind, brightness, contrast, saturation, true);
        recorded = {partKind, brightness, contrast, saturation};
        break;
    }
    case kOpDeletePart: {
        const std::int32_t partKind = in.Int();
        in.End();
        result = DoDeletePart(doc, classMask, partKind);
        recorded = {partKind};
        break;
    }
    case kOpCreatePreview: {
        const Dimension* resolution = in.Dim(false);
        in.End();
        ReportSpans(doc, (IsCmyk8(color) ? 3 : 2) + ExtraParts(inspected));
        result = ops.CreatePreview(*resolution);
        recorded = {*resolution};
        break;
    }
    case kOpConvertToRGB: {
        in.End();
        ReportStep(doc, "convert to RGB", 1, 2);
        result = ops.ConvertToRGB(classMask, true);
        ReportStep(doc, "convert to RGB", 2, 2);
        break;
    }
    case kOpCreateHalftone: {
        const std::int32_t scale = in.Int(), depth = in.Int(), partMask = in.Int();
        in.End();
        ReportSpans(doc, HalftoneSteps(inspected, partMask));
        result = ops.CreateHalftone(scale, depth, partMask);
        break;
    }
    case kOpCrop: {
        const Dimension* size = in.Dim(false);
        const Dimension* offset = in.Dim(false);
        in.End();
        ReportSpans(doc, 1 + ExtraParts(inspected));
        result = ops.Crop(classMask, *size, *offset, true);
        recorded = {*size, *offset};
        break;
    }
    case kOpLinearize: {
        // Copied into a string, which is then used for both the call and the history record.
        const std::string path = in.Text();
        const std::int32_t partKind = in.Int();
        in.End();
        ReportSpans(doc, 1);
        result = ops.Linearize(classMask, path, partKind);
        recorded = {path, partKind};
        break;
    }
    case kOpEstimateInk: {
        const std::int32_t a = in.Int(), b = in.Int(), partMask = in.Int();
        in.End();
        ReportSpans(doc, HalftoneSteps(inspected, partMask));
        result = ops.EstimateInk(classMask, a, b, partMask);
        break;
    }
    case kOpCreateForegroundWhite: {
        const bool flag = in.Flag(), invert = in.Flag();
        const std::int32_t percentage = in.Int();
        in.End();
        ReportSpans(doc, 1);
        result = ops.CreateForegroundWhite(classMask, flag, invert, percentage, true);
        break;
    }
    }

    if (result >= 1) {
        line.Log(VLF_LEVEL_INFORMATION, "Image %[image] Operation %[operation] on class %[class] succeeded");
        // Covers the history and the ids, and is taken only after the operation has finished.
        // Holding it around the switch above would lock up in Resize, whose nested CreatePreview
        // takes the same mutex.
        std::lock_guard<std::mutex> lock(ImageStateMutex());
        // These two work on the current state in place, so there is no new state for a record to
        // describe.
        if (code != kOpCreateHalftone && code != kOpEstimateInk)
            doc.mHistory.push_back(OperationRecord{result, code, classMask, recorded});
        // The listed operations get their result stored as the current id here. The rest, among
        // them Resize and DeletePart, which append their state themselves, leave both ids
        // untouched at this point.
        switch (code) {
        case kOpRotate:
        case kOpCreateBackingWhite:
        case kOpChokeBackingWhite:
        case kOpApplyICC:
        case kOpBorderToTransparent:
        case kOpColorToTransparent:
        case kOpAdjustImage:
        case kOpCreatePreview:
        case kOpConvertToRGB:
        case kOpCreateForegroundWhite:
            // Never lowered: an operation that works in the current state
            // (CreatePreview) must not hand out the id of a later state again.
            doc.mLastId = std::max(doc.mLastId, result);
            doc.mCurrentId = result;
            break;
        default:
            break;
        }
    } else {
        line.Log(VLF_LEVEL_ERROR, "Image %[image] Operation %[operation] on class %[class] Failed");
    }

    if (doc.mProgress) {
        // The finished mark is set on success alone; the closing step count is sent in both cases.
        if (result >= 1)
            doc.mProgress->SetFinished(true);
        ReportSpans(doc, 1);
    }
    return result;
}

} // namespace Image
} // namespace Velbrook

namespace Velbrook {
namespace Image {

// The 1 and 0 are read as flags, the second being `invert`: pure white pixels are picked, not
// neutral ones. The percentage is later clamped to 0..100 and scaled to a byte, so 50 gives 50 x
// 255 / 100 = 127.
std::int32_t ImageAPI::CreateForegroundWhite(std::int32_t percentage)
{
    return DoOperation(*this, Class::Print, kOpCreateForegroundWhite, {1, 0, percentage});
}

// Passes the address of the caller's object, which has to stay valid until DoOperation returns.
std::int32_t ImageAPI::CreatePreview(const Dimension& resolution)
{
    return DoOperation(*this, Class::Print, kOpCreatePreview, {&resolution});
}

std::int32_t ImageAPI::DeletePart(std::int32_t classKind, std::int32_t partKind)
{
    return DoOperation(*this, classKind, kOpDeletePart, {partKind});
}

std::int32_t ImageAPI::Resample(const Dimension& resolution)
{
    return DoOperation(*this, Class::Print, kOpResample, {&resolution});
}

// The input profile is passed empty, so the Color part's own or a built-in one is used. A null
// `profile` goes in as empty bytes and selects the default output profile. The bytes are not
// copied here; the caller's shared pointer keeps them alive during the call.
std::int32_t ImageAPI::ApplyICC(std::int32_t classKind, const std::shared_ptr<ICC>& profile, std::int32_t intent)
{
    ProfileBytes output;
    if (profile) {
        output.data = profile->GetData();
        output.size = profile->GetSize();
    }
    return DoOperation(*this, classKind, kOpApplyICC, {ProfileBytes(), output, intent});
}

std::int32_t ImageAPI::Resize(const Dimension& size, bool keepAspect)
{
    // The bool is turned into a 32-bit integer because the reader's Flag accepts no other kind.
    return DoOperation(*this, Class::Print, kOpResize, {&size, std::int32_t(keepAspect ? 1 : 0)});
}

} // namespace Image
} // namespace Velbrook
