// Cutting texts to fixed buffers without storing half a character.
#include "murrelin.h"

static int IsHighSurrogate(WCHAR ch)
{
    return ch >= 0xD800 && ch <= 0xDBFF;
}

void CopyTextCut(WCHAR* pszDest, const WCHAR* pszSrc, int nCch)
{
    int i;

    if (nCch <= 0) {
        return;
    }
    for (i = 0; i < nCch - 1 && pszSrc[i] != 0; i++) {
        pszDest[i] = pszSrc[i];
    }
    // The text was cut right after a high surrogate: its pair is lost, so leave it out too.
    if (i > 0 && pszSrc[i] != 0 && IsHighSurrogate(pszDest[i - 1])) {
        i--;
    }
    pszDest[i] = 0;
}

void DropBrokenPairAtEnd(WCHAR* pszText)
{
    size_t nLen = wcslen(pszText);

    if (nLen > 0 && IsHighSurrogate(pszText[nLen - 1])) {
        pszText[nLen - 1] = 0;
    }
}
