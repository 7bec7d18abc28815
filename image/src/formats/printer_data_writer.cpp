// The printer-data writer: screens a layer band by band and frames it with
// the concrete writer's job and layer calls.

#include "image/printer_data.h"

#include "band_screen.h"
#include "image/threshold_arrays.h"
#include "image/transfer_arrays.h"
#include "image_log.h"
#include "core/replacement_file.h"

#include <boost/filesystem.hpp>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace Velbrook {
namespace Image {

namespace {

// A thread that has no progress object set can't be cancelled: the null check then gives false.
bool Cancelled()
{
    std::shared_ptr<ImgProgress> progress = GetThreadProgress();
    return progress && progress->CheckPause();
}

// The transfer table of an option; null when none is named.  False after a
// logged failure.
bool TableOf(const Metadata& options, const char* key, std::shared_ptr<const TransferTable>& table)
{
    // A missing key and an empty value both count as success and leave the table null, so the
    // caller goes on without linearisation. False is kept for a file that was named but can't be
    // used.
    std::string file;
    if (!options.TryGetString(key, file) || file.empty())
        return true;
    boost::system::error_code ec;
    // With the error code argument this doesn't throw: a missing path, a directory or a failed
    // status query all give false and end in the log line below.
    if (!boost::filesystem::is_regular_file(file, ec)) {
        detail::Log(3, "Error: Failed to open linearization file %[file]", {{"file", file}});
        return false;
    }
    detail::Log(6, "Applying linearization file %[file]", {{"file", file}});
    // Whatever the reading throws as a std::exception becomes a logged false here, so callers need
    // only test the result.
    try {
        table = std::make_shared<const TransferTable>(ReadTransferArrays(file));
    } catch (const std::exception&) {
        detail::Log(3, "Error: Failed to apply linearization file %[file]", {{"file", file}});
        return false;
    }
    return true;
}

} // namespace

bool PrinterLoaderBase::ReadInfo(const std::wstring&, const std::string&, ImageAPI&, const std::shared_ptr<Class>&)
{
    return false;
}

// The base class loads nothing; the message goes to standard output, not to the log that the other
// methods here use.
bool PrinterLoaderBase::Load(const std::wstring&, const std::string& mimeType, ImageAPI&,
                             const std::shared_ptr<Class>&, const ValueList&)
{
    std::cout << "Undefined Loader type for mime " << mimeType << " for loader type " << GetName() << std::endl;
    return false;
}

// Writes to the path the ReplacementFile supplies and calls Commit only once the whole output has
// succeeded. Each earlier return, and an exception out of Write, destroys the object without a
// Commit.
bool PrinterLoaderBase::Save(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                             const Metadata& options, std::int32_t classMask, std::int32_t layerMask)
{
    const std::string target = NarrowPath(path);
    std::unique_ptr<ReplacementFile> file;
    try {
        file = std::make_unique<ReplacementFile>(target);
    } catch (const std::exception&) {
        detail::Log(3, "Failed to open file %[file]", {{"file", target}});
        return false;
    }
    ::close(file->ReleaseFd());
    // The output is opened again by path because Write needs a std::ostream; the descriptor was
    // released and closed above, so this stream is the one writer.
    std::ofstream out(file->Path(), std::ios::binary | std::ios::trunc);
    if (!out) {
        detail::Log(3, "Failed to open file %[file]", {{"file", target}});
        return false;
    }
    if (!Write(out, mimeType, document, options, classMask, layerMask))
        return false;
    // Flushing first brings out errors that buffering had hidden, such as a full disk. The state
    // is saved before the close, which can fail on its own, and the short-circuit below keeps
    // Commit from running after either failure.
    out.flush();
    const bool written = static_cast<bool>(out);
    out.close();
    if (!written || out.fail() || !file->Commit()) {
        detail::Log(3, "Error: Failed to write file %[file]", {{"file", target}});
        return false;
    }
    return true;
}

// Screens one layer of one image class into bands and passes them to StartJob, StartLayer,
// WriteRows, EndLayer and EndJob. A failed or cancelled layer returns at once, without the end
// calls.
bool PrinterLoaderBase::WritePrinterData(std::ostream& out, const std::string&, ImageAPI& document,
                                         const Metadata& options, std::int32_t classMask, std::int32_t layerMask)
{
    // Only the presence of both options is tested, so the text is overwritten and not used; the
    // numbers are read by GetInt below.
    std::string text;
    if (!options.TryGetString("_layer_count", text) || !options.TryGetString("_layer_number", text))
        throw std::logic_error("Need to set required options");
    std::shared_ptr<Image> state = document.GetImage(kLastState);
    if (!state) {
        detail::Log(3, "Error: no image present");
        return false;
    }
    // The mask must equal exactly one class. A combination of several leaves cls null and is
    // reported as a missing class.
    std::shared_ptr<Class> cls;
    if (classMask == Class::Thumbnail || classMask == Class::Preview || classMask == Class::Print)
        cls = state->GetClass(classMask);
    if (!cls) {
        detail::Log(3, "Error: requested image class missing");
        return false;
    }
    PrinterDataContext context(out, document, layerMask, options);
    const int layerNumber = options.GetInt("_layer_number");
    const int layerCount = options.GetInt("_layer_count");

    std::shared_ptr<Part> color = (layerMask & Part::Color) ? cls->GetPart(Part::Color) : nullptr;
    std::shared_ptr<Part> under = (layerMask & Part::Underbase) ? cls->GetPart(Part::Underbase) : nullptr;
    std::shared_ptr<Part> high = (layerMask & Part::Highlight) ? cls->GetPart(Part::Highlight) : nullptr;
    // Underbase and highlight would both fill the single kChannelWhite band, so a pass can carry
    // just one of them.
    if (under && high) {
        detail::Log(3, "Error: can't print underbase and highlight in same pass");
        return false;
    }
    std::shared_ptr<Part> white = under ? under : high;
    // The main part sets the size the others must match, the screening scale and the halftone
    // depth, and it receives the ink coverage. It is the white part when no colour is printed.
    std::shared_ptr<Part> main = color ? color : white;
    if (!main || !main->HasPixels()) {
        detail::Log(3, "Error: requested image class missing");
        return false;
    }
    // Each part that is still contone is linearised with its own file: the
    // colour part with "linearization_file", the white part with
    // "white_linearization_file" (absent or empty: nothing).  A part that
    // was screened before is not linearised again (it is screened here
    // once more from its pixels, which already carry its transfer).
    std::shared_ptr<const TransferTable> colorTable, whiteTable;
    if (color && color->GetHalftonePlanes().empty() && !TableOf(options, "linearization_file", colorTable))
        return false;
    if (white && white->GetHalftonePlanes().empty() && !TableOf(options, "white_linearization_file", whiteTable))
        return false;
    auto tables = [](const std::shared_ptr<const TransferTable>& table) {
        return table ? std::vector<std::shared_ptr<const TransferTable>>{table}
                     : std::vector<std::shared_ptr<const TransferTable>>{};
    };

    // Every part of the layer has the main part's size.
    std::shared_ptr<Part> alpha = cls->GetPart(Part::Alpha);
    // Alpha is taken whatever the layer mask says. A wrong width gets its own message here; the
    // loop below then catches a wrong alpha height and a white part of another size.
    if (alpha && alpha->GetWidth() != main->GetWidth()) {
        detail::Log(3, "Error: Internal error, alpha mask width(%[awidth]) != input width(%[iwidth])",
                    {{"awidth", std::to_string(alpha->GetWidth())}, {"iwidth", std::to_string(main->GetWidth())}});
        return false;
    }
    for (const std::shared_ptr<Part>& p : {white, alpha})
        if (p && (p->GetWidth() != main->GetWidth() || p->GetHeight() != main->GetHeight())) {
            detail::Log(3, "Error: layer part of %[w] x %[h] pixels does not match the print image (%[mw] x %[mh])",
                        {{"w", std::to_string(p->GetWidth())}, {"h", std::to_string(p->GetHeight())},
                         {"mw", std::to_string(main->GetWidth())}, {"mh", std::to_string(main->GetHeight())}});
            return false;
        }
    if (color && color->GetPixelType() == kGray8) {
        detail::Log(3, "Error: a grey colour part has no CMYK channels to print");
        return false;
    }

    const int scale = main->GetScreeningScale() <= 0 ? 1 : main->GetScreeningScale();
    const int bits = main->GetHalftoneDepth();
    std::shared_ptr<const ThresholdList> list = GetThresholdList(boost::filesystem::path(document.mDataFolder));
    if (!list || list->empty()) {
        detail::Log(3, "Error: no threshold arrays");
        return false;
    }

    // The order of keys, channels, pointers and counts is shared: entry i of each belongs to the
    // same ink. Additions must keep them in step.
    std::vector<detail::BandScreener::Source> sources;
    std::vector<detail::BandScreener::Channel> channels;
    std::vector<int> keys;
    const int channelCount = (color ? ChannelCount(color->GetPixels()) : 0) + (white ? 1 : 0);
    if (color) {
        sources.push_back({color.get(), tables(colorTable), false});
        for (int c = 0; c < ChannelCount(color->GetPixels()) && c < 4; ++c) {
            keys.push_back(kChannelCyan + c);
            // The first number is the index into sources; channels.size() is read before the push,
            // so it is the new channel's own position. With four colour channels and white, the
            // positions run from 0 to 4 and channelCount is 5.
            channels.push_back({0, c, detail::ChooseArray(*list, channels.size(), channelCount)});
        }
    }
    if (white) {
        sources.push_back({white.get(), tables(whiteTable), true});
        keys.push_back(kChannelWhite);
        // The white source is index 1 after a colour source and 0 when white prints alone.
        channels.push_back({int(sources.size() - 1), 0, detail::ChooseArray(*list, channels.size(), channelCount)});
    }
    std::unique_ptr<detail::BandScreener> screener;
    try {
        screener = std::make_unique<detail::BandScreener>(sources, channels, alpha.get(), scale, bits);
    } catch (const ImageError& e) {
        detail::Log(3, "Error: %[error]", {{"error", e.what()}});
        return false;
    }
    // The size comes from the screener, not from the part, and is set with the depth before
    // RowBytes and the start calls use the context.
    context.Width = std::int64_t(screener->OutputWidth());
    context.Height = std::int64_t(screener->OutputHeight());
    context.Size = Dimension(double(context.Width), double(context.Height), Quantity::QUnit(Quantity::Pixels));
    context.BitsPerPixel = bits;
    const std::size_t rowBytes = context.RowBytes();
    std::vector<std::uint8_t*> pointers;
    for (int key : keys) {
        auto band = std::make_shared<Gray8Image>(MakeImage<Gray8Image>(std::int64_t(rowBytes), detail::kBandRows));
        // The context shares ownership of the band, which keeps the raw pointer below valid
        // through the loop.
        context.Bands[key] = band;
        pointers.push_back(RawData(*band));
    }
    std::vector<DotCounts> counts(keys.size());

    // A job spans several calls: of three layers, number 0 starts it, number 2 ends it and number
    // 1 does neither. A single layer does both.
    if (layerNumber == 0 && !StartJob(context)) {
        detail::Log(3, "Error starting job");
        return false;
    }
    if (!StartLayer(context, layerNumber)) {
        detail::Log(3, "Error starting layer %[layer]", {{"layer", std::to_string(layerNumber)}});
        return false;
    }
    for (std::size_t y = 0; y < screener->OutputHeight(); y += detail::kBandRows) {
        // The last band may be short: if kBandRows were 64, 150 rows would go out as 64, 64 and
        // 22.
        const std::size_t rows = std::min(detail::kBandRows, screener->OutputHeight() - y);
        // Cancelling is checked after screening and before writing, so the band in hand is
        // dropped. The same buffers are refilled each time round, so WriteRows must be done with
        // them when it returns.
        if (!screener->Screen(y, rows, pointers, counts, ScreenProgress()) || Cancelled()) {
            detail::Log(3, "Error: writing layer %[layer] was cancelled", {{"layer", std::to_string(layerNumber)}});
            return false;
        }
        WriteRows(context, rows);
        // WriteRows gives no result that is looked at, so the stream's state is what reveals a
        // failed write.
        if (!out) {
            detail::Log(3, "Error: writing layer %[layer] failed", {{"layer", std::to_string(layerNumber)}});
            return false;
        }
    }
    screener->FinishCounts(counts);

    // Four numbers per channel: CMYK with white gives 16 in first and 4 in second. White alone has
    // its 4 in first, which goes to main, here the white part itself.
    LogInfo::Item::IntList first, second;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        auto& l = i < 4 ? first : second;
        l.insert(l.end(), {std::int64_t(counts[i].Level0), std::int64_t(counts[i].Level1),
                           std::int64_t(counts[i].Level2), std::int64_t(counts[i].Level3)});
    }
    (*main)["InkCoverage"] = first;
    if (!second.empty() && white && white != main)
        (*white)["InkCoverage"] = second;

    if (!EndLayer(context, layerNumber)) {
        detail::Log(3, "Error ending layer %[layer]", {{"layer", std::to_string(layerNumber)}});
        return false;
    }
    if (layerCount == layerNumber + 1 && !EndJob(context)) {
        detail::Log(3, "Error ending job");
        return false;
    }
    // Catches a stream that failed during the end calls even though they returned true.
    return static_cast<bool>(out);
}

} // namespace Image
} // namespace Velbrook
