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
// Answers 0, or 2 (logged with `narrowPath`) after a header or a skip that
// does not fit in the file, a block that does not end within 24576 bytes of
// its opening line, more blocks than the file's size can hold (one per
// 24576 bytes), a block naming more colours than a printer of the model
// table has inks (MaxLayerColors), or too little memory. Records read
// before an error stay. A file that ends inside a block answers 0 and keeps
// that block's record, which LayerDataChecked refuses.
int ScanLayerFile(std::istream& in, std::uint64_t size, const std::string& narrowPath,
                  std::vector<LayerRecord>& records, bool& globalSeen, const ScanLog& log);

// Whether a record of the scan may be read as pixel data: its block was
// closed and its rows x colours x row bytes are exactly the data span the
// scan skipped (and so lie in the file). A back-end that reads a layer's
// data checks its record first; `why` tells what does not fit.
bool LayerDataChecked(const LayerRecord& record, std::string& why);

} // namespace Zentro
} // namespace Velbrook
