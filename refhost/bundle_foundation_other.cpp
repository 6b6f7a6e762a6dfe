// Builds of the host without Foundation cannot make a bundle known to it, and code inside
// the bundle would then not find its resources: such a bundle is refused, not half-hosted.
#include "bundle.h"

namespace refhost {

bool AnnounceBundle(const BundleFiles& bundle, std::string& error) {
    error = bundle.bundlePath +
            ": this build of the host has no Foundation to announce a bundle to; use the "
            "macOS build (the macos preset)";
    return false;
}

}  // namespace refhost
