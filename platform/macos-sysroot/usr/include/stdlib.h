// The part of Darwin's stdlib the effect and the C++ library use.
#pragma once

#include <_darwin_types.h>

// The system library returns these structures by value, so member order and types are part of the
// binary interface. Division truncates towards zero: div(-7, 2) gives quot -3 and rem -1.
typedef struct {
    int quot;
    int rem;
} div_t;
typedef struct {
    long quot;
    long rem;
} ldiv_t;
typedef struct {
    long long quot;
    long long rem;
} lldiv_t;

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

_PW_BEGIN_C
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* pointer, size_t size);
void free(void* pointer);
// Returns the error number itself. The alignment must be a power of two and a multiple of the
// pointer size.
int posix_memalign(void** result, size_t alignment, size_t size);
void abort(void) __attribute__((noreturn));
int abs(int value) __attribute__((const));
long labs(long value) __attribute__((const));
long long llabs(long long value) __attribute__((const));
div_t div(int numerator, int denominator) __attribute__((const));
ldiv_t ldiv(long numerator, long denominator) __attribute__((const));
lldiv_t lldiv(long long numerator, long long denominator) __attribute__((const));
_PW_END_C
