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

Passweaver* Passweaver::Create(PWCallbackInterface* callback, const char* folder) {
  return new PassweaverBase(callback, folder);
}

void Passweaver::Delete(Passweaver* generator) {
  delete static_cast<PassweaverBase*>(generator);
}

// ---- implementation -----------------------------------------------------------

std::string WideToUtf8(const char16_t* text) {
  std::string out;
  if (!text)
    return out;
  for (; *text; ++text) {
    const unsigned u = *text;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

PassweaverBase::PassweaverBase(PWCallbackInterface* callback, const char* folder)
    : m_folder(folder ? folder : ""), m_callback(callback) {
  if (!m_folder.empty() && m_folder.back() != '/') {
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

template <typename Char> bool PassweaverBase::GenerateLocked(const Char* path, bool sendJobRecords) {
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    SetInput(path, sendJobRecords);
    return Run();
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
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
  m_inputPath = path;
  m_sendJobRecords = sendJobRecords;
  m_aborted = false;
}

void PassweaverBase::SetInput(const char16_t* path, bool sendJobRecords) {
  if (!path)
    throw std::invalid_argument("The input path cannot be null.");
  SetInput(WideToUtf8(path).c_str(), sendJobRecords);
}

bool PassweaverBase::Run() {
  throw std::runtime_error("Parsing error - swath generation is not available in this build");
}

} // namespace Quorvan
