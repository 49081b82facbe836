#!/usr/bin/python3
# The whole job with the screen reader Orca: starts the program without a
# URL (the caller put one on the clipboard), stops the URL dialog's countdown
# with Alt+A, steps the Settings dialog's countdown length with Up, starts the
# download, reads the Console line by line; the keys go by xdotool, each once
# the accessible tree (pyatspi) shows the last one took effect. Then Orca is
# ended and what it spoke (its debug file's SPEECH OUTPUT lines) is checked.
# Prints "ok ..." or "FAIL ..." per finding; exits 0 when all passed, 1 when
# one failed, 77 (with the reason) when Orca or AT-SPI cannot be reached.
# Tests only (tests/access_e2e_test.cc); the caller set up the display, the
# session bus, the AT-SPI registry, speech-dispatcher and Orca (QM_ORCA_PID,
# whose debug file is QM_ORCA_LOG).
import os
import re
import signal
import subprocess
import sys
import time

from atspi_common import check, failures, key, pyatspi, wait, walk


def apps(name):
    return [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == name]


def window(title_part):
    # The program's active window whose title holds title_part (None: any;
    # the main window's title follows the download).
    for app in apps("quillmark"):
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if (w is not None and (title_part is None or title_part in w.name) and
                    w.getState().contains(pyatspi.STATE_ACTIVE)):
                return w
    return None


def heard(pred, seconds=10):
    # Orca has spoken an utterance for which pred holds (its debug file is
    # written in blocks: a wait for what is late in it may run out).
    return wait(lambda: any(pred(w) for _, w in spoken(os.environ["QM_ORCA_LOG"])), seconds)


def focused(top):
    for a in walk(top):
        if a.getRoleName() != "page tab" and a.getState().contains(pyatspi.STATE_FOCUSED):
            if a.childCount == 0 or a.getRoleName() in ("text", "spin button", "page tab list"):
                return a
    return None


def focus_is(title_part, pred):
    def probe():
        w = window(title_part)
        f = focused(w) if w is not None else None
        return f if f is not None and pred(f) else None
    return probe


def spoken(log):
    # (time in seconds of the day, utterance) for every SPEECH OUTPUT line.
    text = open(log, encoding="utf-8", errors="replace").read()
    out = []
    for m in re.finditer(r"(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*?)'\s*(?:voice=\S+\s*)?\{",
                         text, re.S):
        h, mi, sec, words = m.groups()
        out.append((int(h) * 3600 + int(mi) * 60 + float(sec), words.strip()))
    return out


def first(said, pred, after=-1):
    # The index of the first utterance after index `after` for which pred holds.
    for i in range(after + 1, len(said)):
        if pred(said[i][1]):
            return i
    return None


def main():
    log, orca = os.environ["QM_ORCA_LOG"], int(os.environ["QM_ORCA_PID"])
    url = os.environ["QM_URL"]
    try:
        pyatspi.Registry.getDesktop(0).childCount
    except Exception as e:
        print("skip: the AT-SPI registry does not answer: %s" % e)
        return 77
    if wait(lambda: apps("orca"), 30) is None:
        print("skip: Orca did not start (it never appeared on the AT-SPI bus)")
        return 77
    qm = subprocess.Popen([os.environ["QM_BIN"]])
    try:
        drive(url)
    finally:
        qm.terminate()
        try:
            qm.wait(10)
        except subprocess.TimeoutExpired:
            qm.kill()
        # Orca writes its debug file whole when it ends.
        os.kill(orca, signal.SIGTERM)
        wait(lambda: not os.path.exists("/proc/%d" % orca) or
             open("/proc/%d/stat" % orca).read().split()[2] == "Z", 15)
    listen(spoken(log), url)
    return 1 if failures else 0


