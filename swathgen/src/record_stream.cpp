/*
 * Frames records and hands them piece by piece to a callback, and builds the XML texts that three
 * of the record types carry. Every byte goes through Transfer, which keeps the abort flag: the
 * send methods ignore its result and rely on later transfers doing nothing once the flag is set.
 * The flag is a reference to the owner's variable, so the owner's loops see a refusal at once. The
 * text functions touch no callback; each returns a finished string for SendText, so a text that
 * cannot be built fails before its type byte is out.
 */
#include "record_stream.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "multi_layer_file.h"
#include "print_mode.h"

#include "swathgen/passweaver.h"

namespace Quorvan {

// ---- sending ------------------------------------------------------------------

bool RecordSender::Transfer(const void* data, std::size_t length) {
  if (m_aborted)
    return false;
  if (!m_callback)
    return true;
  bool accepted = false;
  try {
    accepted = m_callback->TransferData(const_cast<void*>(data), static_cast<std::int32_t>(length));
  } catch (const std::exception& e) {
    // Set before throwing, so that code which catches the exception and sends again finds the
    // sender stopped.
    m_aborted = true;
    throw std::runtime_error(std::string("The receiver of the records failed: ") + e.what());
  } catch (...) {
    m_aborted = true;
    throw std::runtime_error("The receiver of the records failed.");
  }
  if (!accepted)
    m_aborted = true;
  return accepted;
}

void RecordSender::Progress(double percent) {
  // Written as a negation because every ordered comparison with a NaN is false: a plain percent <
  // 0.0 would let a NaN through to the receiver.
  if (!(percent >= 0.0))
    percent = 0.0;
  if (percent > 100.0)
    percent = 100.0;
  if (!m_callback)
    return;
  try {
    m_callback->SetProgress(percent);
  } catch (const std::exception& e) {
    m_aborted = true;
    throw std::runtime_error(std::string("The receiver of the progress failed: ") + e.what());
  } catch (...) {
    m_aborted = true;
    throw std::runtime_error("The receiver of the progress failed.");
  }
}

void RecordSender::SendType(RecordType type) {
  const std::uint8_t byte = static_cast<std::uint8_t>(type);
  Transfer(&byte, 1);
}

void RecordSender::SendLength(std::uint64_t length) {
  // Checked before the shift loop, which would otherwise drop the upper 32 bits and announce a
  // wrong length.
  if (length > 0xFFFFFFFFu)
    throw std::runtime_error("A record of " + std::to_string(length) + " bytes does not fit its length field.");
  std::uint8_t bytes[4];
  // Lowest byte first, whatever the byte order of the machine: 300 (0x12C) goes out as 2C 01 00
  // 00.
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
  Transfer(bytes, 4);
}

// For 2500 bytes the pieces are 1000, 1000 and 500; for length 0 the loop makes no call and data
// is not read. With copy set the receiver gets a pointer to the local buffer, valid only during
// the call, and anything it writes there leaves the source bytes alone. Without it the pointer
// leads straight into the caller's data.
void RecordSender::SendPieces(const std::uint8_t* data, std::size_t length, bool copy) {
  std::uint8_t buffer[kRecordPieceSize];
  for (std::size_t offset = 0; offset < length && !m_aborted; offset += kRecordPieceSize) {
    const std::size_t n = std::min(kRecordPieceSize, length - offset);
    const std::uint8_t* piece = data + offset;
    if (copy) {
      std::memcpy(buffer, piece, n);
      piece = buffer;
    }
    Transfer(piece, n);
    CheckAbort();
  }
}

void RecordSender::SendText(RecordType type, const std::string& text) {
  SendType(type);
  SendLength(text.size());
  // A transfer of length 0 is what CheckAbort uses as a stopping point, so sending an empty text
  // would add a second one.
  if (!text.empty())
    Transfer(text.data(), text.size());
  CheckAbort();
}

void RecordSender::SendPreview(const std::vector<std::uint8_t>& bytes) {
  SendType(RecordType::Preview);
  SendLength(bytes.size());
  CheckAbort();
  SendPieces(bytes.data(), bytes.size(), true);
}

void RecordSender::SendSwath(SwathHeader header, const std::vector<std::uint8_t>& body) {
  SendSwath(header, body.data(), body.size());
}

void RecordSender::SendSwath(SwathHeader header, const std::uint8_t* body, std::size_t bodyLength) {
  // The limit keeps the body plus the 32 header bytes within a signed 32-bit value, so the cast
  // below cannot turn negative and SendLength cannot throw after the type byte is out. The largest
  // body is 2147483615 bytes.
  if (bodyLength > 0x7FFFFFFFu - kSwathHeaderSize)
    throw std::runtime_error("A swath of " + std::to_string(bodyLength) + " bytes is too large to send.");
  header.bodyLength = static_cast<std::int32_t>(bodyLength);
  SendType(RecordType::Swath);
  SendLength(bodyLength + kSwathHeaderSize);
  const std::int32_t values[8] = {header.reverse,       header.prependedBlankLines, header.mediaAdvance,
                                  header.rows,          header.topBlankRows,        header.bottomBlankRows,
                                  header.rawLength,     header.bodyLength};
  for (std::int32_t value : values) {
    std::uint8_t bytes[4];
    // The shift works on the unsigned value, so a negative number goes out in two's complement: -2
    // becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i)
      bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    Transfer(bytes, 4);
  }
  SendPieces(body, bodyLength, false);
}

// ---- texts --------------------------------------------------------------------

std::string EscapeXmlText(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    // Where char is signed, the bytes of a UTF-8 character are negative and would pass the test
    // for control characters below, each turning into '?'.
    const auto u = static_cast<unsigned char>(ch);
    switch (ch) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    default:
      if (u < 0x20 && ch != '\t' && ch != '\n' && ch != '\r')
        out += '?';
      else
        out += ch;
    }
  }
  return out;
}

