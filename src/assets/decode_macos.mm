// Picture decoding on macOS: ImageIO reads the PNG or JPEG and CoreGraphics draws it into
// our own buffer as premultiplied R, G, B, A bytes, top row first.
#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>
#include <ImageIO/ImageIO.h>

#include <cstdint>
#include <cstdlib>

#include "assets/cached_image.h"

namespace {

// 8 bits per component, R, G, B, A in memory order, colour premultiplied by alpha.
constexpr CGBitmapInfo kPremultipliedRgbaBytes = static_cast<CGBitmapInfo>(kCGImageAlphaPremultipliedLast) |
                                                 static_cast<CGBitmapInfo>(kCGBitmapByteOrder32Big);

// The first image of the picture, or NULL. The bytes are only borrowed for the call, so
// they are wrapped rather than copied; the source keeps its own reference meanwhile.
CGImageRef CreateFirstImage(const void* data, size_t size) {
    NSData* wrapped = [[NSData alloc] initWithBytesNoCopy:const_cast<void*>(data)
                                                   length:size
                                             freeWhenDone:NO];
    if (wrapped == nil) return nullptr;
    CGImageRef image = nullptr;
    CGImageSourceRef source = CGImageSourceCreateWithData((CFDataRef)wrapped, nullptr);
    if (source != nullptr) {
        image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
        CFRelease(source);
    }
    [wrapped release];
    return image;
}

}  // namespace

bool DecodeCachedImage(const void* data, size_t size, CachedImage* image) {
    if (data == nullptr || size == 0 || image == nullptr) return false;
    CGImageRef picture = CreateFirstImage(data, size);
    if (picture == nullptr) return false;

    const size_t width = CGImageGetWidth(picture);
    const size_t height = CGImageGetHeight(picture);
    size_t bytes = 0;
    if (!ImageByteCount(width, height, &bytes)) {
        CGImageRelease(picture);
        return false;
    }
    // Zeroed, because drawing composites over what the buffer holds: transparent parts
    // of the picture must come out as zero bytes, not as whatever the allocator left.
    auto* pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (pixels == nullptr) {
        CGImageRelease(picture);
        return false;
    }
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = nullptr;
    if (space != nullptr) {
        context = CGBitmapContextCreate(pixels, width, height, 8, width * 4, space, kPremultipliedRgbaBytes);
        CGColorSpaceRelease(space);  // the context holds its own reference
    }
    if (context == nullptr) {
        std::free(pixels);
        CGImageRelease(picture);
        return false;
    }
    // Drawn without a flip: a bitmap context's first row is the top of the drawing, so the
    // picture's top row lands in row 0, as the samplers and the other platforms expect.
    CGContextDrawImage(context, CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)),
                       picture);
    CGContextRelease(context);
    CGImageRelease(picture);

    image->width = width;
    image->height = height;
    image->pixels = pixels;
    return true;
}
