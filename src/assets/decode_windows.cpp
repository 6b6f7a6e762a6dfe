// Picture decoding on Windows: the Windows Imaging Component converts PNG and JPEG into
// straight R, G, B, A bytes, top row first; we premultiply them ourselves so that every
// platform rounds alike. Formats are converted only, with no colour management.
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets/cached_image.h"

namespace {

// Spelled out here so that the module needs no import library for them.
constexpr CLSID kClsidWicImagingFactory2 = {
    0x317d06e8, 0x5f24, 0x433d, {0xbd, 0xf7, 0x79, 0xce, 0x68, 0xd8, 0xab, 0xc2}};
constexpr IID kIidWicImagingFactory = {
    0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
constexpr GUID kPixelFormat32bppRgba = {
    0xf5c7ad2d, 0x6a8d, 0x43dd, {0xa7, 0xa8, 0xa2, 0x99, 0x35, 0x26, 0x1a, 0xe9}};

// Everything one decode creates, released in a fixed order whatever step failed.
struct DecodeResources {
    bool comInitialized = false;
    HGLOBAL block = nullptr;  // ours until a stream takes it over
    IStream* stream = nullptr;
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;

    ~DecodeResources() {
        if (converter != nullptr) converter->Release();
        if (frame != nullptr) frame->Release();
        if (decoder != nullptr) decoder->Release();
        if (factory != nullptr) factory->Release();
        if (stream != nullptr) stream->Release();  // frees the block: delete-on-release
        if (block != nullptr) GlobalFree(block);
        if (comInitialized) CoUninitialize();
    }
};

// The encoded bytes in a movable global block, wrapped in a stream that owns the block.
bool OpenStream(const void* data, size_t size, DecodeResources* r) {
    r->block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (r->block == nullptr) return false;
    void* locked = GlobalLock(r->block);
    if (locked == nullptr) return false;
    std::memcpy(locked, data, size);
    GlobalUnlock(r->block);
    if (FAILED(CreateStreamOnHGlobal(r->block, TRUE, &r->stream)) || r->stream == nullptr) {
        r->stream = nullptr;
        return false;  // the destructor frees the block
    }
    r->block = nullptr;
    return true;
}

bool Decode(const void* data, size_t size, CachedImage* image, DecodeResources* r) {
    // A thread the host already placed in a single-threaded apartment keeps it; COM
    // works there too, and only our own successful initialisation is undone.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(init)) {
        r->comInitialized = true;
    } else if (init != RPC_E_CHANGED_MODE) {
        return false;
    }
    if (!OpenStream(data, size, r)) return false;
    if (FAILED(CoCreateInstance(kClsidWicImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                kIidWicImagingFactory, reinterpret_cast<void**>(&r->factory))) ||
        r->factory == nullptr) {
        r->factory = nullptr;
        return false;
    }
    if (FAILED(r->factory->CreateDecoderFromStream(r->stream, nullptr, WICDecodeMetadataCacheOnLoad,
                                                   &r->decoder)) ||
        r->decoder == nullptr) {
        r->decoder = nullptr;
        return false;
    }
    if (FAILED(r->decoder->GetFrame(0, &r->frame)) || r->frame == nullptr) {
        r->frame = nullptr;
        return false;
    }
    if (FAILED(r->factory->CreateFormatConverter(&r->converter)) || r->converter == nullptr) {
        r->converter = nullptr;
        return false;
    }
    if (FAILED(r->converter->Initialize(r->frame, kPixelFormat32bppRgba, WICBitmapDitherTypeNone, nullptr,
                                        0.0, WICBitmapPaletteTypeCustom))) {
        return false;
    }
    UINT width = 0;
    UINT height = 0;
    if (FAILED(r->frame->GetSize(&width, &height)) || width < 1 || height < 1) return false;

    // The same bound as every other decoder; it also keeps the stride and the buffer size
    // within the 32-bit counts CopyPixels takes.
    size_t bytes = 0;
    if (!ImageByteCount(width, height, &bytes) || bytes > UINT32_MAX) return false;
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (pixels == nullptr) return false;
    const UINT stride = width * 4u;
    if (FAILED(r->converter->CopyPixels(nullptr, stride, static_cast<UINT>(bytes), pixels))) {
        std::free(pixels);
        return false;
    }
    PremultiplyPixels(pixels, bytes / 4);
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    return true;
}

}  // namespace

bool DecodeCachedImage(const void* data, size_t size, CachedImage* image) {
    if (data == nullptr || size == 0 || image == nullptr) return false;
    DecodeResources resources;
    return Decode(data, size, image, &resources);
}
