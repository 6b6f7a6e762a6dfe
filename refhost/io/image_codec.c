// Every setjmp here is in a C frame, and every local that changes after it and is
// used after a longjmp is volatile.
#include "io/image_codec.h"

#include <limits.h>
#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "assets/codec_guards.h"

// Looks at which byte of a 16-bit 1 comes first in memory. PNG stores 16-bit samples high byte
// first and rasters here use host order, so both reading and writing depend on the answer.
static int HostIsLittleEndian(void) {
    const uint16_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// Does nothing without a buffer. The text goes through "%s" so that a percent sign in a library
// message is not taken as a format, and snprintf cuts it to fit and ends it with a null.
static void SetMessage(char* error, size_t errorSize, const char* message) {
    if (error && errorSize > 0) snprintf(error, errorSize, "%s", message);
}

// Each side is tested before the product, so the multiplication happens only for sides already
// within the limit.
static int SizeIsAcceptable(unsigned long width, unsigned long height) {
    return width > 0 && height > 0 && width <= PW_CODEC_MAX_SIDE && height <= PW_CODEC_MAX_SIDE &&
           width * height <= (unsigned long)PW_CODEC_MAX_PIXELS;
}

// Clearing the pointer makes a second call harmless; the size fields are left alone.
void PwFreeRaster(PwRaster* raster) {
    if (!raster) return;
    free(raster->pixels);
    raster->pixels = NULL;
}

// Where error text goes, handed to libpng as its error pointer so that PngError can find the
// caller's buffer.
typedef struct PwMessage {
    char* text;
    size_t size;
} PwMessage;

// libpng requires that its error handler does not return. The text is copied first, then control
// jumps to the setjmp of the function that was reading or writing, which frees what it holds.
static void PngError(png_structp png, png_const_charp message) {
    PwMessage* m = (PwMessage*)png_get_error_ptr(png);
    if (m) SetMessage(m->text, m->size, message);
    png_longjmp(png, 1);
}

// Warnings are dropped, so a picture with only minor faults still decodes and nothing is printed
// to stderr.
static void PngWarning(png_structp png, png_const_charp message) {
    (void)png;
    (void)message;
}

// The guard counts offsets from the start of the PNG, which need not be the start of the file;
// start bridges the two.
typedef struct FileSource {
    FILE* file;
    long start;
} FileSource;

static int ReadFromFile(void* source, uint64_t offset, unsigned char out[8]) {
    const FileSource* f = (const FileSource*)source;
    // Refuses an offset whose sum with start would overflow a long, the type fseek takes.
    if (offset > (uint64_t)LONG_MAX - (uint64_t)f->start) return 0;
    return fseek(f->file, f->start + (long)offset, SEEK_SET) == 0 && fread(out, 1, 8, f->file) == 8;
}

/* The chunk-length guard (assets/codec_guards.h) over the file from where it stands; the
   file is left there. */
static int PngChunksBeforeImageFit(FILE* file) {
    FileSource source = {file, ftell(file)};
    // ftell gives -1 on a stream that cannot seek, such as a pipe, and that counts as not fitting,
    // so PwReadPng needs a seekable file.
    if (source.start < 0 || fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = ftell(file);
    const int fits = end >= source.start &&
                     PwPngChunksBeforeImageFit(ReadFromFile, &source, (uint64_t)(end - source.start));
    if (fseek(file, source.start, SEEK_SET) != 0) return 0;
    return fits;
}

// Returns 1 with out filled, its pixels to be released with PwFreeRaster, or 0 with out untouched.
// Whatever the PNG's own layout, the result has four channels of 8 or 16 bits.
int PwReadPng(FILE* file, PwRaster* out, char* error, size_t errorSize) {
    if (!PngChunksBeforeImageFit(file)) {
        SetMessage(error, errorSize, "damaged PNG: a chunk runs past the end of the file");
        return 0;
    }
    PwMessage message = {error, errorSize};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
    if (!png) {
        SetMessage(error, errorSize, "out of memory");
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, NULL, NULL);
        SetMessage(error, errorSize, "out of memory");
        return 0;
    }
    // Both start as null so that the handler below can free them however far the read got.
    unsigned char* volatile pixels = NULL;
    png_bytep* volatile rows = NULL;
    // Errors from libpng and the png_error calls below all land here, so the cleanup is written
    // once. PngError has already stored the message.
    if (setjmp(png_jmpbuf(png))) {
        free(pixels);
        free(rows);
        png_destroy_read_struct(&png, &info, NULL);
        return 0;
    }
    png_init_io(png, file);
    // Set before the header is read, so that libpng itself turns down an oversized one.
    png_set_user_limits(png, PW_CODEC_MAX_SIDE, PW_CODEC_MAX_SIDE);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, NULL, NULL, NULL);
    if (!SizeIsAcceptable(width, height)) png_error(png, "picture is too large");

    // Turns palettes into RGB, samples under 8 bits into 8, and a tRNS chunk into alpha. The next
    // steps fill what is still lacking: a 4-bit grey picture without tRNS becomes 8-bit grey, then
    // RGB, then gets an opaque fourth channel.
    png_set_expand(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    if (bitDepth == 16 && HostIsLittleEndian()) png_set_swap(png);
    // Has libpng merge the passes of an interlaced picture. Like the other conversions it must be
    // asked for before png_read_update_info, which works out the final row layout.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int outDepth = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    const size_t rowBytes = (size_t)width * 4u * (size_t)(outDepth / 8);
    // The buffer is sized from rowBytes, so a longer row from libpng would write past its end; any
    // difference stops the read before allocation.
    if (png_get_channels(png, info) != 4 || png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "unexpected pixel layout after conversion");

    pixels = (unsigned char*)malloc(rowBytes * height);
    rows = (png_bytep*)malloc(sizeof(png_bytep) * height);
    if (!pixels || !rows) png_error(png, "out of memory");
    // All rows point into one packed block: at width 100 and 16 bits, row 2 starts at byte 1600.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + (size_t)y * rowBytes;
    png_read_image(png, rows);
    // Reads the chunks after the pixels too; an error there still rejects the picture and frees
    // it.
    png_read_end(png, NULL);

    out->width = (int)width;
    out->height = (int)height;
    out->bitDepth = outDepth;
    // Ownership of the pixels passes to the caller here, so only the row table is freed.
    out->pixels = pixels;
    free(rows);
    png_destroy_read_struct(&png, &info, NULL);
    return 1;
}

// A growing output buffer in which size never exceeds capacity; bytes past size are spare.
typedef struct PwMemory {
    unsigned char* data;
    size_t size;
    size_t capacity;
} PwMemory;

static void MemoryWrite(png_structp png, png_bytep bytes, png_size_t length) {
    PwMemory* memory = (PwMemory*)png_get_io_ptr(png);
    // Compares with the room left rather than adding length to size, since that sum could wrap
    // around.
    if (length > memory->capacity - memory->size) {
        size_t capacity = memory->capacity ? memory->capacity : 1u << 16;
        // Doubling from 65536, a first write of 200000 bytes ends at 262144. The test before each
        // doubling keeps capacity from wrapping to a small number.
        while (length > capacity - memory->size) {
            if (capacity > ((size_t)-1) / 2u) png_error(png, "out of memory");
            capacity *= 2u;
        }
        unsigned char* grown = (unsigned char*)realloc(memory->data, capacity);
        // A failed realloc leaves the old block alive and still held in memory->data, where
        // PwEncodePng finds and frees it after the jump.
        if (!grown) png_error(png, "out of memory");
        memory->data = grown;
        memory->capacity = capacity;
    }
    memcpy(memory->data + memory->size, bytes, length);
    memory->size += length;
}

// Must be given even though it does nothing: with a null flush function libpng falls back to its
// own, which would treat the memory buffer as a FILE.
static void MemoryFlush(png_structp png) {
    (void)png;
}

// Into file when it is given, else into memory.
static int WritePng(FILE* file, PwMemory* memory, const PwRaster* in, char* error, size_t errorSize) {
    // Negative sides are turned into 0 before the cast, so they are refused instead of becoming
    // huge unsigned values.
    if (!in || !in->pixels || (in->bitDepth != 8 && in->bitDepth != 16) ||
        !SizeIsAcceptable((unsigned long)(in->width > 0 ? in->width : 0),
                          (unsigned long)(in->height > 0 ? in->height : 0))) {
        SetMessage(error, errorSize, "nothing to write");
        return 0;
    }
    PwMessage message = {error, errorSize};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
    if (!png) {
        SetMessage(error, errorSize, "out of memory");
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, NULL);
        SetMessage(error, errorSize, "out of memory");
        return 0;
    }
    // Only the libpng structs are released here; the file or memory buffer belongs to the caller,
    // which also deals with partial output.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    if (file) {
        png_init_io(png, file);
    } else {
        png_set_write_fn(png, memory, MemoryWrite, MemoryFlush);
    }
    // Rendered frames are large and many; a fast level keeps writing from dominating.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, (png_uint_32)in->width, (png_uint_32)in->height, in->bitDepth,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Comes after png_write_info, because png_set_swap acts only once libpng knows that samples
    // are 16 bits wide. The caller's pixels are not changed.
    if (in->bitDepth == 16 && HostIsLittleEndian()) png_set_swap(png);
    const size_t rowBytes = (size_t)in->width * 4u * (size_t)(in->bitDepth / 8);
    for (int y = 0; y < in->height; ++y) png_write_row(png, in->pixels + (size_t)y * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 1;
}

