/*
 * Implements the generator's public calls and what a run needs from its configuration folder.
 * Create builds the object, and its constructor loads the head configuration and then the print
 * modes, so both are in place before Generate can be called. Generate takes the lock, SetInput
 * stores the job, and Run does the work. FindPrintMode matches a layer to a loaded mode, while
 * LoadPassMask relies on MaskPieces to decide whether that mode needs a mask file and how it is
 * cut.
 */
#include "passweaver_base.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Quorvan {

// ---- exported interface -----------------------------------------------------

PWCallbackInterface::PWCallbackInterface() = default;
PWCallbackInterface::PWCallbackInterface(const PWCallbackInterface&) = default;
PWCallbackInterface& PWCallbackInterface::operator=(const PWCallbackInterface&) { return *this; }

bool PWCallbackInterface::TransferData(void*, std::int32_t) { return true; }
void PWCallbackInterface::SetProgress(double) {}

Passweaver::Passweaver() = default;
Passweaver::Passweaver(const Passweaver&) = default;
Passweaver& Passweaver::operator=(const Passweaver&) { return *this; }

// The caller owns the result and hands it back to Delete. Errors from the constructor pass
// through, in which case there is no object to delete.
Passweaver* Passweaver::Create(PWCallbackInterface* callback, const char* folder) {
  return new PassweaverBase(callback, folder);
}

void Passweaver::Delete(Passweaver* generator) {
  // The cast is unchecked, so the pointer must come from Create; null does nothing.
  delete static_cast<PassweaverBase*>(generator);
}

// ---- implementation -----------------------------------------------------------

std::string WideToUtf8(const char16_t* text) {
  std::string out;
  if (!text)
    return out;
  // Appends one code point in one to four bytes: 0x20AC gives E2 82 AC.
  auto put = [&out](std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (; *text; ++text) {
    const std::uint32_t u = *text;
    // Reading text[1] stays inside the string: the current unit is not zero, so the next is at
    // worst the terminator, which fails the range test.
    if (u >= 0xD800 && u <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      put(0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(text[1]) - 0xDC00));
      ++text;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(0xFFFD); // a surrogate without its partner
    } else {
      put(u);
    }
  }
  return out;
}

PassweaverBase::PassweaverBase(PWCallbackInterface* callback, const char* folder)
    : m_folder(folder ? folder : ""), m_callback(callback) {
  if (!m_folder.empty() && m_folder.back() != '/') {
    // File names are appended directly to the folder, so it has to end in a slash.
    m_folder += '/';
    if (!boost::filesystem::exists(boost::filesystem::path(m_folder)))
      throw std::runtime_error("Directroy " + m_folder + " cannot be found.");
  }
  m_sendJobRecords = false;
  m_headSet = std::make_unique<HeadSet>(std::make_unique<HeadsConfiguration>(m_folder));
  LoadPrintModes();
}