// With 6 digits 1234567 becomes 1.23457e+06 and 600 stays 600. The classic locale keeps a global
// locale from putting in a decimal comma or digit grouping.
std::string FormatRecordNumber(double value, int digits) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(digits);
  out << value;
  return out.str();
}

namespace {

// Builds one XML element as text. The constructor opens the root, and Finish appends the end tag
// to a copy, so m_text itself stays open. Only Escaped protects markup characters; Plain and Raw
// append what they are given, so the caller must have escaped or checked it.
class XmlText {
public:
  explicit XmlText(const char* root) : m_root(root) { m_text = std::string("<") + root + ">\n"; }
  // A child whose value the system itself made (numbers, fixed words).
  void Plain(const char* name, const std::string& value) {
    m_text += std::string("\t<") + name + ">" + value + "</" + name + ">\n";
  }
  // A child whose value comes from the job.
  void Escaped(const char* name, const std::string& value) { Plain(name, EscapeXmlText(value)); }
  void Raw(const std::string& text) { m_text += text; }
  std::string Finish() { return m_text + "</" + m_root + ">\n"; }

private:
  std::string m_root;
  std::string m_text;
};

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

} // namespace

std::string UserSettingsText(Brevik::Image::MultiLayerFile& file) {
  const PrintSettingsData settings = ReadPrintSettings(file);
  XmlText text("UserSettings");
  text.Escaped("ImageName", file.GetImageName());
  text.Plain("Quality", QualityName(file));
  text.Plain("WhiteDensity", WhiteDensityText());
  text.Plain("XScale", ScaleText());
  text.Plain("YScale", ScaleText());
  // Sizes and offsets use 15 significant digits, so 12.3456789 is kept in full; the default of 6
  // would write 12.3457.
  text.Plain("Width", FormatRecordNumber(file.GetHInches(), 15));
  text.Plain("Height", FormatRecordNumber(file.GetVInches(), 15));
  text.Plain("PrintCopies", std::to_string(settings.copies));
  text.Plain("XOffset", FormatRecordNumber(file.GetXOffset(), 15));
  text.Plain("YOffset", FormatRecordNumber(file.GetYOffset(), 15));
  // A diameter of 0 leaves out all three elements, not just the diameter, so a reader must treat
  // them as optional.
  if (file.GetPrintingDiameter() != 0) {
    text.Escaped("Cylinder", file.GetCylinder());
    text.Escaped("Substrate", file.GetSubstrate());
    text.Plain("PrintingDiameter", FormatRecordNumber(file.GetPrintingDiameter(), 15));
  }
  return text.Finish();
}

