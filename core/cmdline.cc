#include "core/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    "Its own options, found anywhere inside an argument:\n"
    "  -d DIR    download into DIR (the log stays where the program started)\n"
    "  -c        the first start of wget continues a partial file\n"
    "  -acl      close the window by itself when the download ends\n"
    "  -acl-     never close it by itself\n"
    "  -p NAME   serve a status socket named NAME (read it with quillmark-watch)\n"
    "Every other argument goes to wget unchanged (wget --help lists them). Since\n"
    "the options are found inside arguments, --progress=dot is taken for -p,\n"
    "--debug for -d and --continue for -c; wget's -e form passes them on.\n"
    "\n"
    "  --help     alone: this text\n"
    "  --version  alone: the version\n"
    "  --unfinished  alone: the downloads that have not finished, newest first\n"
    "                (with --forget N or --forget-all: forget them)\n"
    "  --resume [N]  alone: take up the newest unfinished download (or number N)\n"
    "                with -c, in its own directory\n"
    "\n"
    "The manual page tells the rest: man quillmark\n";

}  // namespace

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
      // A directory that cannot be entered leaves the current one as it was.
      if (i + 1 < argc) DosSetCurrentDir(argv[++i]);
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
    if (psz[0] != '-') RUNSTATE.fSkipUrlDialog = 1;
    apsz[cArgs++] = strdup(psz);
  }
  apsz[cArgs] = nullptr;
  RUNSTATE.apszUserArgs = apsz;

  for (int i = 0; i < cArgs; i++) LogPrintf("\narg: %s\n", MaskPasswords(apsz[i]).c_str());
}
