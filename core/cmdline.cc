#include "core/cmdline.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/runstate.h"
#include "core/version.h"

namespace {

const char kUsage[] =
    "usage: quillmark [wget options and URLs] [-acl | -acl-] [-c] [-d DIR] [-p NAME]\n"
    "\n"
    "Runs GNU wget with the arguments given and shows the download in a window.\n"
    "Without a URL (or -i LIST) a dialog asks for one and offers the addresses\n"
    "found on the clipboard.\n"
    "\n"
    "Its own options, found anywhere inside an argument that begins with \"-\":\n"
    "  -d DIR    download into DIR (the log stays where the program started)\n"
    "  -c        the first start of wget continues a partial file\n"
    "  -acl      close the window by itself when the download ends\n"
    "  -acl-     never close it by itself\n"
    "  -p NAME   serve a status socket named NAME (read it with quillmark-watch)\n"
    "            and, on the session bus, also the name org.quillmark.Download.NAME\n"
    "Every other argument goes to wget unchanged (wget --help lists them). An\n"
    "argument that does not begin with \"-\" (a URL, a name) is never one of\n"
    "them. Since the options are found inside arguments, --progress=dot is taken\n"
    "for -p, --debug for -d and --continue for -c; wget's -e form passes them on\n"
    "(-e progress=dot, -e continue=on, -e output_document=-).\n"
    "\n"
    "  --help     alone: this text\n"
    "  --version  alone: the version\n"
    "  --unfinished  alone: the downloads that have not finished, newest first\n"
    "                (with --forget N or --forget-all: forget them)\n"
    "  --resume [N]  alone: take up the newest unfinished download (or number N)\n"
    "                with -c, in its own directory\n"
    "\n"
    "With a session bus every download is org.quillmark.Download.iPID there\n"
    "(interface org.quillmark.Download1: its state, its events, its commands;\n"
    "quillmark-watch --bus follows it).\n"
    "\n"
    "The manual page tells the rest: man quillmark\n";

// The name and value of one of wget's "-e" commands as wget reads them:
// blanks around both, the name's case, '-' and '_' in it do not count
// ("output_document=-", "OUTPUT-DOCUMENT = -"). True when it is pszName; its
// value, without the blanks around it, goes to *pValue.
bool IsWgetCommand(const char* psz, const char* pszName, std::string* pValue) {
  while (*psz == ' ' || *psz == '\t') psz++;
  const char* pszWant = pszName;
  for (; *psz && *psz != '=' && *psz != ' ' && *psz != '\t'; psz++) {
    if (*psz == '-' || *psz == '_') continue;
    if (!*pszWant || tolower((unsigned char)*psz) != *pszWant) return false;
    pszWant++;
  }
  if (*pszWant) return false;
  while (*psz == ' ' || *psz == '\t') psz++;
  if (*psz != '=') return false;
  psz++;
  while (*psz == ' ' || *psz == '\t') psz++;
  pValue->assign(psz);
  while (!pValue->empty() && (pValue->back() == ' ' || pValue->back() == '\t')) pValue->pop_back();
  return true;
}

// An "-e" command: where the document goes.
void ReadWgetCommand(const char* psz, DOWNLOADERREQUEST* pr) {
  std::string value;
  if (IsWgetCommand(psz, "outputdocument", &value)) pr->fDocumentToStdout = value == "-";
}

}  // namespace

