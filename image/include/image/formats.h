// One explicit registration of every image format at start-up (static
// registration inside a static library would be dropped by the linker).
#pragma once

namespace Velbrook {
namespace Image {

// Registers the readers and writers of all formats; later calls do nothing.
// Thread-safe.
void RegisterImageFormats();

} // namespace Image
} // namespace Velbrook
