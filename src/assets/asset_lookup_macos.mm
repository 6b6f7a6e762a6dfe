// Asset lookup on macOS: every picture is a file in the plug-in bundle's resource folder,
// found through the bundle's identifier; inside a host that has not made the bundle known,
// the host application's own resource folder is the fallback.
#include <Foundation/Foundation.h>

#include "assets/asset_lookup.h"
#include "assets/missing_sequence.h"

namespace {

NSString* ResourcePath() {
    NSBundle* bundle =
        [NSBundle bundleWithIdentifier:[NSString stringWithUTF8String:PLEATWISE_BUNDLE_IDENTIFIER]];
    NSString* path = bundle != nil ? [bundle resourcePath] : nil;
    if (path == nil) path = [[NSBundle mainBundle] resourcePath];
    return path;
}

int LoadFromResources(const char* folder, const char* file, CachedImage* image) {
    // Looked up afresh every time: the lookup keeps no state of its own.
    NSString* path = ResourcePath();
    if (path == nil) return 0;
    if (folder != nullptr && folder[0] != '\0') {
        NSString* component = [NSString stringWithUTF8String:folder];
        if (component == nil) return 0;
        path = [path stringByAppendingPathComponent:component];
    }
    NSString* name = [NSString stringWithUTF8String:file];
    if (name == nil) return 0;
    path = [path stringByAppendingPathComponent:name];
    return LoadCachedImage([path fileSystemRepresentation], image);
}

}  // namespace

int LoadAsset(const char* folder, const char* file, CachedImage* image) {
    if (file == nullptr || file[0] == '\0' || image == nullptr) return 0;
    // Render threads carry no autorelease pool of their own.
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    int result = 0;
    @try {
        result = LoadFromResources(folder, file, image);
    } @catch (NSException*) {
        // A path Foundation cannot represent is a picture that cannot be found; no
        // exception may reach the host.
        result = 0;
    }
    [pool release];
    return result;
}

// The bundle draws nothing without its paper.
bool MissingSequenceShowsLayer() {
    return false;
}
