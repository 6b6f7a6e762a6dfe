// Character classes in the C locale, as the C++ library's <cctype> forwards them.
#pragma once

#include <_darwin_types.h>

_PW_BEGIN_C
int isalnum(int c);
int isalpha(int c);
int isblank(int c);
int iscntrl(int c);
int isdigit(int c);
int isgraph(int c);
int islower(int c);
int isprint(int c);
int ispunct(int c);
int isspace(int c);
int isupper(int c);
int isxdigit(int c);
int tolower(int c);
int toupper(int c);
_PW_END_C
