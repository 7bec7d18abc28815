#pragma once
// The scan of a head-image job file shared by the swath and PGM dump
// back-ends: one layer record per header block (colour names, dots, bits
// per pixel, preview and data positions); pixels are skipped, not read.

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "printjob/zentro_printer.h"

namespace Velbrook {
namespace Zentro {

// Bytes a layer block occupies from the first byte of its opening line.
constexpr std::uint64_t kLayerHeaderBytes = 24576;
// The preview a file without a global block is taken to have when its
// first data byte is "B".
constexpr std::uint64_t kPeekPreviewBytes = 524288;

// Receives the scan's messages (level, text).
using ScanLog = std::function<void(int level, const std::string& text)>;

// Scans `in` (opened for binary reading, `size` bytes long) and appends the
// records to `records`; `globalSeen` tells whether a global block was read.
// Answers 0, or 2 after a header or a skip that does not fit in the file
// (logged with `narrowPath`). Records read before an error stay.
int ScanLayerFile(std::istream& in, std::uint64_t size, const std::string& narrowPath,
                  std::vector<LayerRecord>& records, bool& globalSeen, const ScanLog& log);

} // namespace Zentro
} // namespace Velbrook
