/* Guards against hostile PNG and JPEG files, shared by every reader built on libpng and
   libjpeg: the effect's Linux decoder (decode_linux.cpp) and the renderer's picture reader
   (refhost/io/image_codec.c). C, so that the renderer's C reader can use them; libjpeg's
   longjmp recovery then never crosses a C++ frame of ours. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* jpeglib.h expects FILE and size_t to be declared first. */
#include <jpeglib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A picture with more scans than this is hostile: progressive decoding cost grows with the
   scan count, and real encoders write about ten. */
enum { PW_JPEG_MAX_SCANS = 1000 };

/* Reads the 8 bytes at offset of a file of known size into out; 1 on success. */
typedef int (*PwReadAt)(void* source, uint64_t offset, unsigned char out[8]);

/* libpng sizes (and clears) the buffer of an ancillary chunk from the length the chunk
   declares, before reading it, whatever its allocation limit says: a hundred bytes claiming
   a 2 GiB text chunk cost 2 GiB and then fail as truncated. So every chunk before the
   image data must lie inside the file; the image data itself is read in pieces and needs
   no such check. size is the whole file's, signature included; 1 when the chunks fit (or
   there is no image data, which libpng refuses itself), 0 otherwise. */
int PwPngChunksBeforeImageFit(PwReadAt read, void* source, uint64_t size);

/* The same over bytes in memory. */
int PwPngChunksBeforeImageFitInMemory(const unsigned char* data, size_t size);

/* What a JPEG decode is guarded by. Install after jpeg_create_decompress and after the
   error manager's error_exit is set, and keep it alive for the decode: it refuses a
   warning (libjpeg's word for corrupt data, which it would otherwise decode as grey) and
   more than PW_JPEG_MAX_SCANS scans, both through the error manager's error_exit. Afterwards
   `damaged` or `tooManyScans` says which guard fired, for the reader's message. */
typedef struct PwJpegGuard {
    struct jpeg_progress_mgr progress; /* first: the decoder finds the guard through it */
    int damaged;
    int tooManyScans;
} PwJpegGuard;

void PwJpegGuardInstall(struct jpeg_decompress_struct* cinfo, PwJpegGuard* guard);

#ifdef __cplusplus
}
#endif
