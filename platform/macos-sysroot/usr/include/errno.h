// Darwin's errno: a per-thread value reached through __error().
#pragma once

#include <_darwin_types.h>

_PW_BEGIN_C
int* __error(void);
_PW_END_C

#define errno (*__error())
#define EINTR 4
#define ENOMEM 12
#define EINVAL 22
#define ERANGE 34
#define EAGAIN 35
#define ETIMEDOUT 60
