// The generator run: one job file into the record stream.
#include "passweaver_base.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "multi_layer_file.h"
#include "record_stream.h"

namespace Quorvan {

namespace {

const std::int32_t kImageCacheLines = 3072;

std::string ColorList(const Brevik::Image::ColorMap& colors) {
  std::string names;
  for (const std::string& name : colors.Colors())
    names += name + " ";
  return names;
}

// Passes of a layer of `lines` image lines with `blankLines` blank lines in
// front. The print modes are checked when they are loaded: their chains
// advance the image, so the count ends.
std::int64_t CountSwaths(const Brevik::Global::PrintMode& mode, std::int64_t lines, std::int64_t blankLines) {
  // Follows the same chain as the pass loop in Run, starting at block 0. With 100 lines, 20 blank
  // lines and one block that advances 50, remaining goes 120, 70, 20, -30 and the count is 3.
  std::int64_t remaining = lines + blankLines;
  std::int64_t count = 0;
  std::size_t block = 0;
  while (remaining > 0) {
    const auto& b = mode.m_controlBlocks.at(block);
    remaining -= b.PostPrintImageAdvance;
    block = static_cast<std::size_t>(b.NextControlBlockIndex);
    ++count;
  }
  return count;
}

} // namespace

// Run calls this after it has filled in a missing resolution, because the nozzle offset in dots
// depends on it. All heads of the set are measured, as they are not yet assigned to the layer's
// colours.
void PassweaverBase::CheckLayerFits(Brevik::Image::HeadImageFile3& layer) const {
  // The heads take the layer's pixels as their own nozzle values: a layer of
  // another depth would print as noise.
  const std::int32_t headBits = m_headSet->HeadCount() ? m_headSet->Heads().front()->GetBitsPerPixel() : 2;
  // The first head stands for the whole set; a set without heads counts as 2 bits per pixel.
  if (layer.GetBitsPerPixel() != headBits)
    throw std::runtime_error("The layer has " + std::to_string(layer.GetBitsPerPixel()) +
                             " bits per pixel; the print heads print " + std::to_string(headBits) + ".");
  // The furthest a nozzle's line is shifted along the carriage travel.
  const double resolution = layer.GetHorizontalResolution();
  double offset = 0;
  if (resolution > 0 && std::isfinite(resolution)) {
    double inches = 0;
    // Both travel directions are taken in, and the start value of 0 means negative positions add
    // nothing. A furthest position of 0.5 inches at 600 dots per inch gives 300 dots, so a layer
    // 10000 dots wide needs 10300.
    for (const auto& head : m_headSet->Heads())
      for (const Brevik::Head::Nozzle& nozzle : head->Nozzles())
        inches = std::max({inches, nozzle.x, nozzle.xReverse});
    offset = std::round(inches * resolution); // as the nozzle positions in dots are rounded
  }
  const double width = static_cast<double>(layer.GetHDots());
  // The negated form also refuses a sum that is not a number.
  if (!(width + offset <= static_cast<double>(m_maxLineDots)))
    throw std::runtime_error("The layer is " + std::to_string(layer.GetHDots()) + " dots wide (" +
                             FormatRecordNumber(offset, 15) + " more with the nozzle offsets of the heads); " +
                             "the generator prints lines of at most " + std::to_string(m_maxLineDots) + " dots.");
}

// Despite its name this only builds the text; Run hands it to the sender.
std::string PassweaverBase::SendUserSettings(Brevik::Image::MultiLayerFile& file) { return UserSettingsText(file); }

std::string PassweaverBase::SendPrintSettings(Brevik::Image::MultiLayerFile& file) {
  return PrintSettingsText(ReadPrintSettings(file));
}

std::string PassweaverBase::SendLayerSettings(QuorvanHeadImageFile& layer, const Brevik::Global::PrintMode& mode,
                                              std::int64_t swathCount, std::int32_t waveform) {
  return LayerSettingsText(layer, mode, swathCount, waveform);
}

bool PassweaverBase::Run() {
  // The sender shares m_aborted with this object, so a refusal inside any send ends the loops
  // below without a return value being checked.
  RecordSender sender(m_callback, m_aborted);
  Brevik::Image::MultiLayerFile file(m_inputPath);
  file.ResetPrintSettings();
  file.ReadGlobalHeader();

  if (m_sendJobRecords) {
    // Both texts are built before the first is sent, so a failure in either leaves the stream
    // empty.
    const std::string user = SendUserSettings(file);
    const std::string print = SendPrintSettings(file);
    sender.SendText(RecordType::UserSettings, user);
    sender.SendText(RecordType::PrintSettings, print);
    // A file without a preview gets no Preview record at all, not an empty one.
    if (!m_aborted && file.GetPreview())
      sender.SendPreview(file.GetPreview()->bytes);
  }
  if (m_aborted)
    return false;

  try {
    auto layers = file.ReadLayers();
    if (!file.GetLayerError().empty())
      throw std::runtime_error(file.GetLayerError());
    // No layers and no error text still has two outcomes: a first layer offset past the end of the
    // file is reported as an error, anything else ends the run quietly as aborted.
    if (layers.empty()) {
      if (file.GetFirstLayerOffset() > file.GetFileSize())
        throw std::runtime_error("the preview size " + std::to_string(file.GetPreviewSize()) +
                                 " reaches beyond the end of the file (" + std::to_string(file.GetFileSize()) +
                                 " bytes): the file holds no layer");
      m_aborted = true;
      return false;
    }
    // The denominator of the progress: every layer's lines and the blank
    // lines its mode puts in front, counted before the first layer so that
    // the progress only ever grows. Wider than the stored heights so that no
    // sum of layers can wrap.
    std::int64_t totalLines = 0;
    for (const auto& layer : layers) {
      totalLines += static_cast<std::int64_t>(layer->GetVDots());
      // A layer without a mode adds only its own lines here; the error is raised when the layer's
      // turn comes.
      if (const Brevik::Global::PrintMode* mode = FindPrintMode(*layer))
        totalLines += mode->m_controlBlocks.at(0).PrependedBlankLineCount;
    }
    std::int64_t linesDone = 0;
    sender.Progress(0.0);

    const PrintSettingsData settings = ReadPrintSettings(file);
    // One value for all layers. The underbase dot size is taken only when job records are sent and
    // an underbase is generated; in every other case it is the normal dot size.
    const std::int32_t waveform =
        m_sendJobRecords && settings.generateUnderbase ? settings.underbaseDotSize : settings.dotSize;

    for (auto& layer : layers) {
      if (m_aborted)
        break;
      // Each axis is filled in on its own: 0 by 600 takes the horizontal value from the print mode
      // and keeps 600. The width check, the layer record and the head set below all read the
      // result.
      if (layer->GetHorizontalResolution() == 0 || layer->GetVerticalResolution() == 0)
        layer->SetResolution(
            layer->GetHorizontalResolution() == 0 ? layer->GetPrintModeHorizontalResolution()
                                                  : layer->GetHorizontalResolution(),
            layer->GetVerticalResolution() == 0 ? layer->GetPrintModeVerticalResolution()
                                                : layer->GetVerticalResolution());

      const Brevik::Global::PrintMode* mode = FindPrintMode(*layer);
      if (!mode)
        throw std::runtime_error("Failed to find a printmode for layer with the following colormap: " +
                                 ColorList(layer->GetColorMap()));
      // Before the line source allocates a line of the layer's width.
      CheckLayerFits(*layer);
      Brevik::Image::ImageCache cache(kImageCacheLines);
      // A layer whose source is refused is skipped before its LayerSettings record. Its lines stay
      // in totalLines, and the closing 100 percent makes up the gap. The source holds a plain
      // pointer to the layer, which layers keeps alive longer than the cache.
      if (!cache.SetSource(std::make_shared<Brevik::Image::HeadImageLineSource>(layer.get())))
        continue;
      std::unique_ptr<Brevik::Image::ImageCacheGroup> mask = LoadPassMask(*mode, layer->GetColorMap());

      // A copy, replaced after each pass by the next block of the chain; every layer starts again
      // at block 0.
      Brevik::Global::PrintPassControlBlock block = mode->m_controlBlocks.at(0);
      const std::int32_t blankLines = block.PrependedBlankLineCount;
      const std::int64_t swaths =
          CountSwaths(*mode, static_cast<std::int64_t>(layer->GetVDots()), blankLines);
      // Sent whether or not the job records are. The text is complete before the call, so a bad
      // ink-usage block throws without leaving half a record in the stream.
      sender.SendText(RecordType::LayerSettings, SendLayerSettings(*layer, *mode, swaths, waveform));

      // The mask gets the same blank lines as the image, and below it drops the same number of
      // lines, so both stay in step row for row.
      cache.Fill(blankLines);
      if (mask)
        mask->Fill(blankLines);
      m_headSet->SetResolution(layer->GetHorizontalResolution(), layer->GetVerticalResolution());
      m_headSet->AssignToLayer(layer->GetColorMap());

      // The swath body is kept from pass to pass.
      std::vector<std::uint8_t> body;
      const bool direct = m_headSet->CanGenerateDirectly();
      for (std::uint32_t swath = 0; !m_aborted && cache.Size() > 0; ++swath) {
        // The masks take turns by pass number within the layer: with 4 of them, passes 0 to 5 use
        // 0, 1, 2, 3, 0, 1.
        const Brevik::Image::ImageCache* maskCache = mask ? mask->Cache(swath % mask->Size()) : nullptr;
        SwathData data;
        const std::uint8_t* bodyData = nullptr;
        std::size_t bodyLength = 0;
        // Both ways end with data, bodyData and bodyLength set. The direct way reuses body across
        // passes, so its pointer is taken after the call, which may have moved the buffer, and the
        // length comes from bodyLength, not from body.size().
        if (direct) {
          m_headSet->GenerateSwath(cache, maskCache, block.PrintReverseFlag, data, body, bodyLength);
          bodyData = body.data();
        } else {
          Brevik::Image::HeadFillProvider provider(&cache, maskCache, nullptr);
          m_headSet->FillHeads(provider);
          for (HalvernPrinthead* head : m_headSet->ActiveHeads())
            head->ExtractSwath(block.PrintReverseFlag);
          data = m_headSet->AssembleSwath(block.PrintReverseFlag);
          // Points into data, which is declared inside the loop body and so outlives the send
          // below.
          bodyData = data.body.data();
          bodyLength = data.body.size();
        }

        // bodyLength is left at 0 here because SendSwath fills it in.
        SwathHeader header;
        header.reverse = block.PrintReverseFlag ? 1 : 0;
        header.prependedBlankLines = block.PrependedBlankLineCount;
        header.mediaAdvance = block.PostPrintMediaAdvance;
        header.rows = data.rows;
        header.topBlankRows = data.topBlank;
        header.bottomBlankRows = data.bottomBlank;
        header.rawLength = data.rawLength;
        sender.SendSwath(header, bodyData, bodyLength);

        const std::int32_t advance = block.PostPrintImageAdvance;
        // The last advance can be larger than what the cache still holds; with 10 lines left and
        // an advance of 30 only 10 are counted, which keeps the progress from passing 100.
        linesDone += std::min<std::int64_t>(advance, static_cast<std::int64_t>(cache.Size()));
        if (advance > 0) {
          cache.DropLines(advance);
          if (mask)
            mask->DropLines(advance);
        }
        // Done after the header and the advance have used the current block; at() throws on an
        // index outside the chain.
        block = mode->m_controlBlocks.at(static_cast<std::size_t>(block.NextControlBlockIndex));
        sender.Progress(totalLines > 0 ? 100.0 * static_cast<double>(linesDone) / static_cast<double>(totalLines)
                                       : 0.0);
        m_headSet->ClearHeadRows();
        for (HalvernPrinthead* head : m_headSet->ActiveHeads())
          head->ClearLines();
      }
      cache.Clear();
      cache.ReleaseSource();
      if (mask)
        mask->Reset();
    }
  } catch (const std::exception& e) {
    // Everything thrown inside the try gets this prefix, failures of the receiver included; errors
    // from the global header or the job records above pass through without it.
    throw std::runtime_error(std::string("Parsing error - ") + e.what());
  }

  // An aborted run returns false without reporting 100 percent.
  if (!m_aborted)
    sender.Progress(100.0);
  return !m_aborted;
}

} // namespace Quorvan
