// The part of Darwin's stdio the effect and the C++ library use. FILE stays opaque: only
// pointers to it cross the interface.
#pragma once

#include <_darwin_types.h>
#include <stdarg.h>

typedef struct __sFILE FILE;
typedef off_t fpos_t;

#define EOF (-1)
#define BUFSIZ 1024
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

_PW_BEGIN_C
extern FILE* __stdinp;
extern FILE* __stdoutp;
extern FILE* __stderrp;

FILE* fopen(const char* __restrict path, const char* __restrict mode);
int fclose(FILE* stream);
size_t fread(void* __restrict buffer, size_t size, size_t count, FILE* __restrict stream);
int fseek(FILE* stream, long offset, int whence);
long ftell(FILE* stream);
// Declared because the C++ library's <algorithm> has a std::remove of its own, which an
// unresolved name of the C library would collide with.
int remove(const char* path);
int snprintf(char* __restrict buffer, size_t size, const char* __restrict format, ...)
    __attribute__((format(printf, 3, 4)));
int vsnprintf(char* __restrict buffer, size_t size, const char* __restrict format, va_list args)
    __attribute__((format(printf, 3, 0)));
_PW_END_C

#define stdin __stdinp
#define stdout __stdoutp
#define stderr __stderrp
