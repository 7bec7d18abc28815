// Registration of the JBIG2 and JPEG 2000 TIFF compressions with libtiff,
// their fields, and the whole-image writer that encodes a directory's one
// strip. The encoders themselves are in jbig2_encoder.cpp and
// tiff_jpeg2000.cpp.
#include "image/tiff_codecs.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image/jbig2_encoder.h"
#include "tiff_jpeg2000.h"

namespace Velbrook {
namespace Image {
namespace TiffCodecs {

namespace {

const char kJbig2Module[] = "TIFFInitJBIG2";
const char kJpeg2000Module[] = "TIFFInitJPEG2000";
const char kClientInfoName[] = "VelbrookTiffCodecs";

// What a file's codec keeps between setting its fields and writing.
struct CodecState {
  TIFFVSetMethod parentSet = nullptr;
  TIFFVGetMethod parentGet = nullptr;
  int pseudo = 0;        // tag 65562
  int rateSetting = 0;   // TIFFTAG_JPEGQUALITY: JPEG 2000 rate in hundredths
  // The directory's compression as last set (the field methods cannot ask
  // libtiff for it without calling themselves).
  uint16_t compression = COMPRESSION_NONE;
};

std::mutex g_statesMutex;
std::map<TIFF*, std::unique_ptr<CodecState>> g_states;

// The state travels with the file as libtiff client information; the map
// only owns the memory (libtiff never frees client data).
CodecState* FindState(TIFF* tif) {
  return static_cast<CodecState*>(TIFFGetClientInfo(tif, kClientInfoName));
}

uint16_t CompressionOf(TIFF* tif) {
  uint16_t c = COMPRESSION_NONE;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &c);
  return c;
}

uint32_t DefaultT88(uint16_t compression) { return compression == kCompressionJPEG2000 ? 4 : 14; }

bool T88Allowed(uint16_t compression, uint32_t v) {
  if (compression == kCompressionJPEG2000) return v == 0 || v == 4;
  return v == 10 || v == 14;
}

int CodecVSetField(TIFF* tif, uint32_t tag, va_list ap) {
  CodecState* st = FindState(tif);
  if (!st) return 0;
  if (tag == TIFFTAG_COMPRESSION) {
    va_list copy;
    va_copy(copy, ap);
    st->compression = static_cast<uint16_t>(va_arg(copy, int));
    va_end(copy);
  }
  const uint16_t compression = st->compression;
  const bool ours = compression == kCompressionJBIG2 || compression == kCompressionJPEG2000;
  if (ours) {
    switch (tag) {
      case kTagFXExtensions:
        return 1;  // fixed, never stored
      case kTagJBIG2Pseudo:
        st->pseudo = va_arg(ap, int);
        return 1;
      case TIFFTAG_JPEGQUALITY:
        if (compression == kCompressionJPEG2000) {
          st->rateSetting = va_arg(ap, int);
          return 1;
        }
        break;
      case kTagT88Options: {
        va_list copy;
        va_copy(copy, ap);
        const uint32_t v = va_arg(copy, uint32_t);
        va_end(copy);
        if (!T88Allowed(compression, v)) {
          // Keep the old value, but the field counts as set.
          uint32_t old = DefaultT88(compression);
          TIFFGetField(tif, kTagT88Options, &old);
          if (!T88Allowed(compression, old)) old = DefaultT88(compression);
          return TIFFSetField(tif, kTagT88Options, old);
        }
        break;
      }
      default:
        break;
    }
  }
  return st->parentSet ? st->parentSet(tif, tag, ap) : 0;
}

int CodecVGetField(TIFF* tif, uint32_t tag, va_list ap) {
  CodecState* st = FindState(tif);
  if (!st) return 0;
  const uint16_t compression = st->compression;
  const bool ours = compression == kCompressionJBIG2 || compression == kCompressionJPEG2000;
  if (ours) {
    switch (tag) {
      case kTagFXExtensions:
        *va_arg(ap, uint32_t*) = 8;
        return 1;
      case kTagJBIG2Pseudo:
        *va_arg(ap, int*) = st->pseudo;
        return 1;
      case TIFFTAG_JPEGQUALITY:
        if (compression == kCompressionJPEG2000) {
          *va_arg(ap, int*) = st->rateSetting;
          return 1;
        }
        break;
      case kTagT88Options: {
        va_list copy;
        va_copy(copy, ap);
        int r = st->parentGet ? st->parentGet(tif, tag, ap) : 0;
        if (!r) {
          *va_arg(copy, uint32_t*) = DefaultT88(compression);
          r = 1;
        }
        va_end(copy);
        return r;
      }
      default:
        break;
    }
  }
  return st->parentGet ? st->parentGet(tif, tag, ap) : 0;
}

char* Name(const char* s) { return const_cast<char*>(s); }

// Field tables. "T88Options" and "JBIG2 SharedData" are kept and written by
// libtiff as ordinary custom fields; "FX Extensions" and the pseudo-tags
// are answered by the codec alone.
// Field bit 0: answered by the field methods only, never stored.
constexpr unsigned short kFieldPseudo = 0;

const TIFFFieldInfo kJbig2Fields[] = {
    {kTagFXExtensions, 0, 0, TIFF_LONG, FIELD_CUSTOM, 0, 0, Name("FX Extensions")},
    {kTagJBIG2SharedData, TIFF_VARIABLE, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1,
     Name("JBIG2 SharedData")},
    {kTagT88Options, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, Name("T88Options")},
    {kTagJBIG2Pseudo, 0, 0, TIFF_ANY, kFieldPseudo, 0, 0, Name("JBIG2 pseudo tag")},
};
const TIFFFieldInfo kJpeg2000Fields[] = {
    {kTagT88Options, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, Name("T88Options")},
    {TIFFTAG_JPEGQUALITY, 0, 0, TIFF_ANY, kFieldPseudo, 1, 0, Name("JPEG2000 rate")},
};

int InitCodec(TIFF* tif, int scheme) {
  const bool jbig2 = scheme == kCompressionJBIG2;
  const char* module = jbig2 ? kJbig2Module : kJpeg2000Module;
  const TIFFFieldInfo* fields = jbig2 ? kJbig2Fields : kJpeg2000Fields;
  const uint32_t count = jbig2 ? 4 : 2;
  // Only fields not yet known are merged (a second directory, or the other
  // codec's "T88Options").
  std::vector<TIFFFieldInfo> missing;
  for (uint32_t i = 0; i < count; ++i)
    if (!TIFFFindField(tif, fields[i].field_tag, TIFF_ANY)) missing.push_back(fields[i]);
  if (!missing.empty() &&
      TIFFMergeFieldInfo(tif, missing.data(), static_cast<uint32_t>(missing.size())) != 0) {
    TIFFErrorExt(TIFFClientdata(tif), module, "Merging %s codec-specific tags failed",
                 jbig2 ? "JBIG2" : "JPEG2000");
    return 0;
  }

  CodecState* st = FindState(tif);
  if (!st) {
    // A new file (possibly at the address of a closed one).
    auto fresh = std::make_unique<CodecState>();
    st = fresh.get();
    {
      std::lock_guard<std::mutex> lock(g_statesMutex);
      g_states[tif] = std::move(fresh);
    }
    TIFFSetClientInfo(tif, st, kClientInfoName);
  }
  st->compression = static_cast<uint16_t>(scheme);
  TIFFTagMethods* methods = TIFFAccessTagMethods(tif);
  if (!methods) {
    TIFFErrorExt(TIFFClientdata(tif), module, "No space for %s state block",
                 jbig2 ? "JBIG2" : "JPEG2000");
    return 0;
  }
  if (methods->vsetfield != CodecVSetField) {
    st->parentSet = methods->vsetfield;
    methods->vsetfield = CodecVSetField;
  }
  if (methods->vgetfield != CodecVGetField) {
    st->parentGet = methods->vgetfield;
    methods->vgetfield = CodecVGetField;
  }
  // "T88Options" starts at its default, so it can be read (and is written)
  // before anyone sets it; a file being read replaces it with its own.
  uint32_t t88 = 0;
  if (!TIFFGetField(tif, kTagT88Options, &t88) || !T88Allowed(st->compression, t88))
    TIFFSetField(tif, kTagT88Options, DefaultT88(st->compression));
  return 1;
}

bool WriteJbig2(TIFF* tif, const uint8_t* rows, uint32_t width, uint32_t length,
                tmsize_t scanline, uint32_t usedRows) {
  uint16_t bits = 1, spp = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (bits != 1 || spp != 1) {
    TIFFErrorExt(TIFFClientdata(tif), kJbig2Module,
                 "JBIG2 compression needs one-bit, one-sample images (%u bits, %u samples)",
                 static_cast<unsigned>(bits), static_cast<unsigned>(spp));
    return false;
  }
  // The bitmap is the whole image; rows not given stay blank.
  std::vector<uint8_t> bitmap(static_cast<size_t>(scanline) * length, 0);
  if (usedRows) std::memcpy(bitmap.data(), rows, static_cast<size_t>(scanline) * usedRows);

  uint32_t t88 = 14;
  TIFFGetField(tif, kTagT88Options, &t88);
  // Both option values are coded as one generic region: symbol coding with
  // a shared dictionary (T88Options 10) is not provided, so no
  // "JBIG2 SharedData" is written.
  Jbig2::Bitmap bm{bitmap.data(), width, length, static_cast<size_t>(scanline)};
  std::vector<uint8_t> encoded;
  try {
    encoded = Jbig2::EncodeGeneric(bm, Jbig2::GenericOptions{});
  } catch (const std::exception& e) {
    TIFFErrorExt(TIFFClientdata(tif), kJbig2Module, "%s", e.what());
    return false;
  }
  return TIFFWriteRawStrip(tif, 0, encoded.data(), static_cast<tmsize_t>(encoded.size())) ==
         static_cast<tmsize_t>(encoded.size());
}

bool WriteJpeg2000(TIFF* tif, const uint8_t* rows, uint32_t width, uint32_t length,
                   tmsize_t scanline, uint32_t usedRows, const CodecState& st) {
  Jpeg2000Input in;
  uint16_t bits = 8, spp = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if ((bits != 8 && bits != 16) || spp == 0 || planar != PLANARCONFIG_CONTIG) {
    TIFFErrorExt(TIFFClientdata(tif), kJpeg2000Module,
                 "JPEG2000 compression needs interleaved 8- or 16-bit samples");
    return false;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(scanline) * length, 0);
  if (usedRows) std::memcpy(buffer.data(), rows, static_cast<size_t>(scanline) * usedRows);
  in.samples = buffer.data();
  in.width = width;
  in.height = length;
  in.components = spp;
  in.bitsPerSample = bits;
  in.rowBytes = static_cast<size_t>(scanline);
  float r = static_cast<float>(st.rateSetting) / 100.0f;
  if (r == 1.0f) r = 0.0f;
  in.bitsPerPixel = r;
  std::vector<uint8_t> encoded;
  std::string error;
  if (!EncodeJpeg2000(in, encoded, error)) {
    TIFFErrorExt(TIFFClientdata(tif), kJpeg2000Module, "%s", error.c_str());
    return false;
  }
  return TIFFWriteRawStrip(tif, 0, encoded.data(), static_cast<tmsize_t>(encoded.size())) ==
         static_cast<tmsize_t>(encoded.size());
}

}  // namespace

void Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFRegisterCODEC(kCompressionJBIG2, "ISO JBIG2", InitCodec);
    TIFFRegisterCODEC(kCompressionJPEG2000, "JPEG2000", InitCodec);
  });
}

