/*
 * Converts file names between narrow and wide form, narrows down from a file's first bytes which
 * archive kinds it can hold, sorts load exceptions and saves files atomically. Wide paths pass
 * through NarrowPath before they reach a system call or stream. A save writes to the temporary
 * file of a ReplacementFile, and only a successful Commit puts that file in the target's place;
 * otherwise the target keeps its old content.
 */
#include "core/serialization_impl.h"

#include "core/display_text.h"

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/xml_archive_exception.hpp>

namespace Velbrook {
namespace SerializationHelper {

const char kArchiveSignature[] = "serialization::archive";

// --- paths ------------------------------------------------------------------

std::wstring WidePath(const std::string& narrow) {
  std::wstring out;
  out.reserve(narrow.size());
  char32_t cp = 0;
  for (std::size_t i = 0; i < narrow.size();) {
    const std::size_t length = Utf8CharacterAt(narrow.data() + i, narrow.size() - i, cp);
    if (length > 0) {
      out.push_back(static_cast<wchar_t>(cp));
      i += length;
    } else {
      // Not UTF-8: carry the byte through unchanged.
      out.push_back(static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(narrow[i])));
      ++i;
    }
  }
  return out;
}

// Undoes WidePath, including its carried bytes: a stray byte 0xFF became 0xDCFF there and becomes
// 0xFF again here. This range must be tested before the general UTF-8 branch, which would
// otherwise encode 0xDCFF as a character and name a different file.
std::string NarrowPath(const std::wstring& wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t wc : wide) {
    const auto cp = static_cast<char32_t>(wc);
    if (cp >= 0xDC80 && cp <= 0xDCFF) {
      out.push_back(static_cast<char>(cp - 0xDC00));
    } else if (cp <= 0x10FFFF) {
      AppendUtf8(out, cp);
    } else {
      out.push_back('?');
    }
  }
  return out;
}

// --- detection ----------------------------------------------------------------

bool HasArchiveSignature(const std::wstring& path) {
  std::ifstream in(NarrowPath(path), std::ios::in | std::ios::binary);
  if (!in)
    return false;
  char buffer[kSignatureScanSize];
  in.read(buffer, sizeof buffer);
  // A file shorter than the buffer puts the stream in a failed state, yet gcount still gives the
  // bytes read. Only those may be searched, as the rest of the buffer is uninitialized.
  const std::size_t got = static_cast<std::size_t>(in.gcount());
  const std::size_t sigLen = std::strlen(kArchiveSignature);
  return std::search(buffer, buffer + got, kArchiveSignature, kArchiveSignature + sigLen) !=
         buffer + got;
}

unsigned PossibleArchiveKinds(const std::wstring& path) {
  std::ifstream in(NarrowPath(path), std::ios::in | std::ios::binary);
  if (!in)
    return 0;
  char buffer[kSignatureScanSize];
  in.read(buffer, sizeof buffer);
  return PossibleArchiveKinds(buffer, static_cast<std::size_t>(in.gcount()));
}

// Returns a bit mask with one bit per archive kind, or 0 when the signature is absent. Binary
// stays a candidate whenever the signature is found; the first character after an optional byte
// order mark and white space can add one more. "22 serialization::archive" gives binary and text,
// and a leading '<' gives binary and XML.
unsigned PossibleArchiveKinds(const char* buffer, std::size_t size) {
  const std::size_t got = std::min(size, kSignatureScanSize);
  const std::size_t sigLen = std::strlen(kArchiveSignature);
  if (std::search(buffer, buffer + got, kArchiveSignature, kArchiveSignature + sigLen) == buffer + got)
    return 0;
  unsigned kinds = 1u << kBinaryArchive;
  std::size_t i = 0;
  if (got >= 3 && static_cast<unsigned char>(buffer[0]) == 0xEF &&
      static_cast<unsigned char>(buffer[1]) == 0xBB && static_cast<unsigned char>(buffer[2]) == 0xBF)
    i = 3;
  while (i < got && std::isspace(static_cast<unsigned char>(buffer[i])))
    ++i;
  if (i < got && buffer[i] == '<')
    kinds |= 1u << kXmlArchive;
  if (i < got && (std::isdigit(static_cast<unsigned char>(buffer[i])) || buffer[i] == '+'))
    kinds |= 1u << kTextArchive;
  return kinds;
}

namespace detail {

std::unique_ptr<std::ifstream> OpenInput(const std::wstring& path) {
  auto in = std::make_unique<std::ifstream>(NarrowPath(path), std::ios::in | std::ios::binary);
  if (!*in)
    return nullptr;
  return in;
}

// Call only from inside a catch handler: the bare throw rethrows the current exception, and
// without one the program terminates.
int ClassifyLoadError() noexcept {
  try {
    // The XML exception derives from archive_exception, so its handler has to come first to be
    // reached.
    throw;
  } catch (const boost::archive::xml_archive_exception& e) {
    return e.code != boost::archive::archive_exception::no_exception ? kLoadFailed
                                                                     : kLoadNotThisKind;
  } catch (const boost::archive::archive_exception& e) {
    return e.code == boost::archive::archive_exception::invalid_signature ? kLoadNotThisKind
                                                                          : kLoadFailed;
  } catch (...) {
    return kLoadNotThisKind;
  }
}

// --- atomic save ----------------------------------------------------------------

AtomicOutput::AtomicOutput(const std::wstring& path) {
  std::string target = NarrowPath(path);
  if (target.empty())
    throw std::runtime_error("empty file name");
  // Write through a symbolic link to the file it names, so that the link
  // stays in place.
  char resolved[4096];
  // Follows at most 16 links, so a cycle ends too. readlink fails on a plain or missing file,
  // which makes that name the target. A relative link counts from the link's own folder: "/a/b"
  // pointing to "c" gives "/a/c".
  for (int hops = 0; hops < 16; ++hops) {
    const ssize_t n = ::readlink(target.c_str(), resolved, sizeof resolved - 1);
    if (n <= 0)
      break;
    resolved[n] = '\0';
    std::string link(resolved, static_cast<std::size_t>(n));
    if (link[0] != '/') {
      const std::size_t slash = target.rfind('/');
      link = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
    target = link;
  }

  m_file.reset(new ReplacementFile(target));
  ::close(m_file->ReleaseFd());
  // Opens the same temporary file a second time by name; m_file keeps its own descriptor, and with
  // it the lock, until the commit.
  m_out.open(m_file->Path(), std::ios::out | std::ios::binary | std::ios::trunc);
  if (!m_out)
    throw std::runtime_error("cannot open " + m_file->Path());
}

AtomicOutput::~AtomicOutput() {
  if (m_out.is_open())
    m_out.close();
}

std::ostream& AtomicOutput::Stream() { return m_out; }

// The stream is flushed and closed first, so that all bytes have left its buffer before m_file
// syncs and renames the file. After a write error the rename is skipped, and the destructor of
// m_file removes the temporary file.
bool AtomicOutput::Commit() {
  m_out.flush();
  const bool written = static_cast<bool>(m_out);
  m_out.close();
  if (!written || m_out.fail())
    return false;
  return m_file->Commit();
}

} // namespace detail
} // namespace SerializationHelper
} // namespace Velbrook
