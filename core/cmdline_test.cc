// The command line: which arguments are taken as the front end's options,
// what they set, what is passed through, what is logged, and where the
// current directory ends up. Each case runs in a child process of its own,
// so every case starts from the run state's start values and the directory
// changes of "-d" stay inside it.

#include "core/cmdline.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // tables name only what they set

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/runstate.h"
#include "tests/support/parseargs.h"
#include "tests/support/testutil.h"

namespace {

struct Outcome {
  std::string szPipeName;
  int fStatusPipe = 0;
  int fOptAutoClose = 0;
  int fOptNoAutoClose = 0;
  int fOptContinue = 0;
  int fOptInputFile = 0;
  int fSkipUrlDialog = 0;
  std::vector<std::string> userArgs;
  std::string log;
  std::string cwd;  // relative to the start directory: "" or "sub"
};

// Fields written one per line as "<length> <bytes>".
void PutField(FILE* f, const std::string& s) {
  fprintf(f, "%zu ", s.size());
  fwrite(s.data(), 1, s.size(), f);
  fputc('\n', f);
}

bool GetField(FILE* f, std::string* ps) {
  size_t cb;
  if (fscanf(f, "%zu", &cb) != 1 || fgetc(f) != ' ') return false;
  ps->assign(cb, '\0');
  if (cb && fread(ps->data(), 1, cb, f) != cb) return false;
  return fgetc(f) == '\n';
}

// Runs ParseCommandLine on "quillmark" + args in a fresh child process whose
// current directory is a new temporary directory with a subdirectory "sub".
Outcome Parse(const std::vector<std::string>& args) {
  qmtest::TempDir dir;
  mkdir((dir / "sub").c_str(), 0755);
  std::string resultPath = dir / "result";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(2);
    OpenLog();
    qmtest::ParseArgs(args);
    CloseLog();
    char szCwd[4096];
    std::string cwd = getcwd(szCwd, sizeof szCwd) ? szCwd : "?";
    cwd = cwd == dir.path() ? "" : cwd.rfind(dir.path() + "/", 0) == 0 ? cwd.substr(dir.path().size() + 1) : cwd;
    FILE* f = fopen(resultPath.c_str(), "w");
    if (!f) _exit(3);
    PutField(f, RUNSTATE.szPipeName);
    for (int flag : {RUNSTATE.fStatusPipe.load(), RUNSTATE.fOptAutoClose.load(),
                     RUNSTATE.fOptNoAutoClose.load(), RUNSTATE.fOptContinue.load(),
                     RUNSTATE.fOptInputFile.load(), RUNSTATE.fSkipUrlDialog.load()})
      PutField(f, std::to_string(flag));
    PutField(f, cwd);
    for (char** ppsz = RUNSTATE.apszUserArgs; ppsz && *ppsz; ppsz++) PutField(f, *ppsz);
    fclose(f);
    _exit(0);
  }
  int st = -1;
  waitpid(pid, &st, 0);
  Outcome o;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the parsing child failed: " << st;
  FILE* f = fopen(resultPath.c_str(), "r");
  if (!f) return o;
  std::string s;
  int* aFlags[] = {&o.fStatusPipe,  &o.fOptAutoClose,  &o.fOptNoAutoClose,
                   &o.fOptContinue, &o.fOptInputFile, &o.fSkipUrlDialog};
  GetField(f, &o.szPipeName);
  for (int* p : aFlags) {
    GetField(f, &s);
    *p = atoi(s.c_str());
  }
  GetField(f, &o.cwd);
  while (GetField(f, &s)) o.userArgs.push_back(s);
  fclose(f);
  o.log = qmtest::ReadFile(dir / "quillmrk.log");
  return o;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  Outcome want;
};

const std::string k100(100, 'n');
const std::string k63(63, 'n');