bool WriteImage(TIFF* tif, const void* rows, size_t size) {
  const uint16_t compression = CompressionOf(tif);
  const bool jbig2 = compression == kCompressionJBIG2;
  const char* module = jbig2 ? kJbig2Module : kJpeg2000Module;
  CodecState* st = FindState(tif);
  if ((!jbig2 && compression != kCompressionJPEG2000) || !st) {
    TIFFErrorExt(TIFFClientdata(tif), "TiffCodecs::WriteImage",
                 "The directory's compression is not JBIG2 or JPEG2000 (%u)",
                 static_cast<unsigned>(compression));
    return false;
  }
  uint32_t width = 0, length = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length) || width == 0 || length == 0) {
    TIFFErrorExt(TIFFClientdata(tif), module, "Image width and length must be set");
    return false;
  }
  if (TIFFNumberOfStrips(tif) != 1) {
    TIFFErrorExt(TIFFClientdata(tif), module,
                 "The whole image must be one strip (RowsPerStrip = ImageLength); %u strips",
                 static_cast<unsigned>(TIFFNumberOfStrips(tif)));
    return false;
  }
  const tmsize_t scanline = TIFFScanlineSize(tif);
  if (scanline <= 0) return false;
  size_t whole = size / static_cast<size_t>(scanline);
  if (size % static_cast<size_t>(scanline) != 0)
    TIFFWarningExt(TIFFClientdata(tif), module, "fractional scanline discarded");
  const uint32_t used = static_cast<uint32_t>(std::min<size_t>(whole, length));
  const uint8_t* bytes = static_cast<const uint8_t*>(rows);
  return jbig2 ? WriteJbig2(tif, bytes, width, length, scanline, used)
               : WriteJpeg2000(tif, bytes, width, length, scanline, used, *st);
}

void Close(TIFF* tif) {
  if (!tif) return;
  // The state outlives TIFFClose, which still reads fields while it
  // writes the directory.
  std::unique_ptr<CodecState> st;
  {
    std::lock_guard<std::mutex> lock(g_statesMutex);
    auto it = g_states.find(tif);
    if (it != g_states.end()) {
      st = std::move(it->second);
      g_states.erase(it);
    }
  }
  TIFFClose(tif);
}

}  // namespace TiffCodecs
}  // namespace Image
}  // namespace Velbrook
