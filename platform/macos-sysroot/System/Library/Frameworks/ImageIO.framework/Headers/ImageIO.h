// Our declarations of the part of ImageIO that the macOS sources use (the Mac's system
// provides it; the stand-in of the GNUstep build implements it): an image source over data
// in memory and the image at an index of it. PNG and JPEG are understood; both hold one
// image, at index 0.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGImageSource* CGImageSourceRef;

// A source reading data, which it keeps a reference to; released with CFRelease. Data
// that is not a picture still gives a source, which then yields no image.
CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef options);

// The decoded image at index, or NULL when there is none or it cannot be decoded.
CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, size_t index, CFDictionaryRef options);

#ifdef __cplusplus
}
#endif
