// Straight images to premultiplied ARGB worlds and back, at the three host depths.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "io/frame_io.h"

namespace pwio {
namespace {

// 0..1, with NaN going to 0 so that no integer conversion below ever sees one.
float Unit(float v) {
    // The test is negated because comparisons with NaN are false: NaN lands here with zero and the
    // negatives, while a plain v <= 0 would let it through. Positive infinity fails the next test
    // and becomes 1.
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// Rounds to nearest by adding a half and letting the cast cut the fraction, which works because
// unit is never negative. 0.5 at scale 255 gives 127.5 + 0.5 = 128; 1 at scale 32768 gives
// 32768.5, cut to 32768, which still fits 16 bits. For integer channels only, since a float would
// keep the added half.
template <typename T>
T Quantise(float unit, float fullScale) {
    return static_cast<T>(unit * fullScale + 0.5f);
}

// One world pixel in memory order, alpha first. Four members of one type leave no padding, so
// sizeof is 4, 8 or 16 bytes and the struct can be copied to and from a row whole.
template <typename Channel>
struct Pixel {
    Channel a, r, g, b;
};

// Source rows are packed R, G, B, A floats, while destination rows are rowbytes apart, so bytes
// past the last pixel of a row stay untouched. Nothing is checked here: img.rgba must hold width *
// height * 4 floats and base must reach every row.
template <typename Channel>
void WriteRows(const Image& img, unsigned char* base, ptrdiff_t rowbytes, float fullScale) {
    for (int y = 0; y < img.height; ++y) {
        unsigned char* row = base + static_cast<ptrdiff_t>(y) * rowbytes;
        const float* src = img.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(img.width) * 4u;
        for (int x = 0; x < img.width; ++x, src += 4) {
            const float a = Unit(src[3]);
            Pixel<Channel> p;
            // Colour is multiplied by alpha before the single rounding, so it can't come out above
            // the stored alpha. Red 0.5 under alpha 0.5 at 8 bits is 0.25 * 255 + 0.5 = 64.25,
            // stored as 64 beside alpha 128. Float channels are clamped to 0..1 too, but not
            // scaled.
            if constexpr (std::is_floating_point_v<Channel>) {
                p = {a, Unit(src[0]) * a, Unit(src[1]) * a, Unit(src[2]) * a};
            } else {
                p = {Quantise<Channel>(a, fullScale), Quantise<Channel>(Unit(src[0]) * a, fullScale),
                     Quantise<Channel>(Unit(src[1]) * a, fullScale),
                     Quantise<Channel>(Unit(src[2]) * a, fullScale)};
            }
            // Copying through memcpy means the row needs no particular alignment for Channel.
            std::memcpy(row + static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof p), &p, sizeof p);
        }
    }
}

// The reverse of WriteRows. img.rgba must already have its full size, because the rows are written
// through its raw pointer. The full scale cancels out of the colour division, so only alpha needs
// it: red 64 under alpha 128 is 64 / 128 = 0.5.
template <typename Channel>
void ReadRows(const WorldView& world, Image& img, float fullScale) {
    const auto* base = static_cast<const unsigned char*>(world.data);
    for (int y = 0; y < world.height; ++y) {
        const unsigned char* row = base + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(world.rowbytes);
        float* dst = img.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(world.width) * 4u;
        for (int x = 0; x < world.width; ++x, dst += 4) {
            Pixel<Channel> p;
            std::memcpy(&p, row + static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof p), sizeof p);
            const float a = static_cast<float>(p.a);
            // A 16-bit alpha stored above 32768 is clamped to 1 here.
            const float alpha = Unit(a / fullScale);
            dst[3] = alpha;
            // Without alpha there is no colour to recover, and dividing would be by zero. Negative
            // and NaN alpha in a float world also end here, as Unit has made them 0.
            if (!(alpha > 0.0f)) {
                dst[0] = dst[1] = dst[2] = 0.0f;
                continue;
            }
            // Dividing the stored values directly keeps 8 and 16-bit colour exact where
            // the premultiplied value allows it.
            dst[0] = Unit(static_cast<float>(p.r) / a);
            dst[1] = Unit(static_cast<float>(p.g) / a);
            dst[2] = Unit(static_cast<float>(p.b) / a);
        }
    }
}

// World pixels for every pair of 8-bit straight alpha and colour, made by the conversion
// above, so that converting bytes through the table gives exactly its results.
template <typename Channel>
struct ByteTable {
    // Indexed by the alpha byte alone. One colour table is enough for red, green and blue because
    // the conversion treats the three alike.
    Channel alpha[256];
    Channel colour[256][256];  // [alpha][colour]
};

// Builds a 256 by 256 test image with alpha growing down the rows and colour along the columns,
// sends it through WriteRows and picks the results apart. At 8 bits, alpha 128 with colour 64
// gives 64 * 128 / 255 = 32.1, stored as 32.
template <typename Channel>
std::unique_ptr<ByteTable<Channel>> MakeByteTable(float fullScale) {
    Image img;
    img.width = 256;
    img.height = 256;
    img.rgba.resize(256u * 256u * 4u);
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            float* p = &img.rgba[(static_cast<size_t>(a) * 256u + static_cast<size_t>(c)) * 4u];
            // The three colours get the same value, so reading back r alone below covers them all.
            p[0] = p[1] = p[2] = static_cast<float>(c) / 255.0f;
            p[3] = static_cast<float>(a) / 255.0f;
        }
    }
    std::vector<Pixel<Channel>> world(256u * 256u);
    WriteRows<Channel>(img, reinterpret_cast<unsigned char*>(world.data()),
                       static_cast<ptrdiff_t>(256u * sizeof(Pixel<Channel>)), fullScale);
    auto table = std::make_unique<ByteTable<Channel>>();
    for (int a = 0; a < 256; ++a) {
        // Alpha is the same along a whole row, so the first column stands for it.
        table->alpha[a] = world[static_cast<size_t>(a) * 256u].a;
        for (int c = 0; c < 256; ++c) table->colour[a][c] = world[static_cast<size_t>(a) * 256u + c].r;
    }
    return table;
}

