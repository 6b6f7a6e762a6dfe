// What the C++ library needs of Darwin's wide-character header to compile: the types and
// the functions its own inline code calls. The effect uses no wide characters.
#pragma once

#include <_darwin_types.h>

#define WEOF ((wint_t)-1)

_PW_BEGIN_C
size_t wcslen(const wchar_t* text);
wchar_t* wcschr(const wchar_t* text, wchar_t value);
wchar_t* wcsrchr(const wchar_t* text, wchar_t value);
wchar_t* wcspbrk(const wchar_t* text, const wchar_t* set);
wchar_t* wcsstr(const wchar_t* text, const wchar_t* part);
wchar_t* wmemchr(const wchar_t* memory, wchar_t value, size_t size);
int wmemcmp(const wchar_t* left, const wchar_t* right, size_t size);
wchar_t* wmemcpy(wchar_t* __restrict destination, const wchar_t* __restrict source, size_t size);
wchar_t* wmemmove(wchar_t* destination, const wchar_t* source, size_t size);
wchar_t* wmemset(wchar_t* destination, wchar_t value, size_t size);
_PW_END_C
