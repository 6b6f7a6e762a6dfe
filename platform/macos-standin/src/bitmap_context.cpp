// The device RGB colour space and bitmap contexts: the transform from user space to the
// bitmap, and drawing an image with premultiplied source-over.
#include <CoreGraphics/CoreGraphics.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "objects.h"

using macos_standin::Kind;

// Holds nothing beyond its kind, as device RGB is the one colour space created here.
struct CGColorSpace : macos_standin::Object {
    CGColorSpace() : Object(Kind::kColorSpace) {}
};

// Holds its own reference to the colour space and drops it on destruction. The pixel buffer
// belongs to the caller, is not freed here and must outlive any drawing.
struct CGContext : macos_standin::Object {
    CGContext() : Object(Kind::kContext) {}
    ~CGContext() override { macos_standin::Release(space); }
    uint8_t* data = nullptr;
    size_t width = 0;
    size_t height = 0;
    // The distance between row starts, which may be more than width * 4 when rows are padded.
    size_t bytesPerRow = 0;
    CGColorSpace* space = nullptr;
    // bitmap point (X, Y), Y up from the bottom edge = (a x + c y + tx, b x + d y + ty)
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

namespace {

// The only format modelled: the one the decoder asks for.
constexpr CGBitmapInfo kRgbaPremultipliedBigEndian =
    static_cast<CGBitmapInfo>(kCGImageAlphaPremultipliedLast) |
    static_cast<CGBitmapInfo>(kCGBitmapByteOrder32Big);

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The downcast relies on each type passing its own Kind to Object, so the kind that Expect is
// asked for has to match the cast.
CGContext* ContextOf(CGContextRef context, const char* function) {
    return static_cast<CGContext*>(macos_standin::Expect(context, Kind::kContext, function));
}

// Rounds to the nearest whole value by adding 127 before the division: 200 at alpha 128 gives
// (25600 + 127) / 255 = 100. Alpha 255 returns c unchanged and alpha 0 gives 0, so the result
// never exceeds a.
uint8_t Premultiply(unsigned c, unsigned a) {
    return static_cast<uint8_t>((c * a + 127u) / 255u);
}

}  // namespace

// The call is recorded before the image is checked. The false says that this function takes no
// planned failure; only the Create functions do.
extern "C" size_t CGImageGetWidth(CGImageRef image) {
    macos_standin::RecordCall("CGImageGetWidth", "", false);
    return static_cast<CGImage*>(macos_standin::Expect(image, Kind::kImage, "CGImageGetWidth"))
        ->picture.width;
}

extern "C" size_t CGImageGetHeight(CGImageRef image) {
    macos_standin::RecordCall("CGImageGetHeight", "", false);
    return static_cast<CGImage*>(macos_standin::Expect(image, Kind::kImage, "CGImageGetHeight"))
        ->picture.height;
}

// NULL is accepted and does nothing, as with the real call, but it is still recorded, so a test
// can see that the release was made.
extern "C" void CGImageRelease(CGImageRef image) {
    macos_standin::RecordCall("CGImageRelease", image == nullptr ? "NULL" : "", false);
    if (image == nullptr) return;
    macos_standin::Release(macos_standin::Expect(image, Kind::kImage, "CGImageRelease"));
}

extern "C" CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) {
    // A planned failure returns before anything is constructed, so it adds no object to the
    // census.
    if (macos_standin::RecordCall("CGColorSpaceCreateDeviceRGB", "", true)) return nullptr;
    // The caller receives the first reference and has to give it back through CGColorSpaceRelease.
    return macos_standin::Adopt(new CGColorSpace);
}

extern "C" void CGColorSpaceRelease(CGColorSpaceRef space) {
    macos_standin::RecordCall("CGColorSpaceRelease", space == nullptr ? "NULL" : "", false);
    if (space == nullptr) return;
    macos_standin::Release(macos_standin::Expect(space, Kind::kColorSpace, "CGColorSpaceRelease"));
}

