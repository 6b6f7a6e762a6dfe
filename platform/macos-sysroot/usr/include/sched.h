// Darwin's sched_yield, which the C++ library's this_thread::yield calls.
#pragma once

#include <_darwin_types.h>

_PW_BEGIN_C
int sched_yield(void);
_PW_END_C
