// The part of Darwin's string functions the effect and the C++ library use.
#pragma once

#include <_darwin_types.h>

_PW_BEGIN_C
void* memcpy(void* __restrict destination, const void* __restrict source, size_t size);
// The regions may overlap here, whereas the __restrict parameters of memcpy promise that they do
// not.
void* memmove(void* destination, const void* source, size_t size);
void* memset(void* destination, int value, size_t size);
int memcmp(const void* left, const void* right, size_t size);
void* memchr(const void* memory, int value, size_t size);
size_t strlen(const char* text);
int strcmp(const char* left, const char* right);
int strncmp(const char* left, const char* right, size_t size);
// The C form: the result drops the const of text. Searching for 0 finds the terminator.
char* strchr(const char* text, int value);
char* strrchr(const char* text, int value);
char* strpbrk(const char* text, const char* set);
char* strstr(const char* text, const char* part);
_PW_END_C
