#!/usr/bin/env python3
"""Writes the PNG and PiPL seed corpora of the fuzz targets (small, deterministic files).

Run from anywhere: python3 fuzz/seeds/make_seeds.py. The JPEG seeds come from
make_jpeg_seeds.c, the sequence-pattern seeds are plain texts kept as they are.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus")


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, extra=b"", interlace=0):
    """rows: the raw filtered scanlines (each starting with its filter byte)."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def channels(colour):
    return {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]


def gradient_rows(width, height, depth, colour, filters=(0, 1, 2, 3, 4)):
    bits = depth * channels(colour)
    row_bytes = (width * bits + 7) // 8
    out = bytearray()
    for y in range(height):
        out.append(filters[y % len(filters)])
        out.extend(((x * 37 + y * 11) & 0xFF) for x in range(row_bytes))
    return bytes(out)


def adam7_rows(width, height, depth, colour):
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    bits = depth * channels(colour)
    out = bytearray()
    for x0, y0, dx, dy in passes:
        pw = (width - x0 + dx - 1) // dx if width > x0 else 0
        ph = (height - y0 + dy - 1) // dy if height > y0 else 0
        if pw == 0 or ph == 0:
            continue
        for y in range(ph):
            out.append(0)
            out.extend(((i * 53 + y) & 0xFF) for i in range((pw * bits + 7) // 8))
    return bytes(out)


def write(folder, name, data):
    path = os.path.join(CORPUS, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def png_seeds():
    seeds = {
        "rgba8.png": png(7, 5, 8, 6, gradient_rows(7, 5, 8, 6)),
        "rgb8.png": png(6, 4, 8, 2, gradient_rows(6, 4, 8, 2)),
        "rgb16.png": png(3, 3, 16, 2, gradient_rows(3, 3, 16, 2)),
        "rgba16.png": png(2, 3, 16, 6, gradient_rows(2, 3, 16, 6)),
        "grey1.png": png(9, 3, 1, 0, gradient_rows(9, 3, 1, 0)),
        "grey4.png": png(5, 2, 4, 0, gradient_rows(5, 2, 4, 0)),
        "grey8_trns.png": png(4, 4, 8, 0, gradient_rows(4, 4, 8, 0), chunk(b"tRNS", b"\x00\x25")),
        "grey_alpha8.png": png(4, 3, 8, 4, gradient_rows(4, 3, 8, 4)),
        "grey_alpha16.png": png(2, 2, 16, 4, gradient_rows(2, 2, 16, 4)),
        "palette2_trns.png": png(6, 3, 2, 3, gradient_rows(6, 3, 2, 3),
                                 chunk(b"PLTE", bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])) +
                                 chunk(b"tRNS", b"\x00\x80")),
        "palette8.png": png(3, 3, 8, 3, bytes([0, 0, 1, 2, 0, 2, 1, 0, 0, 0, 1, 1]),
                            chunk(b"PLTE", bytes([10, 20, 30, 40, 50, 60, 70, 80, 90]))),
        "rgb8_trns.png": png(3, 2, 8, 2, gradient_rows(3, 2, 8, 2), chunk(b"tRNS", b"\x00\x25\x00\x4a\x00\x6f")),
        "interlaced_rgba8.png": png(11, 9, 8, 6, adam7_rows(11, 9, 8, 6), interlace=1),
        "interlaced_grey2.png": png(10, 10, 2, 0, adam7_rows(10, 10, 2, 0), interlace=1),
        "one_pixel.png": png(1, 1, 8, 6, b"\x00\x80\x40\x20\x80"),
        "gamma_text.png": png(2, 2, 8, 2, gradient_rows(2, 2, 8, 2),
                              chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"tEXt", b"Comment\x00seed")),
    }
    for name, data in seeds.items():
        write("decode_image", name, data)
        write("image_read", name, data)


# The PiPL as the build writes it (Windows layout) and its macOS forms.
PROPS = [
    ("kind", "code", "eFKT"), ("name", "pascal", "Pleatwise"), ("catg", "pascal", "kavo-Tools"),
    ("8664", "cstring", "EffectMain"), ("ePVR", "pair", (2, 0)), ("eSVR", "pair", (13, 29)),
    ("eVER", "u32", 0x00080001), ("eINF", "u32", 0), ("eGLO", "u32", 0x02000444),
    ("eGL2", "u32", 0x08009400), ("eMNA", "pascal", "KAVO Pleatwise"), ("aeFL", "u32", 0),
]


def pipl(props, big, vendor="8BIM"):
    def u32(v):
        return struct.pack(">I" if big else "<I", v)

    def u16(v):
        return struct.pack(">H" if big else "<H", v)

    def code(text):
        return u32(struct.unpack(">I", text.encode())[0])

    body = b""
    for key, kind, value in props:
        if kind == "code":
            data = code(value)
        elif kind == "pascal":
            data = bytes([len(value)]) + value.encode()
        elif kind == "cstring":
            data = value.encode() + b"\x00"
        elif kind == "u16":
            data = u16(value)
        elif kind == "pair":
            data = u16(value[0]) + u16(value[1])
        else:
            data = u32(value)
        padded = (len(data) + 3) & ~3
        exact = big or kind == "u16"  # a 16-bit info word declares its own 2 bytes
        body += code(vendor) + code(key) + u32(0) + u32(len(data) if exact else padded)
        body += data + b"\x00" * (padded - len(data))
    head = (b"" if big else u16(1)) + u32(0) + u32(len(props))
    return head + body


def resource_file(data):
    payload = struct.pack(">I", len(data)) + data
    header = struct.pack(">IIII", 256, 256 + len(payload), len(payload), 50)
    return header + b"\x00" * (256 - 16) + payload + header + b"\x00" * 34


def pipl_seeds():
    mac_props = [p if p[0] != "8664" else ("mi64", "pascal", "EffectMain") for p in PROPS]
    seeds = {
        "windows.pipl": pipl(PROPS, big=False),
        "macos.pipl": pipl(mac_props, big=True),
        "macos_resource_file.rsrc": resource_file(pipl(mac_props, big=True)),
        "windows_other_vendor.pipl": pipl(PROPS[:3], big=False, vendor="ADBE"),
        "windows_info_u16.pipl": pipl([("eINF", "u16", 0)], big=False),
        "macos_arm.pipl": pipl([("ma64", "pascal", "EffectMain"), ("eMNA", "pascal", "X")], big=True),
    }
    for name, data in seeds.items():
        write("pipl", name, data)


if __name__ == "__main__":
    png_seeds()
    pipl_seeds()
