// Types that several of the Darwin C headers here share, with the widths the 64-bit
// Darwin ABI gives them (arm64 and x86_64 alike).
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef long ssize_t;
typedef long long off_t;
typedef long time_t;
typedef unsigned long clock_t;
typedef int wint_t;
typedef uint32_t wctype_t;

// The conversion state of the multibyte functions: 128 bytes, 8-byte aligned.
typedef union {
    char __mbstate8[128];
    long long __mbstateL;
} mbstate_t;

#ifdef __cplusplus
#define _PW_BEGIN_C extern "C" {
#define _PW_END_C }
#else
#define _PW_BEGIN_C
#define _PW_END_C
#endif
