/*
 * Encodes an interleaved 8- or 16-bit image as a JP2 file in memory through OpenJPEG. The samples
 * are first spread into one integer plane per component, then the coding parameters are chosen and
 * the codec runs. Its output arrives through stream callbacks that share one MemoryTarget, whose
 * bytes are handed to the caller only after the encoding has succeeded. Failures return false with
 * a text, where OpenJPEG's first message takes precedence over the general ones for set-up and
 * encoding.
 */
#include "tiff_jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Velbrook {
namespace Image {
namespace TiffCodecs {

namespace {

// A growable memory block with a write position that may move back (the
// JP2 writer rewrites box lengths).
struct MemoryTarget {
  // The callbacks keep `position` at or below `bytes.size()`, growing the block whenever the
  // position would pass its end.
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

// Writing before the end replaces bytes in place: with 100 bytes and position 40, writing 8
// changes bytes 40 to 47 and the size stays 100.
OPJ_SIZE_T WriteFn(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* m = static_cast<MemoryTarget*>(user);
  if (m->position + size > m->bytes.size()) m->bytes.resize(m->position + size);
  std::memcpy(m->bytes.data() + m->position, buffer, size);
  m->position += size;
  return size;
}

// Moves relative to the current position. Going back past the start is refused with -1, and going
// beyond the end fills the gap with zeros.
OPJ_OFF_T SkipFn(OPJ_OFF_T skip, void* user) {
  auto* m = static_cast<MemoryTarget*>(user);
  if (skip < 0 && static_cast<size_t>(-skip) > m->position) return -1;
  m->position = static_cast<size_t>(static_cast<OPJ_OFF_T>(m->position) + skip);
  if (m->position > m->bytes.size()) m->bytes.resize(m->position);
  return skip;
}

OPJ_BOOL SeekFn(OPJ_OFF_T to, void* user) {
  auto* m = static_cast<MemoryTarget*>(user);
  if (to < 0) return OPJ_FALSE;
  m->position = static_cast<size_t>(to);
  if (m->position > m->bytes.size()) m->bytes.resize(m->position);
  return OPJ_TRUE;
}

// Keeps only the first message, without its line ending.
void ErrorFn(const char* msg, void* user) {
  auto* error = static_cast<std::string*>(user);
  if (error->empty()) {
    *error = msg;
    while (!error->empty() && (error->back() == '\n' || error->back() == '\r')) error->pop_back();
  }
}

void QuietFn(const char*, void*) {}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

}  // namespace

// `out` is replaced only on success; on failure it keeps its former contents.
bool EncodeJpeg2000(const Jpeg2000Input& in, std::vector<uint8_t>& out, std::string& error) {
  if (!in.samples || in.width == 0 || in.height == 0 || in.components == 0 ||
      (in.bitsPerSample != 8 && in.bitsPerSample != 16)) {
    error = "JPEG2000: unsupported image layout";
    return false;
  }
  const unsigned n = in.components;
  std::vector<opj_image_cmptparm_t> params(n);
  for (auto& p : params) {
    std::memset(&p, 0, sizeof p);
    p.dx = p.dy = 1;
    p.w = in.width;
    p.h = in.height;
    p.prec = in.bitsPerSample;
    p.sgnd = 0;
  }
  const OPJ_COLOR_SPACE space = n == 3 ? OPJ_CLRSPC_SRGB : n == 4 ? OPJ_CLRSPC_CMYK : OPJ_CLRSPC_GRAY;
  std::unique_ptr<opj_image_t, ImageDeleter> image(opj_image_create(n, params.data(), space));
  if (!image) {
    error = "JPEG2000: cannot allocate the image";
    return false;
  }
  // opj_image_create leaves the image area to the caller. It must match the component sizes, as dx
  // and dy are 1.
  image->x0 = 0;
  image->y0 = 0;
  image->x1 = in.width;
  image->y1 = in.height;
  for (uint32_t y = 0; y < in.height; ++y) {
    // Rows are found by `rowBytes`, so the input may have padding after each row.
    const uint8_t* row = in.samples + y * in.rowBytes;
    const size_t base = static_cast<size_t>(y) * in.width;
    if (in.bitsPerSample == 8) {
      for (uint32_t x = 0; x < in.width; ++x)
        for (unsigned c = 0; c < n; ++c) image->comps[c].data[base + x] = row[x * n + c];
    } else {
      const uint16_t* row16 = reinterpret_cast<const uint16_t*>(row);
      for (uint32_t x = 0; x < in.width; ++x)
        for (unsigned c = 0; c < n; ++c) {
          uint16_t v;
          // Copying the two bytes reads the sample without relying on its alignment.
          std::memcpy(&v, row16 + x * n + c, 2);
          image->comps[c].data[base + x] = v;
        }
    }
  }

  opj_cparameters_t cp;
  // The defaults ask for 6 resolutions, which the loop below lowers for small images: a smaller
  // side of 10 leaves 4, as 1 << 3 = 8 still fits.
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  cp.cp_disto_alloc = 1;
  if (in.bitsPerPixel > 0) {
    // First layer target: width x height x rate / 8 + 200 bytes.
    const double target = static_cast<double>(in.width) * in.height * in.bitsPerPixel / 8.0 + 200.0;
    // OpenJPEG takes a compression ratio, not a size. For 1000 x 1000 RGB at 8 bits and 2 bits per
    // pixel, 3000000 / 250200 gives about 12. A target above the raw size is held at 1.
    const double raw = static_cast<double>(in.width) * in.height * n * (in.bitsPerSample / 8);
    cp.irreversible = 1;
    cp.tcp_rates[0] = static_cast<float>(std::max(1.0, raw / target));
  } else {
    cp.irreversible = 0;
    cp.tcp_rates[0] = 0;  // lossless
  }
  cp.tcp_mct = n == 3 ? 1 : 0;
  // The number of resolution levels is limited by the smaller side.
  const uint32_t smaller = std::min(in.width, in.height);
  while (cp.numresolution > 1 && (1u << (cp.numresolution - 1)) > smaller) --cp.numresolution;

  std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_compress(OPJ_CODEC_JP2));
  if (!codec) {
    error = "JPEG2000: cannot create the encoder";
    return false;
  }
  // ErrorFn writes only into an empty string, so text left by the caller would hide the real
  // message.
  error.clear();
  opj_set_error_handler(codec.get(), ErrorFn, &error);
  opj_set_warning_handler(codec.get(), QuietFn, nullptr);
  opj_set_info_handler(codec.get(), QuietFn, nullptr);
  if (!opj_setup_encoder(codec.get(), &cp, image.get())) {
    if (error.empty()) error = "JPEG2000: encoder set-up failed";
    return false;
  }
  MemoryTarget target;
  target.bytes.reserve(10000);
  std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(1 << 20, OPJ_FALSE));
  if (!stream) {
    error = "JPEG2000: cannot create the output stream";
    return false;
  }
  // No free function is given because `target` is a local; it is declared before the stream and so
  // outlives it.
  opj_stream_set_user_data(stream.get(), &target, nullptr);
  opj_stream_set_write_function(stream.get(), WriteFn);
  opj_stream_set_skip_function(stream.get(), SkipFn);
  opj_stream_set_seek_function(stream.get(), SeekFn);
  if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
      !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get())) {
    if (error.empty()) error = "JPEG2000: encoding failed";
    return false;
  }
  stream.reset();  // flushes
  out = std::move(target.bytes);
  return true;
}

}  // namespace TiffCodecs
}  // namespace Image
}  // namespace Velbrook
