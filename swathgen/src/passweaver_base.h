#pragma once
// The generator behind the exported interface.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "head_set.h"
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

private:
  template <typename Char> bool GenerateLocked(const Char* path, bool sendJobRecords);

  std::unique_ptr<HeadSet> m_headSet;
  std::vector<std::unique_ptr<Brevik::Global::PrintMode>> m_printModes;
  std::string m_inputPath;
  bool m_sendJobRecords = false;
  bool m_aborted = false;
  std::mutex m_mutex;
  std::string m_folder;
  PWCallbackInterface* m_callback = nullptr;
};

} // namespace Quorvan
