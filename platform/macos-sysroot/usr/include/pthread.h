// The part of Darwin's POSIX threads the effect (pthread_once) and the C++ library's
// std::thread use. The object sizes and the static initialisers are those of the 64-bit
// Darwin ABI: the system library reads these objects, so their layout is not ours to choose.
#pragma once

#include <_darwin_types.h>
#include <time.h>

// Left incomplete, so a thread is only a pointer-sized handle here; pthread_equal is the portable
// way to compare two.
struct _opaque_pthread_t;
typedef struct _opaque_pthread_t* pthread_t;
typedef unsigned long pthread_key_t;

// In each of these structures the long gives 8-byte alignment and the array fills up the size: 8 +
// 56 makes 64 bytes here and for the mutex, 8 + 40 makes 48 for the condition and 8 + 8 makes 16
// for the once object.
typedef struct {
    long __sig;
    char __opaque[56];
} pthread_attr_t;
typedef struct {
    long __sig;
    char __opaque[56];
} pthread_mutex_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_mutexattr_t;
typedef struct {
    long __sig;
    char __opaque[40];
} pthread_cond_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_condattr_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_once_t;

// The first value goes to __sig and the inner braces to __opaque, whose bytes all become zero. The
// members must therefore keep their order.
#define PTHREAD_MUTEX_INITIALIZER \
    {                             \
        0x32AAABA7, {             \
            0                     \
        }                         \
    }
#define PTHREAD_COND_INITIALIZER \
    {                            \
        0x3CB0B1BB, {            \
            0                    \
        }                        \
    }
#define PTHREAD_ONCE_INIT \
    {                     \
        0x30B1BCBA, {     \
            0             \
        }                 \
    }
#define PTHREAD_MUTEX_RECURSIVE 2

_PW_BEGIN_C
int pthread_once(pthread_once_t* once, void (*routine)(void));

// These functions return an error number directly, zero for success, and do not report through
// errno.
int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attributes,
                   void* (*start)(void*), void* __restrict argument);
// A joinable thread needs either one join or one detach to give its resources back.
int pthread_join(pthread_t thread, void** result);
int pthread_detach(pthread_t thread);
pthread_t pthread_self(void);
int pthread_equal(pthread_t left, pthread_t right);

// For a recursive mutex, initialise the attributes, set the type, then pass them to
// pthread_mutex_init; the attributes may be destroyed after that.
int pthread_mutexattr_init(pthread_mutexattr_t* attributes);
int pthread_mutexattr_settype(pthread_mutexattr_t* attributes, int type);
int pthread_mutexattr_destroy(pthread_mutexattr_t* attributes);
int pthread_mutex_init(pthread_mutex_t* __restrict mutex, const pthread_mutexattr_t* __restrict attributes);
int pthread_mutex_lock(pthread_mutex_t* mutex);
int pthread_mutex_trylock(pthread_mutex_t* mutex);
int pthread_mutex_unlock(pthread_mutex_t* mutex);
int pthread_mutex_destroy(pthread_mutex_t* mutex);

int pthread_cond_signal(pthread_cond_t* condition);
int pthread_cond_broadcast(pthread_cond_t* condition);
// The caller must hold mutex, which is released during the wait and held again on return. Wakeups
// can be spurious, so the condition is tested in a loop.
int pthread_cond_wait(pthread_cond_t* __restrict condition, pthread_mutex_t* __restrict mutex);
// The deadline is an absolute time, not a duration; once it has passed the result is ETIMEDOUT.
int pthread_cond_timedwait(pthread_cond_t* __restrict condition, pthread_mutex_t* __restrict mutex,
                           const struct timespec* __restrict deadline);
int pthread_cond_destroy(pthread_cond_t* condition);

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
void* pthread_getspecific(pthread_key_t key);
int pthread_setspecific(pthread_key_t key, const void* value);
_PW_END_C