// Builds a context over the caller's buffer. NULL comes back either for a planned failure or for a
// combination that is not supported; only the first is marked as failed in the record.
extern "C" CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height,
                                              size_t bitsPerComponent, size_t bytesPerRow,
                                              CGColorSpaceRef space, CGBitmapInfo bitmapInfo) {
    char info[16];
    std::snprintf(info, sizeof info, "0x%04X", bitmapInfo);
    // Pointers are written as "set" or "NULL" and not as addresses, so the recorded text is the
    // same on every run.
    const std::string arguments = std::string("data=") + (data == nullptr ? "NULL" : "set") +
                                  " width=" + std::to_string(width) + " height=" + std::to_string(height) +
                                  " bitsPerComponent=" + std::to_string(bitsPerComponent) +
                                  " bytesPerRow=" + std::to_string(bytesPerRow) +
                                  " space=" + (space == nullptr ? "NULL" : "set") + " bitmapInfo=" + info;
    // Recorded ahead of the checks below, so a call with unsupported arguments also appears in the
    // record with what it asked for.
    if (macos_standin::RecordCall("CGBitmapContextCreate", arguments, true)) return nullptr;
    // Like the real call, an unsupported combination gives no context rather than an error.
    if (data == nullptr || width == 0 || height == 0 || bitsPerComponent != 8 || bytesPerRow / 4 < width ||
        space == nullptr || bitmapInfo != kRgbaPremultipliedBigEndian) {
        // The row test divides bytesPerRow instead of multiplying width, which cannot overflow.
        // For width 3, 11 bytes give 11 / 4 = 2 and are refused, while 12 give 3 and pass.
        return nullptr;
    }
    auto* colorSpace =
        static_cast<CGColorSpace*>(macos_standin::Expect(space, Kind::kColorSpace, "CGBitmapContextCreate"));
    CGContext* context = macos_standin::Adopt(new CGContext);
    context->data = static_cast<uint8_t*>(data);
    context->width = width;
    context->height = height;
    context->bytesPerRow = bytesPerRow;
    // The context takes a reference of its own, so the caller may release the colour space right
    // after this call. The destructor of CGContext gives it back.
    macos_standin::Retain(colorSpace);
    context->space = colorSpace;
    return context;
}

extern "C" void CGContextRelease(CGContextRef context) {
    macos_standin::RecordCall("CGContextRelease", context == nullptr ? "NULL" : "", false);
    if (context == nullptr) return;
    macos_standin::Release(ContextOf(context, "CGContextRelease"));
}

// The move is in user space, so it passes through the current scale before it is added. For a
// bitmap 4 high, translating by (0, 4) and then scaling by (1, -1) leaves ty = 4, a flip within
// the bitmap; the other order gives ty = -4.
extern "C" void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty) {
    macos_standin::RecordCall("CGContextTranslateCTM", Number(tx) + " " + Number(ty), false);
    CGContext* k = ContextOf(context, "CGContextTranslateCTM");
    k->tx += k->a * tx + k->c * ty;
    k->ty += k->b * tx + k->d * ty;
}

// Scales about the current user origin, which is why tx and ty stay as they are. Earlier
// translations keep their size; later ones are scaled.
extern "C" void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy) {
    macos_standin::RecordCall("CGContextScaleCTM", Number(sx) + " " + Number(sy), false);
    CGContext* k = ContextOf(context, "CGContextScaleCTM");
    k->a *= sx;
    k->b *= sx;
    k->c *= sy;
    k->d *= sy;
}

