#!/usr/bin/env python3
"""Writes the seed corpora of the image fuzz targets.

image_psd:    small Photoshop files made here (raw and PackBits, 8 and 16
              bits, grey, RGB, CMYK, transparency, a profile resource, a
              layered file without merged image).
image_magick: tiny TIFF, PNG, BMP and PGM files made by the "gm" program
              from computed pixels, and a text file.

Run from anywhere: python3 image/fuzz/make_corpus.py
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def packbits(row):
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run >= 3:
            out += struct.pack('b', 1 - run) + bytes([row[i]])
            i += run
            continue
        start = i
        while i < len(row) and i - start < 128:
            if i + 2 < len(row) and row[i] == row[i + 1] == row[i + 2]:
                break
            i += 1
        out += struct.pack('b', i - start - 1) + bytes(row[start:i])
    return bytes(out)


def resource(rid, data):
    out = b'8BIM' + struct.pack('>HH', rid, 0) + struct.pack('>I', len(data)) + data
    return out + (b'\0' if len(data) % 2 else b'')


def psd(mode, depth, w, h, channels, rle=False, icc=b'', layers=0, merged=True, version=1):
    out = b'8BPS' + struct.pack('>H', version) + b'\0' * 6
    out += struct.pack('>HIIHH', len(channels), h, w, depth, mode)
    out += struct.pack('>I', 0)
    res = resource(1039, icc) if icc else b''
    res += resource(1005, struct.pack('>IHHIHH', 150 << 16, 1, 2, 150 << 16, 1, 2))
    if layers:
        res += resource(1057, struct.pack('>IB', 1, 1 if merged else 0) + b'\0' * 12)
    out += struct.pack('>I', len(res)) + res
    lw = '>I' if version == 1 else '>Q'
    if layers:
        info = struct.pack(lw, 2) + struct.pack('>h', layers)
        out += struct.pack(lw, len(info)) + info
    else:
        out += struct.pack(lw, 0)
    row_bytes = (w + 7) // 8 if depth == 1 else w * depth // 8
    if not rle:
        return out + struct.pack('>H', 0) + b''.join(channels)
    counts, data = b'', b''
    for ch in channels:
        for y in range(h):
            p = packbits(ch[y * row_bytes:(y + 1) * row_bytes])
            counts += struct.pack('>H' if version == 1 else '>I', len(p))
            data += p
    return out + struct.pack('>H', 1) + counts + data


def channel(w, h, seed, step=1):
    return bytes(((i // step) * 7 + seed) & 0xff if (i // step) % 9 > 3 else seed & 0xff
                 for i in range(w * h * step))


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def main():
    out = os.path.join(HERE, 'corpus', 'image_psd')
    fake_icc = b'\0\0\0\x80' + b'acsp' * 31  # bytes only; the reader does not parse them
    write(out, 'rgba_rle.psd', psd(3, 8, 12, 5, [channel(12, 5, s) for s in (1, 50, 99, 200)], rle=True, icc=fake_icc))
    write(out, 'grey16_raw.psd', psd(1, 16, 7, 3, [channel(7, 3, 5, 2)]))
    write(out, 'cmyk_rle.psd', psd(4, 8, 9, 4, [channel(9, 4, s) for s in (3, 4, 5, 6)], rle=True))
    write(out, 'bitmap.psd', psd(0, 1, 16, 2, [bytes([0xa5, 0x0f, 0xff, 0x00])]))
    write(out, 'layered_no_merged.psd', psd(3, 8, 4, 4, [bytes(16)] * 3, layers=2, merged=False))
    write(out, 'large_document.psd', psd(3, 8, 5, 2, [channel(5, 2, s) for s in (9, 8, 7)], rle=True, version=2))

    out = os.path.join(HERE, 'corpus', 'image_magick')
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        samples = {'rgb': 3, 'rgba': 4, 'gray': 1, 'cmyk': 4}
        for name, src in (('rgb.tif', 'rgb'), ('alpha.png', 'rgba'), ('rgb.bmp', 'rgb'),
                          ('grey.pgm', 'gray'), ('cmyk.tif', 'cmyk'), ('grey16.tif', 'gray')):
            depth = 16 if '16' in name else 8
            raw = os.path.join(tmp, name + '.raw')
            with open(raw, 'wb') as f:  # exactly one frame of samples
                f.write(bytes((i * 29) & 0xff for i in range(6 * 4 * samples[src] * depth // 8)))
            subprocess.check_call(['gm', 'convert', '-size', '6x4', '-depth', str(depth), src + ':' + raw,
                                   '-density', '150x150', os.path.join(out, name)])
    write(out, 'text.txt', b'not an image at all\n')


if __name__ == '__main__':
    main()