def drive(url):
    # The URL dialog: the address from the clipboard in its field; Alt+A
    # stops the countdown before it runs out.
    dialog = "Which Url should I get?"
    entry = wait(focus_is(dialog, lambda f: f.getRoleName() == "text"), 30)
    check(entry is not None, "the URL dialog opens with the focus on the address")
    if entry is None:
        return
    # Orca has had the focus to speak before the key that moves on: on a
    # busy machine it can be behind the tree. (Bounded well inside the
    # countdown; its debug file comes in blocks, so this may run out.)
    heard(lambda w: "Alt+A stops it" in w, 5)
    key("alt+a")
    box = wait(lambda: [a for a in walk(window(dialog)) if a.name == "Auto Select" and
                        not a.getState().contains(pyatspi.STATE_CHECKED)][0], 5)
    check(box is not None, "Alt+A unticks Auto Select")
    # Settings, from the URL dialog: Tab to the countdown's length, Up twice.
    key("Tab")
    check(wait(focus_is(dialog, lambda f: f.name == "Settings"), 5) is not None,
          "Tab from Auto Select reaches Settings")
    key("space")
    spin = None
    for _ in range(6):
        spin = wait(focus_is("Settings", lambda f: f.getRoleName() == "spin button"), 2)
        if spin is not None:
            break
        key("Tab")
    check(spin is not None, "Tab reaches the countdown's spin button")
    if spin is not None:
        heard(lambda w: "spin button" in w)
        for want in (11, 12):
            key("Up")
            check(wait(lambda: spin.queryValue().currentValue == want, 5) is not None,
                  "Up makes it %d" % want)
            heard(lambda w: w == str(want))
    key("Escape")
    wait(focus_is(dialog, lambda f: f.getRoleName() == "text"), 10)
    key("Return")
    # The main window: the first focus, then ten seconds of the download.
    frame = None
    first_focus = wait(focus_is(frame, lambda f: f.name == "Reconnect"), 30)
    check(first_focus is not None, "the main window's first focus is Reconnect")
    time.sleep(10)  # not an order of events: the time a listener hears the download run
    key("ctrl+Next")
    console = wait(focus_is(frame, lambda f: f.name == "Console"), 10)
    check(console is not None, "Ctrl+PgDn puts the focus into the Console's text")
    if console is None:
        return
    t = console.queryText()
    key("ctrl+Home")
    wait(lambda: t.caretOffset == 0, 5)
    key("Down")
    second = t.getText(0, -1).index("\n") + 1
    check(wait(lambda: t.caretOffset == second, 5) is not None, "Down moves the caret a line")
    # Orca has read the line before the window goes.
    line = t.getText(second, t.getText(0, -1).index("\n", second)).strip()
    heard(lambda w: w.startswith(line[:20]))


def listen(said, url):
    print("  spoken: %s" % [w for _, w in said])
    i = first(said, lambda w: "Auto Select in 10 seconds, Alt+A stops it" in w)
    check(i is not None, "the countdown is heard when the URL dialog opens")
    check(first(said, lambda w: w.rstrip(".") == url) is not None,
          "the address is read whole (%s)" % url)
    i = first(said, lambda w: w.endswith("not checked") or w.endswith("not checked."),
              i if i is not None else -1)
    check(i is not None, "Alt+A is heard to untick Auto Select")
    j = first(said, lambda w: "spin button" in w and "seconds" in w)
    check(j is not None, "the countdown's length is a spin button named seconds")
    for want in ("11", "12"):
        j = first(said, lambda w: w == want, j if j is not None else -1)
        check(j is not None, "Up is heard as %s" % want)
    k = first(said, lambda w: w == "Reconnect push button.")
    check(k is not None, "the main window is heard at Reconnect")
    end = first(said, lambda w: w.startswith("page down"), k if k is not None else -1)
    if k is not None and end is not None:
        during = [w for _, w in said[k + 1:end] if not w.startswith("left control")]
        print("  heard during the download: %s" % during)
        check(len(during) <= 5, "no flood of speech while the download runs "
              "(%d utterances in %.0f s)" % (len(during), said[end][0] - said[k][0]))
    c = first(said, lambda w: w == "Console read only text.", end if end is not None else -1)
    check(c is not None, "Ctrl+PgDn is heard to reach the Console")
    check(first(said, lambda w: w.startswith("Connecting to 127.0.0.1"), c if c is not None else -1)
          is not None, "Down is heard to read the Console's second line")


sys.exit(main())
