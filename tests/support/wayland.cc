/*
 * Runs a shell script as an ordinary user in a private directory, with the environment a headless
 * sway needs. The constructor looks for the tools, settles the user ids and fills the directory;
 * where it cannot, it leaves the reason in skip_, to be read before Run is called. Run hands the
 * directory to that user and starts the script, which brings up the compositor itself by beginning
 * with kSwayUp.
 */
#include "tests/support/wayland.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmtest {

// The anchored pattern passes over the wayland-N.lock files beside the socket. The wait lasts
// about 10 seconds (100 sleeps of 0.1), less if sway dies. Text appended must not exec its last
// command: the EXIT trap that kills sway would be lost.
const char kSwayUp[] =
    "sway -c \"$QM_DIR/sway.cfg\" >\"$QM_DIR/sway.log\" 2>&1 & sway=$!\n"
    "trap 'kill $sway 2>/dev/null' EXIT\n"
    "n=0; until s=$(ls \"$XDG_RUNTIME_DIR\" | grep -E '^wayland-[0-9]+$' | head -n 1) &&\n"
    "  [ -n \"$s\" ]; do kill -0 $sway 2>/dev/null || exit 80\n"
    "  n=$((n+1)); [ $n -gt 100 ] && exit 80; sleep 0.1; done\n"
    "export WAYLAND_DISPLAY=$s\n";

SwayUser::SwayUser(const std::vector<std::string>& tools) {
  std::vector<std::string> all = {"sway"};
  all.insert(all.end(), tools.begin(), tools.end());
  for (const std::string& tool : all)
    if (RunToEnd({"sh", "-c", "command -v " + tool}, "/", {}, 10, nullptr)) {
      skip_ = tool + " is not installed";
      return;
    }
  uid_ = getuid();
  gid_ = getgid();
  if (uid_ == 0) {
    struct passwd* pw = getpwnam("nobody");
    if (!pw) {
      skip_ = "running as root, and there is no user nobody to run sway as";
      return;
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
  }
  dir_ = tmp_ / "user";
  for (const char* sub : {"", "/start", "/config", "/runtime"}) mkdir((dir_ + sub).c_str(), 0700);
  std::string out;
  if (RunToEnd({"cp", QUILLMARK_BIN, dir_ + "/quillmark"}, "/", {}, 60, &out) != 0)
    skip_ = "the program cannot be copied: " + out;
  WriteFile(dir_ + "/sway.cfg", "");
  // Run's chown starts at dir_, so this parent stays with its creator and must let the other user
  // pass through.
  chmod(tmp_.path().c_str(), 0755);
}

int SwayUser::Run(const char* pszScript, const std::map<std::string, std::string>& extra,
                  double seconds, std::string* pOut) {
  std::string out;
  // Repeated at each run, so files a test wrote since then change owner too.
  if (RunToEnd({"chown", "-R", std::to_string(uid_) + ":" + std::to_string(gid_), dir_}, "/", {},
               20, &out) != 0) {
    if (pOut) *pOut = out;
    return -1;
  }
  std::vector<std::string> argv = {"sh", "-c", pszScript};
  if (getuid() == 0)
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(uid_),
                               "--regid=" + std::to_string(gid_), "--clear-groups"});
  // An empty value removes the variable, which keeps the script off the caller's own display.
  std::map<std::string, std::string> env = {
      {"QM_DIR", dir_},
      {"HOME", dir_},
      {"XDG_CONFIG_HOME", dir_ + "/config"},
      {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
      {"WLR_BACKENDS", "headless"},
      {"WLR_LIBINPUT_NO_DEVICES", "1"},
      {"WLR_RENDERER", "pixman"},
      {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""},
      {"QT_QPA_PLATFORM", ""},
  };
  // The system's programs only: a directory on the test's PATH that the
  // other user cannot enter would fail the search for wget.
  if (getuid() == 0) env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  // Comes last, so extra wins over the settings above.
  for (auto& kv : extra) env[kv.first] = kv.second;
  return RunToEnd(argv, "/", env, seconds, pOut);
}

}  // namespace qmtest
