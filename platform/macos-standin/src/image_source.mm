// CGImageSource over data in memory. The data arrives as a CFDataRef that is really an
// NSData (toll-free bridging), so the source keeps it alive with -retain, as ImageIO keeps
// a reference to its data.
#include <Foundation/Foundation.h>
#include <ImageIO/ImageIO.h>

#include <string>

#include "objects.h"

using macos_standin::Kind;

struct CGImageSource : macos_standin::Object {
    CGImageSource() : Object(Kind::kImageSource) {}
    ~CGImageSource() override { [data release]; }
    NSData* data = nil;
};

extern "C" CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef options) {
    NSData* bytes = (NSData*)data;
    std::string arguments =
        "data=" + (bytes == nil ? std::string("NULL") : std::to_string([bytes length]) + " bytes");
    arguments += options == nullptr ? " options=NULL" : " options=set";
    if (macos_standin::RecordCall("CGImageSourceCreateWithData", arguments, true)) return nullptr;
    if (bytes == nil) return nullptr;
    CGImageSource* source = macos_standin::Adopt(new CGImageSource);
    source->data = [bytes retain];
    return source;
}

extern "C" CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, size_t index,
                                                      CFDictionaryRef options) {
    std::string arguments = "index=" + std::to_string(index);
    arguments += options == nullptr ? " options=NULL" : " options=set";
    if (macos_standin::RecordCall("CGImageSourceCreateImageAtIndex", arguments, true)) return nullptr;
    auto* s = static_cast<CGImageSource*>(
        macos_standin::Expect(source, Kind::kImageSource, "CGImageSourceCreateImageAtIndex"));
    // PNG and JPEG hold a single image.
    if (index != 0) return nullptr;
    macos_standin::Picture picture;
    if (!macos_standin::DecodePicture(static_cast<const uint8_t*>([s->data bytes]), [s->data length],
                                      &picture)) {
        return nullptr;
    }
    CGImage* image = macos_standin::Adopt(new CGImage);
    image->picture = std::move(picture);
    return image;
}