// True when the table turns an opaque byte pixel into its own bytes, alpha first, as the
// 8-bit conversion does: an opaque row is then only its bytes moved round.
template <typename Channel>
bool OpaqueIsByteRotation(const ByteTable<Channel>& t) {
    // Wider channels can't be made by moving bytes, so the answer is known at compile time and the
    // fast path stays off.
    if constexpr (!std::is_same_v<Channel, uint8_t>) {
        (void)t;
        return false;
    } else {
        // Checks the finished table instead of assuming it: a change in the rounding that altered
        // one opaque value would turn the shortcut off and not change the output.
        for (int c = 0; c < 256; ++c)
            if (t.colour[255][c] != c) return false;
        return t.alpha[255] == 255;
    }
}

// Writes a row as opaque ARGB bytes, turning each R, G, B, A word by a byte, four pixels at
// a time; true when every alpha byte was 255. Otherwise what it wrote is not the row's
// conversion, and the caller writes the row again.
bool WriteOpaqueByteRow(const unsigned char* src, unsigned char* row, int width) {
    // R, G, B, A loads here as a word with alpha in its top byte. Bytes 10 20 30 FF (hex) read as
    // FF302010, rotate left by 8 to 302010FF, and store as FF 10 20 30, which is A, R, G, B.
    if constexpr (std::endian::native == std::endian::little) {
        using Words = uint32_t __attribute__((vector_size(16)));
        // Starts with all bits set, so that after the ANDs a top byte is still 255 only if every
        // alpha seen in that lane was.
        Words all = {~0u, ~0u, ~0u, ~0u};
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            Words v;
            std::memcpy(&v, src + 4 * x, sizeof v);
            all &= v;
            v = (v << 8) | (v >> 24);
            std::memcpy(row + 4 * x, &v, sizeof v);
        }
        // Folds the four lanes into one word, which the last zero to three pixels then join.
        uint32_t alpha = all[0] & all[1] & all[2] & all[3];
        for (; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, src + 4 * x, 4);
            alpha &= v;
            v = std::rotl(v, 8);
            std::memcpy(row + 4 * x, &v, 4);
        }
        // The colour bits were ANDed along with alpha and are dropped here.
        return (alpha >> 24) == 0xFFu;
    } else {
        // Other byte orders go a byte at a time, with the same output and the same answer about
        // alpha.
        uint32_t alpha = 0xFFu;
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = src + 4 * x;
            unsigned char* q = row + 4 * x;
            alpha &= p[3];
            q[0] = 255;
            q[1] = p[0];
            q[2] = p[1];
            q[3] = p[2];
        }
        return alpha == 0xFFu;
    }
}

