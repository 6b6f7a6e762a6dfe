// The part of Darwin's time header the C++ library's clocks and sleeps use.
#pragma once

#include <_darwin_types.h>

struct timespec {
    time_t tv_sec;
    long tv_nsec;
};

struct tm {
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;
    int tm_year;
    int tm_wday;
    int tm_yday;
    int tm_isdst;
    long tm_gmtoff;
    char* tm_zone;
};

#define CLOCKS_PER_SEC 1000000

_PW_BEGIN_C
int nanosleep(const struct timespec* duration, struct timespec* remaining);
_PW_END_C