// The file is left open, for the caller to flush and close.
int PwWritePng(FILE* file, const PwRaster* in, char* error, size_t errorSize) {
    return WritePng(file, NULL, in, error, errorSize);
}

// On success the caller owns the malloc'd bytes and must free them; on failure it gets null and 0,
// and the partial buffer is freed here.
int PwEncodePng(const PwRaster* in, unsigned char** bytes, size_t* size, char* error, size_t errorSize) {
    PwMemory memory = {NULL, 0, 0};
    *bytes = NULL;
    *size = 0;
    if (!WritePng(NULL, &memory, in, error, errorSize)) {
        free(memory.data);
        return 0;
    }
    *bytes = memory.data;
    *size = memory.size;
    return 1;
}

// base must stay the first member: libjpeg hands back only a pointer to it, which JpegErrorExit
// casts to the whole struct.
typedef struct JpegErrorManager {
    struct jpeg_error_mgr base;
    jmp_buf jump;
    char* text;
    size_t size;
} JpegErrorManager;

// Like PngError, it must not return to the library. The text is formatted before the jump, while
// libjpeg's error state is still at hand.
static void JpegErrorExit(j_common_ptr cinfo) {
    JpegErrorManager* manager = (JpegErrorManager*)cinfo->err;
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    SetMessage(manager->text, manager->size, buffer);
    longjmp(manager->jump, 1);
}