std::string PrintSettingsText(const PrintSettingsData& settings) {
  XmlText text("PrintSettings");
  text.Plain("hdpi", FormatRecordNumber(settings.horizontalResolution));
  text.Plain("vdpi", FormatRecordNumber(settings.verticalResolution));
  text.Plain("passes", std::to_string(settings.colorPasses));
  text.Plain("bidirectional", TrueFalse(settings.bidirectional));
  text.Plain("underbase", TrueFalse(settings.generateUnderbase));
  text.Plain("dotsize", std::to_string(settings.dotSize));
  if (settings.generateUnderbase) {
    text.Plain("underbase_hdpi", FormatRecordNumber(settings.underbaseHorizontalResolution));
    text.Plain("underbase_vdpi", FormatRecordNumber(settings.underbaseVerticalResolution));
    text.Plain("underbase_passes", std::to_string(settings.underbasePasses));
    text.Plain("underbase_dotsize", std::to_string(settings.underbaseDotSize));
  }
  return text.Finish();
}

namespace {

// The ink-usage block goes into the record as it stands in the layer header,
// so it must be one well-formed "inkusage" element and nothing else: text
// after its end or a stray end tag inside would break or extend the record.
void CheckInkUsage(const std::string& block) {
  tinyxml2::XMLDocument doc;
  // The tests stop at the first failure, so Name() is reached only when an element exists.
  // NextSibling turns down anything after the element, and comparing FirstChild with
  // FirstChildElement turns down a comment or declaration in front of it.
  const bool ok = doc.Parse(block.c_str(), block.size()) == tinyxml2::XML_SUCCESS &&
                  doc.FirstChildElement() && std::strcmp(doc.FirstChildElement()->Name(), "inkusage") == 0 &&
                  !doc.FirstChildElement()->NextSibling() && doc.FirstChild() == doc.FirstChildElement();
  if (!ok)
    throw std::runtime_error("The ink-usage block of the layer is not one well-formed inkusage element.");
}

} // namespace

std::string LayerSettingsText(QuorvanHeadImageFile& layer, const Brevik::Global::PrintMode& mode,
                              std::int64_t swathCount, std::int32_t waveform) {
  const std::string& ink = layer.GetInkUsage();
  // Checked before any text is built, since the block is added through Raw, which escapes nothing.
  CheckInkUsage(ink);
  const auto& colors = layer.GetColorMap().Colors();
  XmlText text("LayerSettings");
  text.Escaped("PrintModeName", mode.GetName());
  text.Plain("hdpi", FormatRecordNumber(layer.GetHorizontalResolution()));
  text.Plain("vdpi", FormatRecordNumber(layer.GetVerticalResolution()));
  text.Plain("hdots", std::to_string(static_cast<std::int64_t>(layer.GetHDots())));
  text.Plain("vdots", std::to_string(static_cast<std::int64_t>(layer.GetVDots())));
  std::string joined;
  for (std::size_t i = 0; i < colors.size(); ++i)
    joined += (i ? "," : "") + EscapeXmlText(colors[i]);
  text.Plain("colors", joined);
  text.Raw("\t<waveforms>\n");
  for (const std::string& color : colors)
    text.Raw("\t\t<waveform head=\"" + EscapeXmlText(color) + "\" value=\"" + std::to_string(waveform) +
             "\"/>\n");
  text.Raw("\t</waveforms>\n");
  // The trailing tab indents the first line of the ink block that follows.
  text.Raw("\t<swathcount>" + std::to_string(swathCount) + "</swathcount>\n\t");
  text.Raw(ink + "\n");
  return text.Finish();
}

} // namespace Quorvan