void PassweaverBase::LoadPrintModes() {
  try {
    std::string text;
    // A file that cannot be opened is not reported here: ReadPrintModes then gets an empty text.
    if (std::ifstream in{m_folder + "PrintModes.xml", std::ios::binary}) {
      std::ostringstream all;
      all << in.rdbuf();
      text = all.str();
    }
    m_printModes = Brevik::Global::ReadPrintModes(text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Print mode parsing error - ") + e.what());
  }
}

PassweaverBase::~PassweaverBase() = default;

// The first mode that agrees in all four values wins, so list order matters among equals. The
// result belongs to m_printModes; null means no match.
const Brevik::Global::PrintMode* PassweaverBase::FindPrintMode(
    const Brevik::Image::HeadImageFile3& layer) const {
  for (const auto& mode : m_printModes) {
    if (static_cast<std::uint32_t>(mode->m_passes) == layer.GetPrintModePasses() &&
        mode->m_imageVerticalDpi == layer.GetPrintModeVerticalResolution() &&
        mode->m_direction == layer.IsBidirectional() &&
        static_cast<std::uint32_t>(mode->m_interleave) == layer.GetInterleave())
      return mode.get();
  }
  return nullptr;
}

int PassweaverBase::MaskPieces(const Brevik::Global::PrintMode& mode,
                               const Brevik::Image::ColorMap& colors) const {
  const double base = m_headSet->HeadCount() > 6 ? 300.0 : 150.0;
  if (colors.size() == 1 && Brevik::Image::EqualsNoCase(colors[0], "white"))
    return 0;
  if (!(mode.m_imageVerticalDpi > base))
    return 0;
  // The cut-off ratio divides the passes: with 8 passes at 600 dpi, more than six heads give 600 /
  // 300 = 2 and 4 pieces, fewer give 600 / 150 = 4 and 2 pieces. Any other quotient means no mask.
  const auto ratio = static_cast<std::int64_t>(mode.m_imageVerticalDpi / base);
  if (ratio <= 0)
    return 0;
  const std::int64_t k = mode.m_passes / ratio;
  return k == 2 || k == 4 ? static_cast<int>(k) : 0;
}

// Null means that no mask applies; a mask that is needed but missing or unreadable throws instead.
std::unique_ptr<Brevik::Image::ImageCacheGroup> PassweaverBase::LoadPassMask(
    const Brevik::Global::PrintMode& mode, const Brevik::Image::ColorMap& colors) const {
  const int k = MaskPieces(mode, colors);
  if (k == 0)
    return nullptr;
  // Only the configuration folder is searched: a file of that name in the
  // process's current directory must not change what is printed.
  const std::string path = m_folder + "mask_" + std::to_string(k) + "passes.hif";
  // With the error code, a failed lookup does not throw its own exception but counts as a missing
  // file.
  boost::system::error_code ec;
  if (!boost::filesystem::exists(boost::filesystem::path(path), ec))
    throw std::runtime_error("Failed to find mask file " + path);
  std::int64_t height = 0;
  std::int32_t bits = 0;
  {
    Brevik::Image::HeadImageFile3 file(path);
    if (!file.Open())
      throw std::runtime_error("Failed to open mask file " + path);
    height = static_cast<std::int64_t>(file.GetVDots());
    bits = file.GetBitsPerPixel();
  }
  const std::int64_t per = height / k;
  if (per < 1)
    throw std::runtime_error("The mask file " + path + " has fewer lines than pieces.");
  std::vector<Brevik::Image::ImageCacheGroup::Range> ranges;
  for (std::int64_t i = 0; i < k; ++i)
    ranges.emplace_back(i * per, i * per + per - 1);
  std::shared_ptr<Brevik::Image::ImageLineSource> source =
      std::make_shared<Brevik::Image::HeadImageLineSource>(path);
  // Only a one-bit mask is wrapped, with 0 and 3 as its two values, the ends of the two-bit range.
  if (bits == 1)
    source = std::make_shared<Brevik::Image::UpscaleImageLineSource>(source, std::vector<std::uint8_t>{0, 3});
  auto group = std::make_unique<Brevik::Image::ImageCacheGroup>();
  group->Build(source, ranges);
  return group;
}

template <typename Char> bool PassweaverBase::GenerateLocked(const Char* path, bool sendJobRecords) {
  // Held for the whole run, so calls on one object follow each other. Run must not lead back into
  // Generate on the same thread, as this mutex is not recursive.
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only std::runtime_error (and the invalid-argument error of a null path)
  // leaves the library: the caller catches by those types.
  try {
    SetInput(path, sendJobRecords);
    return Run();
  } catch (const std::invalid_argument&) {
    // Has to precede the std::exception handler, which would otherwise catch this derived type and
    // turn it into a runtime_error.
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  } catch (...) {
    throw std::runtime_error("Parsing error - the run failed for an unknown reason.");
  }
}

bool PassweaverBase::Generate(const char* path, bool sendJobRecords) {
  return GenerateLocked(path, sendJobRecords);
}

bool PassweaverBase::Generate(const char16_t* path, bool sendJobRecords) {
  return GenerateLocked(path, sendJobRecords);
}

void PassweaverBase::SetInput(const char* path, bool sendJobRecords) {
  if (!path)
    throw std::invalid_argument("The input path cannot be null.");
  // Reached only with a valid path, so a null one leaves the previous job's settings untouched.
  m_inputPath = path;
  m_sendJobRecords = sendJobRecords;
  m_aborted = false;
}

void PassweaverBase::SetInput(const char16_t* path, bool sendJobRecords) {
  if (!path)
    throw std::invalid_argument("The input path cannot be null.");
  // The null test above is needed because WideToUtf8 turns null into an empty string, which the
  // narrow overload would accept.
  SetInput(WideToUtf8(path).c_str(), sendJobRecords);
}

} // namespace Quorvan