const Case kCases[] = {
    {"no arguments", {}, {}},
    {"a URL is passed through and skips the dialog",
     {"http://host/f.zip"},
     {.fSkipUrlDialog = 1, .userArgs = {"http://host/f.zip"}, .log = "\narg: http://host/f.zip\n"}},
    {"--progress=dot takes the next argument as the pipe name",
     {"--progress=dot", "http://host/f.zip"},
     {.szPipeName = "http://host/f.zip", .fStatusPipe = 1, .log = "in -p http://host/f.zip\n"}},
    {"--directory-prefix= is taken as -p before -d",
     {"--directory-prefix=x", "name"},
     {.szPipeName = "name", .fStatusPipe = 1, .log = "in -p name\n"}},
    {"URLs and names that hold -p, -d, -c or -acl are passed on",
     {"http://host/my-page.html", "http://host/debian-12-desktop-amd64.iso", "file-copy.zip",
      "x-acl-y"},
     {.fSkipUrlDialog = 1,
      .userArgs = {"http://host/my-page.html", "http://host/debian-12-desktop-amd64.iso",
                   "file-copy.zip", "x-acl-y"},
      .log = "\narg: http://host/my-page.html\n\narg: http://host/debian-12-desktop-amd64.iso\n"
             "\narg: file-copy.zip\n\narg: x-acl-y\n"}},
    {"the arguments -p and -d consume are theirs whatever they hold",
     {"-p", "my-pipe", "-d", "-c", "http://h/x"},
     {.szPipeName = "my-pipe",
      .fStatusPipe = 1,
      .fSkipUrlDialog = 1,
      .userArgs = {"http://h/x"},
      .log = "in -p my-pipe\nin -d\ndownload directory refused: -c cannot be entered (No such file "
             "or directory): the download goes to DIR\n\narg: http://h/x\n"}},
    {"-e and its value: the value passes on, the -e form of --continue too",
     {"-e", "continue=on", "-e", "output_document=-", "http://h/x"},
     {.fSkipUrlDialog = 1,
      .userArgs = {"-e", "continue=on", "-e", "output_document=-", "http://h/x"},
      .log = "\narg: -e\n\narg: continue=on\n\narg: -e\n\narg: output_document=-\n"
             "\narg: http://h/x\n"}},
    {"-p last keeps the earlier name and still logs",
     {"-p", "one", "-p"},
     {.szPipeName = "one", .fStatusPipe = 1, .log = "in -p one\nin -p one\n"}},
    {"a pipe name of 100 characters is cut to 63",
     {"-p", k100},
     {.szPipeName = k63, .fStatusPipe = 1, .log = "in -p " + k63 + "\n"}},
    {"a pipe name whose 63rd byte halves a character keeps 62",
     {"-p", k63.substr(1) + "\xc3\xbc"},
     {.szPipeName = k63.substr(1), .fStatusPipe = 1, .log = "in -p " + k63.substr(1) + "\n"}},
    {"-d changes to the next argument",
     {"-d", "sub", "http://h/x"},
     {.fSkipUrlDialog = 1,
      .userArgs = {"http://h/x"},
      .log = "in -d\n\narg: http://h/x\n",
      .cwd = "sub"}},
    {"--debug is taken as -d",
     {"--debug", "sub", "http://h/x"},
     {.fSkipUrlDialog = 1,
      .userArgs = {"http://h/x"},
      .log = "in -d\n\narg: http://h/x\n",
      .cwd = "sub"}},
    {"-d to a directory that does not exist stays, and says so",
     {"-d", "nowhere", "http://h/x"},
     {.fSkipUrlDialog = 1,
      .userArgs = {"http://h/x"},
      .log = "in -d\ndownload directory refused: nowhere cannot be entered (No such file or "
             "directory): the download goes to DIR\n\narg: http://h/x\n"}},
    {"-d last consumes nothing",
     {"http://h/x", "-d"},
     {.fSkipUrlDialog = 1, .userArgs = {"http://h/x"}, .log = "in -d\n\narg: http://h/x\n"}},
    {"--continue is taken as -c and not passed on",
     {"--continue", "http://h/x"},
     {.fOptContinue = 1,
      .fSkipUrlDialog = 1,
      .userArgs = {"http://h/x"},
      .log = "in -c\n\narg: http://h/x\n"}},
    {"-acl", {"-acl"}, {.fOptAutoClose = 1}},
    {"-acl-", {"-acl-"}, {.fOptNoAutoClose = 1}},
    {"-i and its list file are passed on",
     {"-i", "list.txt"},
     {.fOptInputFile = 1,
      .fSkipUrlDialog = 1,
      .userArgs = {"-i", "list.txt"},
      .log = "in -i\n\narg: -i\n\narg: list.txt\n"}},
    {"--input-file= is passed on but does not skip the dialog",
     {"--input-file=list.txt"},
     {.userArgs = {"--input-file=list.txt"}, .log = "\narg: --input-file=list.txt\n"}},
    {"plain downloader options pass through without skipping the dialog",
     {"-r", "-nd", "--tries=3"},
     {.userArgs = {"-r", "-nd", "--tries=3"}, .log = "\narg: -r\n\narg: -nd\n\narg: --tries=3\n"}},
    {"the file name after -O skips the dialog",
     {"-O", "name"},
     {.fSkipUrlDialog = 1, .userArgs = {"-O", "name"}, .log = "\narg: -O\n\narg: name\n"}},
    {"a password is masked in the log, not in the arguments",
     {"ftp://joe:secret@host/f.zip"},
     {.fSkipUrlDialog = 1,
      .userArgs = {"ftp://joe:secret@host/f.zip"},
      .log = "\narg: ftp://joe:*password*@host/f.zip\n"}},
    {"the value after --password is taken as the pipe name and masked in the log",
     {"--user", "alice", "--password", "Hunter2Secret", "http://h/x"},
     {.szPipeName = "Hunter2Secret",
      .fStatusPipe = 1,
      .fSkipUrlDialog = 1,
      .userArgs = {"--user", "alice", "http://h/x"},
      .log = "in -p *password*\n\narg: --user\n\narg: alice\n\narg: http://h/x\n"}},
    {"--ftp-password= and a later -p without a name keep it masked",
     {"--ftp-password=x", "Hunter2Secret", "-p"},
     {.szPipeName = "Hunter2Secret",
      .fStatusPipe = 1,
      .log = "in -p *password*\nin -p *password*\n"}},
    {"a name after a plain -p is not masked, even one given after a password",
     {"--password", "Hunter2Secret", "-p", "mon"},
     {.szPipeName = "mon", .fStatusPipe = 1, .log = "in -p *password*\nin -p mon\n"}},
};

