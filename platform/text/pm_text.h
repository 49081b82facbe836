// pm_text.h: the text room of the platform layer, at its bottom: the one rule
// for cutting a text to fit (where a character of UTF-8 ends), for fields,
// titles, events and names. Pure; any thread. Links no other room.
#pragma once

#include "platform/pm_base.h"

// ---- Texts (pm_text.cc) ------------------------------------------------------------
// Texts are UTF-8, and every limit on one is in bytes. A text that must be cut
// is cut only where a character ends: these two are the one rule for it,
// wherever a text is cut to fit. Pure; any thread.
//
// The number of bytes of the text pszText (NUL-terminated) to keep so that
// it holds at most cbMax bytes: all of a text that fits, as it is; of a longer
// one the first cbMax bytes, less the beginning of a character that the cut
// would halve. Bytes that are no UTF-8 are taken as they are.
size_t PmTextFit(PCSZ pszText, size_t cbMax);
// Copies the text into pszOut (cbOut bytes, its NUL included), cut by
// PmTextFit to fit; returns the bytes copied without the NUL. A null text
// copies as an empty one.
size_t PmCopyText(char* pszOut, size_t cbOut, PCSZ pszText);
// The length of the well-formed UTF-8 sequence at p (n bytes left, n > 0):
// 1 to 4, or 0 when the byte there begins none (no overlong forms, no
// surrogates, nothing above U+10FFFF).
size_t PmUtf8SequenceLength(const unsigned char* p, size_t n);
// Whether the cb bytes at pch are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
BOOL PmIsUtf8(const char* pch, size_t cb);
