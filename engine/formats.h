// formats.h: the texts of times and sizes that the status display shows:
// seconds split into hours, minutes and seconds and written as "5 sec",
// "2:05 min" or "1:02:05 hrs"; byte counts and rates in units of 1024 written
// "b", "Kb", "Mb", "Gb"; and a copy of a text without one character (the
// thousands commas of a length). Pure functions; any thread may call them.
// Every output is bounded by the size of its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pm.h"

// Hours, minutes, seconds. Each holds the low 8 bits of its count, so
// durations of 256 hours and more wrap.
struct TIMETRIPLE {
  UCHAR hours;
  UCHAR minutes;
  UCHAR seconds;
};

// Room enough for every text FormatDuration writes ("255:59:59 hrs").
#define CB_DURATION 16
// Room enough for every text FormatSize writes of a count that fits 64 bits.
#define CB_SIZE 32

// hours = sec / 3600, minutes = (sec / 60) % 60, seconds = sec % 60, each
// truncated toward zero and kept as its low 8 bits.
void SplitSeconds(int32_t sec, TIMETRIPLE* ptt);
// "%i:%.2i:%.2i hrs" when the hours are not 0 or fForceHours is set, else
// "%i:%.2i min" when the minutes are not 0, else "%i sec". Returns pszBuf.
char* FormatDuration(const TIMETRIPLE* ptt, char* pszBuf, size_t cbBuf, int fForceHours);
// From 1e9 on "%.3lfGb" of cb / 2^30, from 1e6 on "%.2lfMb" of cb / 2^20,
// from 1000 on "%.1lfKb" of cb / 1024, else "%.0lfb" (also negative counts and
// not-a-number). The thresholds are decimal, the divisors powers of two.
void FormatSize(double cb, char* pszBuf, size_t cbBuf);
// Copies pszSrc into pszDest (cbDest bytes, NUL included) leaving out every
// ch; a longer result is cut to fit. Returns pszDest.
char* RemoveChar(char* pszDest, size_t cbDest, char ch, const char* pszSrc);
