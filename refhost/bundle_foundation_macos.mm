// Making a bundle known to Foundation, as the system does for a bundle it loads.
#include <Foundation/Foundation.h>

#include "bundle.h"

namespace refhost {
namespace {

NSString* Text(const std::string& s) {
    return [NSString stringWithUTF8String:s.c_str()];
}

std::string Text(NSString* s) {
    return s == nil ? std::string("(none)") : std::string([s UTF8String]);
}

}  // namespace

bool AnnounceBundle(const BundleFiles& files, std::string& error) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    bool ok = false;
    @try {
#if defined(GNUSTEP)
        // GNUstep's NSBundle reads only its own layout, with the resources and Info.plist at
        // the top of the bundle folder. A macOS bundle's Contents folder is exactly that,
        // so that is the folder it is given. Its -load looks for the executable elsewhere
        // too; the host loads the executable itself.
        NSBundle* bundle =
            [NSBundle bundleWithPath:[Text(files.bundlePath) stringByAppendingPathComponent:@"Contents"]];
        const bool loaded = bundle != nil;
#else
        NSBundle* bundle = [NSBundle bundleWithPath:Text(files.bundlePath)];
        const bool loaded = bundle != nil && [bundle load];
#endif
        NSString* wanted = [Text(files.bundlePath) stringByAppendingPathComponent:@"Contents/Resources"];
        NSBundle* found = [NSBundle bundleWithIdentifier:Text(files.identifier)];
        if (!loaded) {
            error = files.bundlePath + ": Foundation cannot open the bundle";
        } else if (found == nil) {
            error = files.bundlePath + ": Foundation finds no bundle with the identifier " + files.identifier;
        } else if (![[[found resourcePath] stringByStandardizingPath]
                       isEqualToString:[wanted stringByStandardizingPath]]) {
            error = files.bundlePath + ": the identifier " + files.identifier +
                    " leads to the resource folder " + Text([found resourcePath]) + ", not this bundle's";
        } else {
            // Kept for the life of the process, as the system keeps a bundle it loaded: in
            // GNUstep a bundle object that goes away also leaves the identifier table.
            [bundle retain];
            ok = true;
        }
    } @catch (NSException* exception) {
        error = files.bundlePath + ": Foundation: " + Text([exception reason]);
        ok = false;
    }
    [pool release];
    return ok;
}

}  // namespace refhost
