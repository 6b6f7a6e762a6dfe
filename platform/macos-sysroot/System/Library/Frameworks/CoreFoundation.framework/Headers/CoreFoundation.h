// Our declarations of the part of CoreFoundation that the macOS sources use (the Mac's
// system provides it; the stand-in of the GNUstep build implements it): opaque object
// handles and CFRelease. Foundation objects are toll-free bridged, so an NSData pointer
// may be passed wherever a CFDataRef is taken.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef const void* CFTypeRef;
typedef const struct __CFData* CFDataRef;
typedef const struct __CFDictionary* CFDictionaryRef;

// Drops one reference to an object made by a Create call. Passing NULL is an error.
void CFRelease(CFTypeRef object);

#ifdef __cplusplus
}
#endif
