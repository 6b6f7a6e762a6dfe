/*
 * Walks PNG chunk headers up to the first IDAT, and hooks libjpeg's callbacks to stop a decode
 * early. The PNG walk reads through a callback, with one for memory supplied here. The JPEG hooks
 * reach their flags through cinfo->progress.
 */
#include "assets/codec_guards.h"

#include <string.h>

static uint32_t BigEndian32(const unsigned char* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

int PwPngChunksBeforeImageFit(PwReadAt read, void* source, uint64_t size) {
    uint64_t offset = 8; /* past the signature */
    while (size >= offset && size - offset >= 8) {
        unsigned char head[8];
        if (!read(source, offset, head)) return 0;
        if (memcmp(head + 4, "IDAT", 4) == 0) return 1;
        /* Summed in 64 bits: a declared length of 0xFFFFFFFF gives 4294967307, where 32 bits would
           wrap to 11 and pass the check below. */
        const uint64_t chunk = 12u + (uint64_t)BigEndian32(head); /* length, type, data, CRC */
        if (chunk > size - offset) return 0;
        offset += chunk;
    }
    return 1;
}

typedef struct MemorySource {
    const unsigned char* data;
    size_t size;
} MemorySource;

static int ReadFromMemory(void* source, uint64_t offset, unsigned char out[8]) {
    const MemorySource* m = (const MemorySource*)source;
    /* Offset is compared first so that the unsigned subtraction cannot wrap. */
    if (offset > m->size || m->size - offset < 8) return 0;
    memcpy(out, m->data + offset, 8);
    return 1;
}

int PwPngChunksBeforeImageFitInMemory(const unsigned char* data, size_t size) {
    MemorySource source = {data, size};
    return PwPngChunksBeforeImageFit(ReadFromMemory, &source, size);
}

static PwJpegGuard* GuardOf(j_common_ptr cinfo) {
    /* The cast holds only while progress is the guard's first member. */
    return (PwJpegGuard*)((j_decompress_ptr)cinfo)->progress;
}

/* Warnings (level -1) mean corrupt data; trace messages (level 0 and up) are ignored. */
static void RefuseWarnings(j_common_ptr cinfo, int level) {
    if (level < 0) {
        /* Set before error_exit, which does not return. */
        GuardOf(cinfo)->damaged = 1;
        (*cinfo->err->error_exit)(cinfo);
    }
}

static void LimitScans(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && ((j_decompress_ptr)cinfo)->input_scan_number > PW_JPEG_MAX_SCANS) {
        GuardOf(cinfo)->tooManyScans = 1;
        (*cinfo->err->error_exit)(cinfo);
    }
}

void PwJpegGuardInstall(struct jpeg_decompress_struct* cinfo, PwJpegGuard* guard) {
    /* Clears both flags, so a guard can be reused for another decode. */
    memset(guard, 0, sizeof *guard);
    guard->progress.progress_monitor = LimitScans;
    cinfo->progress = &guard->progress;
    cinfo->err->emit_message = RefuseWarnings;
}
