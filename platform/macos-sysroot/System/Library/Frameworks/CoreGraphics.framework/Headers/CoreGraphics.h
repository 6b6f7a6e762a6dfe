// Our declarations of the part of CoreGraphics that the macOS sources and the stand-in's
// tests use (the Mac's system provides it; the stand-in of the GNUstep build implements
// it): images, the device RGB colour space and bitmap contexts with their drawing transform.
//
// Semantics relied on: user space has its origin at the bottom left with y growing upwards;
// a bitmap context's first buffer row is the top of the drawing. Drawing an image into a
// rectangle puts the image's top row at the rectangle's top, so under the identity
// transform the picture's top row lands in the first buffer row. Drawing composites
// premultiplied source-over onto what the buffer already holds.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef double CGFloat;

struct CGPoint {
    CGFloat x;
    CGFloat y;
};
struct CGSize {
    CGFloat width;
    CGFloat height;
};
struct CGRect {
    struct CGPoint origin;
    struct CGSize size;
};
typedef struct CGPoint CGPoint;
typedef struct CGSize CGSize;
typedef struct CGRect CGRect;

static inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    CGRect rect;
    rect.origin.x = x;
    rect.origin.y = y;
    rect.size.width = width;
    rect.size.height = height;
    return rect;
}

typedef struct CGImage* CGImageRef;
typedef struct CGColorSpace* CGColorSpaceRef;
typedef struct CGContext* CGContextRef;

typedef uint32_t CGImageAlphaInfo;
enum { kCGImageAlphaPremultipliedLast = 1 };

typedef uint32_t CGBitmapInfo;
enum { kCGBitmapByteOrder32Big = 4u << 12 };

size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
void CGImageRelease(CGImageRef image);  // NULL is allowed

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
void CGColorSpaceRelease(CGColorSpaceRef space);  // NULL is allowed

// A context drawing into data, which the caller owns and keeps alive. The context keeps
// its own reference to space. NULL for a format it cannot draw into.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
void CGContextRelease(CGContextRef context);  // NULL is allowed

// Both change the transform from user space to the bitmap: the given translation or
// scale is applied to user coordinates first.
void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy);

void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image);

#ifdef __cplusplus
}
#endif