// What the downloader's arguments ask of it, read as wget reads them.
TEST(ReadDownloaderRequest, WhatTheArgumentsAskOfTheDownloader) {
  struct Case {
    std::vector<std::string> args;
    int fList, fDocumentToStdout;
  } cases[] = {
      {{"http://h/f"}, 0, 0},
      {{"http://h/a", "http://h/b"}, 1, 0},
      {{"-r", "http://h/site/"}, 1, 0},
      {{"-rl1", "-np", "http://h/site/"}, 1, 0},
      {{"--recursive", "http://h/site/"}, 1, 0},
      {{"-m", "http://h/site/"}, 1, 0},
      {{"--mirror", "http://h/site/"}, 1, 0},
      {{"-i", "list.txt"}, 1, 0},
      {{"--input-file=list.txt"}, 1, 0},
      // Letters inside a value, or after "-n", are no options.
      {{"-nr", "-U", "-r", "-Ar,m", "http://h/f"}, 0, 0},
      // The value of an option is no address of its own.
      {{"-B", "http://h/base/", "http://h/f"}, 0, 0},
      {{"--referer=http://h/", "http://h/f"}, 0, 0},
      {{"-O", "-", "http://h/f"}, 0, 1},
      {{"-O-", "http://h/f"}, 0, 1},
      {{"-qO-", "http://h/f"}, 0, 1},
      {{"-O", "-x", "http://h/f"}, 0, 0},
      {{"-e", "-O", "-", "http://h/f"}, 0, 0},
      // wget's own commands, in every form wget reads.
      {{"-e", "output_document=-", "http://h/f"}, 0, 1},
      {{"-eoutput_document=-", "http://h/f"}, 0, 1},
      {{"-e", " Output-Document = - ", "http://h/f"}, 0, 1},
      {{"--execute=output_document=-", "http://h/f"}, 0, 1},
      {{"--execute", "outputdocument=-", "http://h/f"}, 0, 1},
      {{"-e", "output_document=-x", "http://h/f"}, 0, 0},
      {{"-e", "output_documents=-", "http://h/f"}, 0, 0},
      // The last one decides.
      {{"-O", "-", "-e", "output_document=f", "http://h/f"}, 0, 0},
      {{"-e", "output_document=f", "-O-", "http://h/f"}, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::vector<char*> apsz;
    for (std::string& a : args) apsz.push_back(a.data());
    apsz.push_back(nullptr);
    DOWNLOADERREQUEST r = ReadDownloaderRequest(apsz.data());
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.fList, c.fList) << what;
    EXPECT_EQ(r.fDocumentToStdout, c.fDocumentToStdout) << what;
  }
}

TEST(ParseCommandLine, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome got = Parse(c.args);
    EXPECT_EQ(got.szPipeName, c.want.szPipeName);
    EXPECT_EQ(got.fStatusPipe, c.want.fStatusPipe);
    EXPECT_EQ(got.fOptAutoClose, c.want.fOptAutoClose);
    EXPECT_EQ(got.fOptNoAutoClose, c.want.fOptNoAutoClose);
    EXPECT_EQ(got.fOptContinue, c.want.fOptContinue);
    EXPECT_EQ(got.fOptInputFile, c.want.fOptInputFile);
    EXPECT_EQ(got.fSkipUrlDialog, c.want.fSkipUrlDialog);
    EXPECT_EQ(got.userArgs, c.want.userArgs);
    // Where the download goes is the run's own temporary directory: DIR.
    std::string log = got.log;
    size_t at = log.find("the download goes to /");
    if (at != std::string::npos) {
      at += strlen("the download goes to ");
      log.replace(at, log.find('\n', at) - at, "DIR");
    }
    EXPECT_EQ(log, c.want.log);
    EXPECT_EQ(got.cwd, c.want.cwd);
  }
}

}  // namespace