DOWNLOADERREQUEST ReadDownloaderRequest(char* const* apszArgs) {
  // The short options that take a value, the rest of their argument or the
  // next one; "-n" takes the letter after it ("-nv", "-np").
  static const char kValueLetters[] = "eoaiBtOTwQPUlARDIXn";
  // The long options that change the name a file gets on disk and pass the
  // program's own options ("--force-directories" is taken as "-d" there).
  static const char* const kNaming[] = {"--adjust-extension", "--html-extension",
                                        "--restrict-file-names", "--trust-server-names",
                                        "--execute"};
  DOWNLOADERREQUEST r = {};
  r.fNamedByUrl = 1;
  for (char* const* ppsz = apszArgs; ppsz && *ppsz; ppsz++) {
    const char* psz = *ppsz;
    if (psz[0] != '-') {
      // An address names a scheme ("--referer=http://..." is none).
      if (strstr(psz, "://")) r.cAddresses++;
    } else if (psz[1] == '-') {
      if (strcmp(psz, "--recursive") == 0 || strcmp(psz, "--mirror") == 0 ||
          strncmp(psz, "--input-file", 12) == 0)
        r.fList = 1;
      for (const char* pszNaming : kNaming)
        if (strncmp(psz, pszNaming, strlen(pszNaming)) == 0) r.fNamedByUrl = 0;
      if (strncmp(psz, "--execute=", 10) == 0) ReadWgetCommand(psz + 10, &r);
      if (strcmp(psz, "--execute") == 0 && ppsz[1]) ReadWgetCommand(*++ppsz, &r);
    } else {
      for (const char* pch = psz + 1; *pch; pch++) {
        if (*pch == 'r' || *pch == 'm' || *pch == 'i') r.fList = 1;
        if (strchr("OxPEe", *pch)) r.fNamedByUrl = 0;
        if (!strchr(kValueLetters, *pch)) continue;
        const char* pszValue = pch[1] ? pch + 1 : ppsz[1];
        if (*pch == 'O' && pszValue) r.fDocumentToStdout = strcmp(pszValue, "-") == 0;
        if (*pch == 'e' && pszValue) ReadWgetCommand(pszValue, &r);
        if (!pch[1] && ppsz[1]) ppsz++;
        break;
      }
    }
  }
  if (r.cAddresses > 1) r.fList = 1;
  return r;
}

bool AnswerHelpOrVersion(int argc, char** argv) {
  if (argc != 2) return false;
  if (strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return true;
  }
  if (strcmp(argv[1], "--version") == 0) {
    fputs("quillmark (" QUILLMARK_NAME ") " QUILLMARK_VERSION "\n", stdout);
    return true;
  }
  return false;
}

void ParseCommandLine(int argc, char** argv) {
  // One slot per argument counting the program name, whose slot serves for the
  // null entry at the end.
  int cSlots = argc > 0 ? argc : 1;
  char** apsz = static_cast<char**>(calloc((size_t)cSlots, sizeof(char*)));
  int cArgs = 0;
  // The name came from after an argument that names a password ("--password
  // SECRET" holds "-p"): the log shows it masked, wherever it is logged.
  bool fNameIsSecret = false;

  for (int i = 1; i < argc; i++) {
    const char* psz = argv[i];
    // A URL or a name is never one of the program's options, whatever it
    // holds (debian-12-desktop.iso, my-page.html, file-copy.zip).
    if (psz[0] != '-') {
      RUNSTATE.fSkipUrlDialog = 1;
      apsz[cArgs++] = strdup(psz);
      continue;
    }
    if (strstr(psz, "-p")) {
      if (i + 1 < argc) {
        // The name field holds 63 bytes; a longer name is cut.
        PmCopyText(RUNSTATE.szPipeName, sizeof RUNSTATE.szPipeName, argv[++i]);
        RUNSTATE.fStatusPipe = 1;
        fNameIsSecret = strstr(psz, "pass") != nullptr;
      }
      LogPrintf("in -p %s\n", fNameIsSecret ? "*password*" : RUNSTATE.szPipeName);
      continue;
    }
    if (strstr(psz, "-d")) {
      LogPrintf("in -d\n");
      // A directory that cannot be entered leaves the current one as it was,
      // and says so.
      if (i + 1 < argc && DosSetCurrentDir(argv[++i]) != NO_ERROR) {
        int err = errno;
        char szCwd[CCHMAXPATH] = "";
        DosQueryCurrentDir(szCwd, sizeof szCwd);
        std::string why = std::string(argv[i]) + " cannot be entered (" + strerror(err) +
                          "): the download goes to " + szCwd;
        SayRefusal("download directory refused", why.c_str());
      }
      continue;
    }
    if (strstr(psz, "-acl")) {
      if (strstr(psz, "-acl-"))
        RUNSTATE.fOptNoAutoClose = 1;
      else
        RUNSTATE.fOptAutoClose = 1;
      continue;
    }
    if (strstr(psz, "-c")) {
      LogPrintf("in -c\n");
      RUNSTATE.fOptContinue = 1;
      continue;
    }
    if (psz[0] == '-' && psz[1] == 'i') {
      LogPrintf("in -i\n");
      RUNSTATE.fOptInputFile = 1;
      RUNSTATE.fSkipUrlDialog = 1;
    }
    apsz[cArgs++] = strdup(psz);
  }
  apsz[cArgs] = nullptr;
  RUNSTATE.apszUserArgs = apsz;
  RUNSTATE.request = ReadDownloaderRequest(apsz);

  for (int i = 0; i < cArgs; i++) LogPrintf("\narg: %s\n", MaskPasswords(apsz[i]).c_str());
}
