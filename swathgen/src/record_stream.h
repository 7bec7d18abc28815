#pragma once
// The generator's record stream: typed records framed by a type byte and a
// 32-bit little-endian payload length, handed to the caller's TransferData
// piece by piece, and the texts of the XML records.

#include <cstdint>
#include <string>
#include <vector>

#include "print_settings.h"

namespace Brevik {
namespace Global {
class PrintMode;
}
namespace Image {
class MultiLayerFile;
}
} // namespace Brevik

namespace Quorvan {

class PWCallbackInterface;
class QuorvanHeadImageFile;

enum class RecordType : std::uint8_t {
  UserSettings = 1,
  PrintSettings = 2,
  Preview = 3,
  LayerSettings = 4,
  Swath = 5,
};

// Largest piece of a preview or swath body in one TransferData call.
constexpr std::size_t kRecordPieceSize = 1000;

// The eight values in front of a swath body, in stream order.
struct SwathHeader {
  std::int32_t reverse = 0;
  std::int32_t prependedBlankLines = 0;
  std::int32_t mediaAdvance = 0;
  std::int32_t rows = 0;
  std::int32_t topBlankRows = 0;
  std::int32_t bottomBlankRows = 0;
  std::int32_t rawLength = 0;
  std::int32_t bodyLength = 0;
};
constexpr std::size_t kSwathHeaderSize = 32;

// Sends records to a callback. Once a call is refused (TransferData returns
// false) the aborted flag is set and no further call is made; a null
// callback accepts everything and receives nothing. A callback that throws
// ends the run too: the flag is set and std::runtime_error "The receiver of
// the records failed: " + the reason is thrown, whatever the callback threw.
class RecordSender {
public:
  RecordSender(PWCallbackInterface* callback, bool& aborted) : m_callback(callback), m_aborted(aborted) {}

  // One TransferData call under the abort rule; false once aborted.
  bool Transfer(const void* data, std::size_t length);
  // One empty call (null, 0): a point at which the receiver may stop.
  void CheckAbort() { Transfer(nullptr, 0); }
  // SetProgress with the value clamped to 0..100 (not a number gives 0).
  void Progress(double percent);

  // Records 1, 2 and 4: type, length, the text in one call (left out when
  // empty), an empty call.
  void SendText(RecordType type, const std::string& text);
  // Record 3: type, length, an empty call, then the bytes in pieces, each
  // followed by an empty call.
  void SendPreview(const std::vector<std::uint8_t>& bytes);
  // Record 5: type, length (body + 32), the eight header values one by one,
  // then the body in pieces, each followed by an empty call. The header's
  // body length is taken from `body`.
  void SendSwath(SwathHeader header, const std::vector<std::uint8_t>& body);
  void SendSwath(SwathHeader header, const std::uint8_t* body, std::size_t bodyLength);

  bool Aborted() const { return m_aborted; }

private:
  void SendType(RecordType type);
  void SendLength(std::uint64_t length);
  void SendPieces(const std::uint8_t* data, std::size_t length, bool copy);

  PWCallbackInterface* m_callback;
  bool& m_aborted;
};

// Text of a job value inside an XML element or a quoted attribute: the
// characters & < > " ' as entities; control characters other than tab, line
// feed and carriage return, which XML 1.0 cannot carry, become '?'.
std::string EscapeXmlText(const std::string& value);

// Numbers as the records write them, in the classic locale: general
// notation with `digits` significant digits.
std::string FormatRecordNumber(double value, int digits = 6);

// The UserSettings text of a job file (its print settings are read on the
// way, see print_settings.h).
std::string UserSettingsText(Brevik::Image::MultiLayerFile& file);
// The PrintSettings text.
std::string PrintSettingsText(const PrintSettingsData& settings);
// The LayerSettings text of a layer printed with `mode` in `swathCount`
// passes; every colour's waveform is `waveform`. Throws std::runtime_error
// when the layer's ink-usage block is not one well-formed "inkusage" element
// (it is copied into the record as it stands).
std::string LayerSettingsText(QuorvanHeadImageFile& layer, const Brevik::Global::PrintMode& mode,
                              std::int64_t swathCount, std::int32_t waveform);

} // namespace Quorvan