// Rows in bytes are packed at width * 4. Each Channel type has its own table, built on the first
// call with that call's fullScale and kept for the rest of the run, so a Channel must keep to one
// scale.
template <typename Channel>
void WriteByteRows(const unsigned char* bytes, int width, int height, unsigned char* base, ptrdiff_t rowbytes,
                   float fullScale) {
    static const std::unique_ptr<ByteTable<Channel>> table = MakeByteTable<Channel>(fullScale);
    static const bool opaqueIsRotation = OpaqueIsByteRotation(*table);
    const ByteTable<Channel>& t = *table;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = base + static_cast<ptrdiff_t>(y) * rowbytes;
        const unsigned char* src = bytes + static_cast<size_t>(y) * static_cast<size_t>(width) * 4u;
        // One pixel that isn't opaque makes the row fail, and the loop below then overwrites all
        // of it from src. For that, src must not overlap the destination.
        if (opaqueIsRotation && WriteOpaqueByteRow(src, row, width)) continue;
        for (int x = 0; x < width; ++x, src += 4) {
            const auto& byAlpha = t.colour[src[3]];
            const Pixel<Channel> p = {t.alpha[src[3]], byAlpha[src[0]], byAlpha[src[1]], byAlpha[src[2]]};
            std::memcpy(row + static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof p), &p, sizeof p);
        }
    }
}

}  // namespace

// Takes pixels from the decoded source if there is one, else from rgba8, else from the float
// image. The checks made here return false without touching error; only the decoder is handed it.
bool SourceFrameToWorld(const SourceFrame& frame, int depth, void* data, long rowbytes, std::string& error) {
    if (!data || frame.width <= 0 || frame.height <= 0 || (depth != 8 && depth != 16 && depth != 32))
        return false;
    const size_t size = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4u;
    const std::vector<unsigned char>* bytes = &frame.rgba8;
    if (frame.decoded) {
        bytes = frame.decoded->Rgba8(error);
        if (!bytes) return false;
    } else if (frame.rgba8.empty()) {
        const Image& img = frame.image;
        // ImageToWorld returns nothing and quietly skips an image it can't use, so a mismatch has
        // to be caught here to be reported.
        if (img.width != frame.width || img.height != frame.height || img.rgba.size() < size) return false;
        ImageToWorld(img, depth, data, rowbytes);
        return true;
    }
    // A longer buffer is accepted and its tail ignored; a shorter one would be read past its end.
    if (bytes->size() < size) return false;
    auto* base = static_cast<unsigned char*>(data);
    switch (depth) {
        case 8:
            WriteByteRows<uint8_t>(bytes->data(), frame.width, frame.height, base, rowbytes, 255.0f);
            break;
        case 16:
            WriteByteRows<uint16_t>(bytes->data(), frame.width, frame.height, base, rowbytes, 32768.0f);
            break;
        // Only 32 reaches this, as other depths were refused at the top.
        default:
            WriteByteRows<float>(bytes->data(), frame.width, frame.height, base, rowbytes, 1.0f);
            break;
    }
    return true;
}

bool SourceFrameToWorld(const SourceFrame& frame, int depth, void* data, long rowbytes) {
    std::string error;
    return SourceFrameToWorld(frame, depth, data, rowbytes, error);
}

// Does nothing at all for missing data, an empty or short image, or another depth, and the caller
// isn't told.
void ImageToWorld(const Image& img, int depth, void* data, long rowbytes) {
    if (!data || img.width <= 0 || img.height <= 0 ||
        img.rgba.size() < static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4u)
        return;
    auto* base = static_cast<unsigned char*>(data);
    switch (depth) {
        case 8:
            WriteRows<uint8_t>(img, base, rowbytes, 255.0f);
            break;
        case 16:
            WriteRows<uint16_t>(img, base, rowbytes, 32768.0f);
            break;
        case 32:
            WriteRows<float>(img, base, rowbytes, 1.0f);
            break;
        default:
            break;
    }
}

// A world without data, size or a known depth gives a default Image, so callers have to look at
// the result before using its pixels.
Image WorldToImage(const WorldView& world) {
    Image img;
    if (!world.data || world.width <= 0 || world.height <= 0) return img;
    if (world.depth != 8 && world.depth != 16 && world.depth != 32) return img;
    img.width = world.width;
    img.height = world.height;
    // Sized before the switch because ReadRows writes into this storage without growing it.
    img.rgba.assign(static_cast<size_t>(world.width) * static_cast<size_t>(world.height) * 4u, 0.0f);
    switch (world.depth) {
        case 8:
            ReadRows<uint8_t>(world, img, 255.0f);
            break;
        case 16:
            ReadRows<uint16_t>(world, img, 32768.0f);
            break;
        default:
            ReadRows<float>(world, img, 1.0f);
            break;
    }
    return img;
}

}  // namespace pwio
