// A macOS plug-in bundle as a host opens it: Contents/Info.plist names the executable in
// Contents/MacOS/, and the PiPL is the classic resource file of the same name in
// Contents/Resources/. The host also makes the bundle known to Foundation, as the system
// does for a bundle it loads, so that code inside can find its resources by identifier.
#pragma once

#include <map>
#include <string>

namespace refhost {

struct BundleFiles {
    std::string bundlePath;        // the .plugin folder
    std::string executablePath;    // Contents/MacOS/<CFBundleExecutable>
    std::string resourceFilePath;  // Contents/Resources/<CFBundleExecutable>.rsrc
    std::string identifier;        // CFBundleIdentifier
};

// True for a folder holding Contents/Info.plist.
bool IsBundle(const std::string& path);

// The string values of the top-level dictionary of an XML property list; values of other
// types are left out. False with a reason for a binary or malformed list.
bool ParseInfoPlist(const std::string& text, std::map<std::string, std::string>& out, std::string& error);

// Reads the bundle's Info.plist, which must name the executable and the identifier. The
// files themselves are checked when they are opened.
bool ReadBundle(const std::string& path, BundleFiles& out, std::string& error);

// Makes the bundle known to this process's Foundation and checks that a lookup by its
// identifier finds its resource folder. False with a reason, also in a build of the host
// that has no Foundation (then a bundle cannot be hosted faithfully).
bool AnnounceBundle(const BundleFiles& bundle, std::string& error);

}  // namespace refhost
