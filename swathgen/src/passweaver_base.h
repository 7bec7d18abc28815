#pragma once
// The generator behind the exported interface.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "head_set.h"
#include "multi_layer_file.h"
#include "print_mode.h"

#include "swathgen/passweaver.h"

namespace Quorvan {

// UTF-16 to UTF-8, unit by unit (a surrogate unit becomes three bytes of
// its own), up to the terminating zero.
std::string WideToUtf8(const char16_t* text);

class PassweaverBase : public Passweaver {
public:
  // Reads the configuration of `folder` (see Passweaver::Create).
  PassweaverBase(PWCallbackInterface* callback, const char* folder);
  virtual ~PassweaverBase();

  bool Generate(const char* path, bool sendJobRecords) override;
  bool Generate(const char16_t* path, bool sendJobRecords) override;
  void SetInput(const char* path, bool sendJobRecords) override;
  void SetInput(const char16_t* path, bool sendJobRecords) override;
  bool Run() override;

  const std::string& GetInputPath() const { return m_inputPath; }
  bool GetSendJobRecords() const { return m_sendJobRecords; }
  bool IsAborted() const { return m_aborted; }
  const std::string& GetConfigurationFolder() const { return m_folder; }
  PWCallbackInterface* GetCallback() const { return m_callback; }
  HeadSet& GetHeadSet() { return *m_headSet; }
  const std::vector<std::unique_ptr<Brevik::Global::PrintMode>>& GetPrintModes() const {
    return m_printModes;
  }
  // Reads folder + "PrintModes.xml"; failures become std::runtime_error
  // "Print mode parsing error - " + the reason.
  void LoadPrintModes();

  // The first mode (file order) whose passes, image vertical resolution,
  // direction and interleave equal the layer's print-mode values; null when
  // none does.
  const Brevik::Global::PrintMode* FindPrintMode(const Brevik::Image::HeadImageFile3& layer) const;
  // The number of pass-mask pieces a mode needs for a layer of `colors`: 2
  // or 4, or 0 for no mask (white layers, modes not above the base
  // resolution of 300 dpi with more than six heads, else 150, and any other
  // piece count).
  int MaskPieces(const Brevik::Global::PrintMode& mode, const Brevik::Image::ColorMap& colors) const;
  // The pass mask of a mode: "mask_2passes.hif" or "mask_4passes.hif" from
  // the configuration folder (never from the current directory), cut into
  // its pieces; null when the mode needs none. Throws std::runtime_error
  // "Failed to find mask file " / "Failed to open mask file " + the path,
  // and for a mask with fewer lines than pieces.
  std::unique_ptr<Brevik::Image::ImageCacheGroup> LoadPassMask(const Brevik::Global::PrintMode& mode,
                                                                const Brevik::Image::ColorMap& colors) const;

  // The widest line the generator prints, in dots: a layer's width plus the
  // furthest nozzle offset of the carriage at the layer's horizontal
  // resolution. A wider layer is refused before anything is allocated for
  // it (see CheckLayerFits). The default, 131,072 dots, is over 100 inches
  // at 1200 dpi.
  static constexpr std::int64_t kDefaultMaxLineDots = std::int64_t(1) << 17;
  void SetMaxLineDots(std::int64_t dots) { m_maxLineDots = dots; }
  std::int64_t GetMaxLineDots() const { return m_maxLineDots; }
  // Throws std::runtime_error with the reason when the heads cannot print
  // `layer`: bits per pixel other than the heads' (checked first), or lines
  // wider than GetMaxLineDots with the nozzle offsets.
  void CheckLayerFits(Brevik::Image::HeadImageFile3& layer) const;

  // The texts of the job's and a layer's settings records (see
  // record_stream.h); the run sends them.
  static std::string SendUserSettings(Brevik::Image::MultiLayerFile& file);
  static std::string SendPrintSettings(Brevik::Image::MultiLayerFile& file);
  static std::string SendLayerSettings(QuorvanHeadImageFile& layer, const Brevik::Global::PrintMode& mode,
                                       std::int64_t swathCount, std::int32_t waveform);

private:
  template <typename Char> bool GenerateLocked(const Char* path, bool sendJobRecords);

  std::unique_ptr<HeadSet> m_headSet;
  std::vector<std::unique_ptr<Brevik::Global::PrintMode>> m_printModes;
  std::string m_inputPath;
  std::int64_t m_maxLineDots = kDefaultMaxLineDots;
  bool m_sendJobRecords = false;
  bool m_aborted = false;
  std::mutex m_mutex;
  std::string m_folder;
  PWCallbackInterface* m_callback = nullptr;
};

} // namespace Quorvan