// Draws by walking the image's pixels, mapping each centre through the transform and blending it
// into the bitmap pixel it lands in. Pixels outside the bitmap are skipped, so the rectangle may
// reach past its edges.
extern "C" void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
    macos_standin::RecordCall("CGContextDrawImage",
                              Number(rect.origin.x) + " " + Number(rect.origin.y) + " " +
                                  Number(rect.size.width) + " " + Number(rect.size.height),
                              false);
    CGContext* k = ContextOf(context, "CGContextDrawImage");
    const macos_standin::Picture& p =
        static_cast<CGImage*>(macos_standin::Expect(image, Kind::kImage, "CGContextDrawImage"))->picture;
    // Only what the decoder can ask for is modelled: no rotation or shear, and one image
    // pixel onto one bitmap pixel, on the pixel grid.
    const double w = static_cast<double>(p.width);
    const double h = static_cast<double>(p.height);
    // The absolute values let mirrored drawing through: with d = -1 and a rectangle 4 high, the
    // product is -4, which still matches an image 4 high.
    if (k->b != 0 || k->c != 0 || std::fabs(k->a * rect.size.width) != w ||
        std::fabs(k->d * rect.size.height) != h) {
        macos_standin::Misuse("CGContextDrawImage", "only unscaled, unrotated drawing is modelled");
    }
    // Where the rectangle's origin corner lands in the bitmap. Under a vertical flip this corner
    // is the upper edge, but the whole-number test below holds for either edge.
    const double left = k->a * rect.origin.x + k->tx;
    const double bottom = k->d * rect.origin.y + k->ty;
    // With whole corners and one-to-one scale, each pixel centre lands on a half, such as 2.5,
    // well away from the borders between pixels, so cutting off the fraction below picks the right
    // one.
    if (std::floor(left) != left || std::floor(bottom) != bottom) {
        macos_standin::Misuse("CGContextDrawImage", "only drawing on the pixel grid is modelled");
    }
    for (size_t j = 0; j < p.height; ++j) {
        // Image row j (0 = top) is centred at this height in user space: the top row is at
        // the top of the rectangle.
        const double userY =
            rect.origin.y + rect.size.height - (static_cast<double>(j) + 0.5) * rect.size.height / h;
        for (size_t i = 0; i < p.width; ++i) {
            // The half selects the pixel's centre: column 0 of an image drawn at x = 3 without
            // scaling is at 3.5.
            const double userX = rect.origin.x + (static_cast<double>(i) + 0.5) * rect.size.width / w;
            const double bitmapX = k->a * userX + k->c * userY + k->tx;
            const double bitmapY = k->b * userX + k->d * userY + k->ty;
            // The range is tested before the casts, since converting a negative value to size_t is
            // undefined. It also keeps the row subtraction below from wrapping. Written as a
            // negation, it skips NaN as well.
            if (!(bitmapX >= 0 && bitmapX < static_cast<double>(k->width) && bitmapY >= 0 &&
                  bitmapY < static_cast<double>(k->height))) {
                continue;  // clipped
            }
            // The first buffer row is the top of the bitmap, the highest Y.
            const size_t column = static_cast<size_t>(bitmapX);
            // In a bitmap 2 high with no flip, image row 0 of a 2-row image has bitmapY 1.5,
            // giving row 2 - 1 - 1 = 0, the top. With d = -1 and ty = 2 it has bitmapY 0.5 and
            // goes to row 1.
            const size_t row = k->height - 1 - static_cast<size_t>(bitmapY);
            // The picture's rows are packed without padding, so its offset uses the width, while
            // the bitmap's offset uses bytesPerRow.
            const uint8_t* s = p.rgba.data() + (j * p.width + i) * 4;
            uint8_t* out = k->data + row * k->bytesPerRow + column * 4;
            const unsigned alpha = s[3];
            for (int ch = 0; ch < 4; ++ch) {
                // The picture holds straight colour, so it is premultiplied here. Alpha is taken
                // as it is, because multiplying it by itself would make the result too
                // transparent.
                const unsigned source = ch == 3 ? alpha : Premultiply(s[ch], alpha);
                // The bitmap already holds premultiplied values, so they are only scaled by what
                // the source leaves uncovered. With source 100, alpha 128 and 100 underneath, this
                // is 100 + (12700 + 127) / 255 = 150. The source part is at most alpha and the
                // other at most 255 - alpha, so the sum fits a byte.
                out[ch] = static_cast<uint8_t>(source + (out[ch] * (255u - alpha) + 127u) / 255u);
            }
        }
    }
}
