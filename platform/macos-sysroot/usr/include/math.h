// Darwin's libm as the C++ library's <cmath> wraps it: every function its inline overloads
// forward to, in the double, float and long double forms. The classification macros are
// the compiler's built-ins.
#pragma once

#include <_darwin_types.h>

// Equal to the plain types, which says that float and double arithmetic is evaluated in its own
// precision.
typedef float float_t;
typedef double double_t;

#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define HUGE_VALL __builtin_huge_vall()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("")

// These five values must stay distinct, since fpclassify returns one of them as its answer.
#define FP_NAN 1
#define FP_INFINITE 2
#define FP_ZERO 3
#define FP_NORMAL 4
#define FP_SUBNORMAL 5
// Written as a subtraction because 2147483648 does not fit an int, so negating it would give a
// wider type. Both names have the same value, so an ilogb result alone cannot tell zero from NaN.
#define FP_ILOGB0 (-2147483647 - 1)
#define FP_ILOGBNAN (-2147483647 - 1)
#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
// Only the exception bit is set: math errors show in the floating-point status flags, and callers
// must not rely on errno.
#define math_errhandling MATH_ERREXCEPT

// The built-in returns the argument in the position of the matching class, so the order here
// matters and differs from the numeric order above. Zero comes last: fpclassify(0.0) gives
// FP_ZERO, which is 3.
#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, (x))
#define isfinite(x) __builtin_isfinite(x)
#define isinf(x) __builtin_isinf(x)
#define isnan(x) __builtin_isnan(x)
#define isnormal(x) __builtin_isnormal(x)
#define signbit(x) __builtin_signbit(x)
// Unlike the plain operators, these comparisons raise no invalid-operation exception for a quiet
// NaN. With a NaN operand the first five give false and isunordered gives true.
#define isgreater(x, y) __builtin_isgreater((x), (y))
#define isgreaterequal(x, y) __builtin_isgreaterequal((x), (y))
#define isless(x, y) __builtin_isless((x), (y))
#define islessequal(x, y) __builtin_islessequal((x), (y))
#define islessgreater(x, y) __builtin_islessgreater((x), (y))
#define isunordered(x, y) __builtin_isunordered((x), (y))

_PW_BEGIN_C
// name(double), namef(float), namel(long double), with one, two or three arguments.
#define _PW_MATH1(name)   \
    double name(double);  \
    float name##f(float); \
    long double name##l(long double);
#define _PW_MATH2(name)          \
    double name(double, double); \
    float name##f(float, float); \
    long double name##l(long double, long double);
#define _PW_MATH3(name)                  \
    double name(double, double, double); \
    float name##f(float, float, float);  \
    long double name##l(long double, long double, long double);

_PW_MATH1(acos)
_PW_MATH1(asin)
_PW_MATH1(atan)
_PW_MATH2(atan2)
_PW_MATH1(ceil)
_PW_MATH1(cos)
_PW_MATH1(cosh)
_PW_MATH1(exp)
_PW_MATH1(fabs)
_PW_MATH1(floor)
_PW_MATH2(fmod)
_PW_MATH1(log)
_PW_MATH1(log10)
_PW_MATH2(pow)
_PW_MATH1(sin)
_PW_MATH1(sinh)
_PW_MATH1(sqrt)
_PW_MATH1(tan)
_PW_MATH1(tanh)
_PW_MATH1(acosh)
_PW_MATH1(asinh)
_PW_MATH1(atanh)
_PW_MATH1(cbrt)
_PW_MATH2(copysign)
_PW_MATH1(erf)
_PW_MATH1(erfc)
_PW_MATH1(exp2)
_PW_MATH1(expm1)
_PW_MATH2(fdim)
_PW_MATH3(fma)
_PW_MATH2(fmax)
_PW_MATH2(fmin)
_PW_MATH2(hypot)
_PW_MATH1(lgamma)
_PW_MATH1(log1p)
_PW_MATH1(log2)
_PW_MATH1(logb)
_PW_MATH1(nearbyint)
_PW_MATH2(nextafter)
_PW_MATH2(remainder)
_PW_MATH1(rint)
_PW_MATH1(round)
_PW_MATH1(tgamma)
_PW_MATH1(trunc)

#undef _PW_MATH1
#undef _PW_MATH2
#undef _PW_MATH3

double frexp(double, int*);
// The frexp family and the functions after it are written out because their argument or result
// types do not fit the uniform shapes of the macros above.
float frexpf(float, int*);
long double frexpl(long double, int*);
double ldexp(double, int);
float ldexpf(float, int);
long double ldexpl(long double, int);
double modf(double, double*);
float modff(float, float*);
long double modfl(long double, long double*);
int ilogb(double);
int ilogbf(float);
int ilogbl(long double);
// The lrint forms follow the current rounding mode, while the lround forms take halves away from
// zero: 2.5 gives 2 under the default mode with lrint and 3 with lround.
long lrint(double);
long lrintf(float);
long lrintl(long double);
long long llrint(double);
long long llrintf(float);
long long llrintl(long double);
long lround(double);
long lroundf(float);
long lroundl(long double);
long long llround(double);
long long llroundf(float);
long long llroundl(long double);
double nan(const char*);
float nanf(const char*);
long double nanl(const char*);
// The direction is a long double in all three forms, which is why _PW_MATH2 cannot declare them.
double nexttoward(double, long double);
float nexttowardf(float, long double);
long double nexttowardl(long double, long double);
double remquo(double, double, int*);
float remquof(float, float, int*);
long double remquol(long double, long double, int*);
// The exponent is a long in the scalbln forms and an int in the scalbn forms.
double scalbln(double, long);
float scalblnf(float, long);
long double scalblnl(long double, long);
double scalbn(double, int);
float scalbnf(float, int);
long double scalbnl(long double, int);
_PW_END_C
