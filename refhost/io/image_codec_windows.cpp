// PNG and JPEG files in the Windows build of the renderer: Debian ships no libpng or
// libjpeg for MinGW, so this build reads and writes neither, and says so. Demo layers in
// and .raw frames out work as on Linux.
#include <cstdio>
#include <cstdlib>

#include "io/image_codec.h"

namespace {

int Unavailable(const char* what, char* error, size_t errorSize) {
    if (error != nullptr && errorSize > 0) {
        std::snprintf(error, errorSize,
                      "%s files are not supported by the Windows build of pleatwise (use a demo: input and "
                      "a .raw output)",
                      what);
    }
    return 0;
}

}  // namespace

extern "C" int PwReadPng(FILE*, PwRaster*, char* error, size_t errorSize) {
    return Unavailable("PNG", error, errorSize);
}

extern "C" int PwReadJpeg(FILE*, PwRaster*, char* error, size_t errorSize) {
    return Unavailable("JPEG", error, errorSize);
}

extern "C" int PwWritePng(FILE*, const PwRaster*, char* error, size_t errorSize) {
    return Unavailable("PNG", error, errorSize);
}

extern "C" int PwEncodePng(const PwRaster*, unsigned char** bytes, size_t* size, char* error,
                           size_t errorSize) {
    *bytes = nullptr;
    *size = 0;
    return Unavailable("PNG", error, errorSize);
}

extern "C" void PwFreeRaster(PwRaster* raster) {
    if (raster == nullptr) return;
    std::free(raster->pixels);
    raster->pixels = nullptr;
}
