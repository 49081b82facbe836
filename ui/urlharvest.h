// urlharvest.h: finds the web and ftp addresses in a text, as the URL dialog
// offers them from the clipboard. Three passes over the text, each in text
// order: web addresses ("http://", else "HTTP://", else "www.", else "WWW."),
// ftp addresses ("ftp://", "FTP://", "ftp.", "FTP."), then secure web
// addresses ("https://", "HTTPS://"). An address runs from its pattern to the
// first delimiter: ! " § $ % & ( ) = ? ß Ü * Ä ' Ö ö ; ' ä < blank > line feed
// carriage return (the text is UTF-8; the letters count as the characters,
// whatever their bytes).
//
// Pure functions without any state of their own: any thread, any text (also
// binary bytes or megabytes of it; the work grows linearly with its length).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// An address holds at most this many bytes; a longer one is skipped, never cut.
#define CCH_HARVESTURL 255
// A dialog's list offers at most this many addresses.
#define CMAX_HARVESTURLS 1000

// The state of one pass over one text: which patterns are known to occur no
// more from the current position on (positions only move forward), so that no
// pass searches the rest of the text more than once per pattern.
struct URLSCAN {
  bool afGone[4] = {};
};

// The number of bytes of the text before its first delimiter, or its length.
size_t FindDelimiter(const char* pszText);

// Finds the next address of the kind in the text from pszPos on and copies it
// into pszUrl (CCH_HARVESTURL + 1 bytes; empty when there is none). Returns
// the position of the address's last character, where the next search begins,
// or null when there is none.
const char* FindWebUrl(URLSCAN* pscan, const char* pszPos, char* pszUrl);
const char* FindFtpUrl(URLSCAN* pscan, const char* pszPos, char* pszUrl);
const char* FindHttpsUrl(URLSCAN* pscan, const char* pszPos, char* pszUrl);

// Every address of the three passes in the order the dialog lists them, at
// most cMax of them.
std::vector<std::string> HarvestUrls(const char* pszText, size_t cMax = CMAX_HARVESTURLS);
