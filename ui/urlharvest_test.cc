// The clipboard harvest: which addresses a text offers, in which order, where
// each one ends, and that any text, however long or binary, is harvested in
// bounded work.

#include "ui/urlharvest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Urls;

TEST(UrlHarvest, OffersTheAddressesOfTheThreePassesInOrder) {
  // The field what names the row in a failure message, and want lists the addresses pass by pass,
  // not by their place in the text.
  struct Case {
    const char* what;
    std::string text;
    Urls want;
  };
  const Case cases[] = {
      {"a query is cut at its question mark",
       "see http://h.example/get.cgi?id=5&x=1 now",
       {"http://h.example/get.cgi"}},
      {"= & % end an address too",
       "http://a/b=c http://d/e&f http://g/h%20i",
       {"http://a/b", "http://d/e", "http://g/h"}},
      {"www. before http:// is not offered: http:// decides, and the search goes on behind it",
       "www.first.example then http://second.example/",
       {"http://second.example/"}},
      {"without http:// the www. addresses, then what the rest of the text holds",
       "www.a.example; WWW.B.EXAMPLE",
       {"www.a.example", "WWW.B.EXAMPLE"}},
      {"an http://ftp. host is offered twice, all web ones first",
       "http://ftp.gnu.example/pub http://w.example/",
       {"http://ftp.gnu.example/pub", "http://w.example/", "ftp.gnu.example/pub"}},
      {"a later ftp:// decides over an earlier ftp.",
       "http://ftp.gnu.example/ ftp://x.example/f",
       {"http://ftp.gnu.example/", "ftp://x.example/f"}},
      {"the same address twice is offered twice",
       "http://a.example/ http://a.example/",
       {"http://a.example/", "http://a.example/"}},
      {"a tab does not end an address",
       "http://a.example/x\tmore text",
       {"http://a.example/x\tmore"}},
      {"upper case only when lower case is absent",
       "HTTP://UP.EXAMPLE/ FTP://F.EXAMPLE/",
       {"HTTP://UP.EXAMPLE/", "FTP://F.EXAMPLE/"}},
      {"mixed case is no pattern", "Http://a.example/ Ftp.b.example", {}},
      {"https in the third pass",
       "get https://s.example/a.iso or http://p.example/",
       {"http://p.example/", "https://s.example/a.iso"}},
      {"HTTPS:// only without https://",
       "HTTPS://S.EXAMPLE/ https://t.example/",
       {"https://t.example/"}},
      {"https://www. also gives its www. in the web pass",
       "https://www.example.org/x",
       {"www.example.org/x", "https://www.example.org/x"}},
      {"letters of the delimiter set end an address",
       "http://a/\xC3\xB6x http://b/\xC2\xA7y http://c/\xC3\x9Fz http://d/\xC3\x84w",
       {"http://a/", "http://b/", "http://c/", "http://d/"}},
      {"other letters do not", "http://a/\xC3\xBC\xC3\xA9/", {"http://a/\xC3\xBC\xC3\xA9/"}},
      {"slash colon dot hash comma stay", "http://a:8/b.c#d,e", {"http://a:8/b.c#d,e"}},
      {"a line end ends it",
       "ftp://f.example/a\r\nftp://g.example/b",
       {"ftp://f.example/a", "ftp://g.example/b"}},
      {"nothing on the clipboard", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HarvestUrls(c.text.c_str()), c.want);
  }
}

TEST(UrlHarvest, FindsDelimitersAndStepsFromTheLastCharacter) {
  EXPECT_EQ(FindDelimiter("abc"), 3u);
  EXPECT_EQ(FindDelimiter("ab cd"), 2u);
  EXPECT_EQ(FindDelimiter("\xC3\xA4"), 0u);
  // The letters are recognised by two bytes together, so a lead byte followed by the NUL is
  // counted as ordinary text and nothing is read behind the end.
  EXPECT_EQ(FindDelimiter("a\xC3"), 2u) << "a lone lead byte at the end is no delimiter";
  const char* text = "x http://a.example/ y";
  URLSCAN scan;
  char szUrl[CCH_HARVESTURL + 1];
  const char* pos = FindWebUrl(&scan, text, szUrl);
  EXPECT_STREQ(szUrl, "http://a.example/");
  // The address starts at offset 2 and is 17 bytes long, so its last character is at 2 + 17 - 1 =
  // 18.
  EXPECT_EQ(pos, text + 18);
  // Uses the same URLSCAN, as one pass must. Searching from the final slash cannot find the same
  // address again, because every pattern is longer than that one character.
  EXPECT_EQ(FindWebUrl(&scan, pos, szUrl), nullptr);
  // The buffer is emptied when nothing is found; HarvestUrls ends its pass on that.
  EXPECT_STREQ(szUrl, "");
}

TEST(UrlHarvest, AnAddressTooLongForItsBufferIsSkippedNotCut) {
  std::string longUrl = "http://a.example/" + std::string(CCH_HARVESTURL, 'x');
  // The prefix has 17 bytes, so 238 more make exactly 255, the longest address still offered. The
  // other one has 272 and is passed over, and the search goes on from its last byte.
  std::string fits = "http://b.example/" + std::string(CCH_HARVESTURL - 17, 'y');
  EXPECT_EQ(HarvestUrls((longUrl + " " + fits).c_str()), Urls{fits});
}

TEST(UrlHarvest, HugeAndBinaryTextsAreHarvestedInBoundedWork) {
  auto start = std::chrono::steady_clock::now();
  // Ten megabytes of www. addresses and no http://: every web search must not
  // scan the rest of the text again.
  std::string many;
  while (many.size() < 10u << 20) many += "www.a.example ";
  Urls urls = HarvestUrls(many.c_str());
  EXPECT_EQ(urls.size(), (size_t)CMAX_HARVESTURLS);
  EXPECT_EQ(urls.front(), "www.a.example");

  // Ten megabytes of one address that never ends.
  std::string endless = "http://" + std::string(10u << 20, 'z');
  // The address is measured once, found too long and left at its last byte, so the rest of the web
  // pass has a single character to search.
  EXPECT_TRUE(HarvestUrls(endless.c_str()).empty());

  // Binary bytes (without a zero, which would end the text).
  std::mt19937 rng(3);
  std::string junk(10u << 20, 'x');
  // The values run from 1 to 255, and the fixed seed gives the same bytes on every run, so a
  // failure can be repeated.
  for (char& c : junk) c = (char)(1 + rng() % 255);
  // The result is dropped on purpose: what random bytes offer is of no interest, only that the
  // harvest gets through them in time.
  HarvestUrls(junk.c_str());
  // Not a timing assertion: a generous bound that only a quadratic scan breaks.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
