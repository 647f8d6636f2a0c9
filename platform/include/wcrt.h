// The wide-character C runtime of the device, on its own WCHAR (char16_t). These are overloads
// beside the host's wchar_t functions, so a program written for the device calls them unchanged.
#pragma once
#include <stdio.h>
#include "windef.h"

int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
size_t wcslen(const WCHAR* s);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* _itow(int value, WCHAR* buffer, int radix);
LONG _wtol(const WCHAR* s);
int _wtoi(const WCHAR* s);
FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
WCHAR* fgetws(WCHAR* buffer, int n, FILE* file);
// fclose is the host's: a FILE opened by _wfopen is a host FILE.
