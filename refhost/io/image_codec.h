// PNG and JPEG files to and from packed RGBA rasters, through libpng and libjpeg.
// These are C functions so that the libraries' longjmp error recovery never crosses a
// C++ frame; every library error comes back as a 0 result and a message.
#pragma once

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Decoded pictures larger than this (per side, and in total) are refused.
enum { PW_CODEC_MAX_SIDE = 16384, PW_CODEC_MAX_PIXELS = 1 << 26 };

// Straight RGBA, rows top to bottom, packed. bitDepth 8: one byte per channel;
// bitDepth 16: one native-endian 16-bit word per channel (0..65535).
typedef struct PwRaster {
    int width;
    int height;
    int bitDepth;
    unsigned char* pixels;  // malloc'ed by the readers; free with PwFreeRaster
} PwRaster;

// Any PNG colour type and bit depth; palettes, grey and tRNS become RGBA, 16-bit stays
// 16-bit, everything else becomes 8-bit. No gamma conversion.
int PwReadPng(FILE* file, PwRaster* out, char* error, size_t errorSize);

// Baseline or progressive JPEG, grey or colour, into 8-bit RGBA with opaque alpha.
int PwReadJpeg(FILE* file, PwRaster* out, char* error, size_t errorSize);

// Writes an 8 or 16-bit RGBA PNG. The file is left open for the caller to close.
int PwWritePng(FILE* file, const PwRaster* in, char* error, size_t errorSize);

// The same PNG into memory: *bytes is malloc'ed (free it with free), *size its length.
int PwEncodePng(const PwRaster* in, unsigned char** bytes, size_t* size, char* error, size_t errorSize);

void PwFreeRaster(PwRaster* raster);

#ifdef __cplusplus
}
#endif