// libjpeg's default prints messages to stderr; the guard turns warnings into errors.
static void JpegOutputMessage(j_common_ptr cinfo) {
    (void)cinfo;
}

// The decoder state lives in the caller's frame, so nothing local to the function
// holding the setjmp changes before a longjmp.
static int DecodeJpeg(struct jpeg_decompress_struct* cinfo, JpegErrorManager* manager, PwJpegGuard* guard,
                      FILE* file, unsigned char** pixels, char* error, size_t errorSize) {
    // Set before the first libjpeg call, since creating the decoder can fail too. Nothing is
    // released here: PwReadJpeg owns the decoder and the pixels and cleans up after either kind of
    // return.
    if (setjmp(manager->jump)) return 0;
    // Clears most of the struct, so the guard and the source can only be attached after it.
    jpeg_create_decompress(cinfo);
    PwJpegGuardInstall(cinfo, guard);
    jpeg_stdio_src(cinfo, file);
    jpeg_read_header(cinfo, TRUE);
    // Tested right after the header, before decompression starts and the pixel buffer is
    // allocated.
    if (!SizeIsAcceptable(cinfo->image_width, cinfo->image_height)) {
        SetMessage(error, errorSize, "picture is too large");
        return 0;
    }
    // libjpeg has no conversion from these ink-based colours to RGB, so they are refused with a
    // clear message.
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        SetMessage(error, errorSize, "CMYK JPEG pictures are not supported");
        return 0;
    }
    // A libjpeg-turbo colour space that writes four bytes per pixel with alpha at 255, so no
    // second pass is needed to add it.
    cinfo->out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 4) {
        SetMessage(error, errorSize, "unexpected pixel layout after conversion");
        return 0;
    }
    const size_t rowBytes = (size_t)cinfo->output_width * 4u;
    *pixels = (unsigned char*)malloc(rowBytes * cinfo->output_height);
    // The block is stored through the caller's pointer, so PwReadJpeg can free it even when a
    // later row jumps out of this function.
    if (!*pixels) {
        SetMessage(error, errorSize, "out of memory");
        return 0;
    }
    // jpeg_read_scanlines advances output_scanline itself, which both moves the row pointer on and
    // ends the loop.
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = *pixels + (size_t)cinfo->output_scanline * rowBytes;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return 1;
}

// Sets up the error handling, lets DecodeJpeg do the work, then words the message and releases
// everything in one place. As with PNG, out is written only on success.
int PwReadJpeg(FILE* file, PwRaster* out, char* error, size_t errorSize) {
    struct jpeg_decompress_struct cinfo;
    JpegErrorManager manager;
    // Zeroed so that jpeg_destroy_decompress has nothing to release if creating the decoder fails
    // early.
    memset(&cinfo, 0, sizeof cinfo);
    memset(&manager, 0, sizeof manager);
    cinfo.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = JpegErrorExit;
    manager.base.output_message = JpegOutputMessage;
    manager.text = error;
    manager.size = errorSize;
    PwJpegGuard guard;
    memset(&guard, 0, sizeof guard);
    unsigned char* pixels = NULL;
    const int ok = DecodeJpeg(&cinfo, &manager, &guard, file, &pixels, error, errorSize);
    if (!ok && guard.damaged) {
        // A damaged picture is refused whole, never shown half grey: say what libjpeg found.
        char found[JMSG_LENGTH_MAX];
        // The message is copied out first because snprintf must not read from the buffer it is
        // writing to.
        snprintf(found, sizeof found, "%s", error && errorSize > 0 ? error : "");
        if (error && errorSize > 0) snprintf(error, errorSize, "damaged JPEG: %s", found);
    } else if (!ok && guard.tooManyScans) {
        if (error && errorSize > 0) {
            snprintf(error, errorSize, "JPEG with more than %d scans refused", PW_JPEG_MAX_SCANS);
        }
    }
    if (ok) {
        out->width = (int)cinfo.output_width;
        out->height = (int)cinfo.output_height;
        out->bitDepth = 8;
        out->pixels = pixels;
    } else {
        // May be null or partly filled, depending on where decoding stopped; free accepts both.
        free(pixels);
    }
    // Runs on success and failure alike, after the output size has been read from cinfo. The
    // pixels came from malloc, not from libjpeg's pools, so they outlive it.
    jpeg_destroy_decompress(&cinfo);
    return ok;
}
