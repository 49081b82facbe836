#!/usr/bin/python3
# What a screen-reader user and a keyboard-only user meet in the running
# program: reads its accessible tree over AT-SPI (pyatspi) and drives it with
# keys sent by xdotool, on the display and session bus the caller set up.
# Prints one line per finding ("ok ..." or "FAIL ..."); exits 0 when all
# passed, 1 when one failed, 77 (with the reason) when AT-SPI cannot be
# reached. Tests only (tests/access_e2e_test.cc).
import subprocess
import sys
import time

from atspi_common import check, failures, key, pyatspi, wait, walk

try:
    from gi.repository import GLib
except Exception as e:  # the bindings are missing
    print("skip: GLib's bindings cannot be loaded: %s" % e)
    sys.exit(77)


def program():
    # The main window: the program's top-level child that holds the notebook.
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "quillmark":
            for i in range(a.childCount):
                c = a.getChildAtIndex(i)
                if c is not None and any(d.getRoleName() == "page tab list" for d in walk(c)):
                    return c
    return None


def states(a):
    return a.getState()


def focused(frame):
    # Qt marks the current tab "focused" whoever has the focus: not counted.
    for a in walk(frame):
        if a.getRoleName() != "page tab" and states(a).contains(pyatspi.STATE_FOCUSED):
            if a.childCount == 0 or a.getRoleName() in ("text", "page tab list"):
                return a
    return None


def middle_inside(a, frame):
    ex = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    fx = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = ex.x + ex.width // 2, ex.y + ex.height // 2
    return fx.x <= x < fx.x + fx.width and fx.y <= y < fx.y + fx.height


def focus_after(frame, k, old):
    key(k)
    return wait(lambda: (lambda f: f if f is not None and f != old else None)(focused(frame)), 5)


def tab_round(frame, view):
    # Tab round the window from where the focus is: every stop is in sight,
    # and the round comes back to where it began.
    start = wait(lambda: focused(frame), 5)
    if start is None:
        check(False, "%s view: a control has the focus" % view)
        return []
    names = [start.name]
    cur = start
    for _ in range(20):
        cur = focus_after(frame, "Tab", cur)
        if cur is None:
            check(False, "%s view: Tab moves the focus" % view)
            return names
        check(middle_inside(cur, frame), "%s view: %r is in sight" % (view, cur.name))
        if cur.name == start.name and cur.getRoleName() == start.getRoleName():
            break
        names.append(cur.name)
    print("  %s view stops: %s" % (view, names))
    return names


def changes_of(source, seconds):
    # The changes of its text that source tells over the seconds (insertions).
    seen = []

    def on_event(e):
        try:
            if e.source == source:
                seen.append(e.any_data)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_event, "object:text-changed:insert")
    ctx = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while ctx.pending():
            ctx.iteration(False)
        time.sleep(0.02)
    pyatspi.Registry.deregisterEventListener(on_event, "object:text-changed:insert")
    return seen


def paced_status(frame):
    # With the focus on the status text, which the download changes a few
    # times a second, a screen reader is told of it at most every two seconds.
    status = [a for a in walk(frame) if a.name == "Status" and a.getRoleName() == "text"]
    if not status:
        check(False, "a status text")
        return
    status = status[0]
    status.queryComponent().grabFocus()
    if wait(lambda: states(status).contains(pyatspi.STATE_FOCUSED), 5) is None:
        check(False, "the status text takes the focus")
        return
    seen = changes_of(status, 10)
    print("  the status text told in 10 s: %s" % seen)
    check(1 <= len(seen) <= 6, "the focused status text tells its changes at most every two seconds "
          "(%d in 10 s)" % len(seen))
    key("shift+Tab")  # back to Small, then on round as before
    wait(lambda: focused(frame) is not None and focused(frame) != status, 5)


def progress_told(frame):
    # The progress's value is the percentage shown beside it, out of 100.
    progress = [a for a in walk(frame) if a.getRoleName() == "progress bar"][0]

    def same():
        shown = [a.name for a in walk(frame) if a.getRoleName() == "label" and a.name.endswith("%)")]
        v = progress.queryValue()
        told = int(v.currentValue)
        return shown and shown[0] == "(%d%%)" % told and v.maximumValue == 100 and (told, shown[0])

    r = wait(same, 10)
    check(bool(r), "the progress's value is the percentage shown: %s" % (r,))


def entries_whole(frame):
    # An entry field's attribute runs cover its text: a screen reader that
    # rebuilds the text from them reads it whole.
    field = [a for a in walk(frame) if a.name == "From:" and a.getRoleName() == "text"][0]
    t = field.queryText()
    rebuilt, at = "", 0
    while at < t.characterCount:
        _, start, end = t.getAttributeRun(at, False)
        if end <= at:
            break
        rebuilt += t.getText(start, end)
        at = end
    whole = t.getText(0, -1)
    check(whole != "" and rebuilt == whole, "From: is read whole from its runs: %r of %r" % (rebuilt, whole))


def console_by_keys(frame):
    # Ctrl+PgDn puts the focus into the Console's text; the arrows move its
    # caret line by line, Shift+Down selects a line.
    key("ctrl+Next")
    console = wait(lambda: (lambda f: f if f is not None and f.name == "Console" else None)(focused(frame)), 5)
    check(console is not None, "Ctrl+PgDn puts the focus into the Console's text")
    if console is None:
        return
    t = console.queryText()
    key("ctrl+Home")
    check(wait(lambda: t.caretOffset == 0 or None, 5) is not None, "Ctrl+Home puts the caret at the start")
    text = t.getText(0, -1)
    second = text.index("\n") + 1
    third = text.index("\n", second) + 1
    key("Down")
    check(wait(lambda: t.caretOffset == second or None, 5) is not None,
          "Down moves the caret to the second line (%d, wanted %d)" % (t.caretOffset, second))
    key("shift+Down")
    sel = wait(lambda: t.getNSelections() == 1 and t.getSelection(0), 5)
    check(sel is not None and tuple(sel) == (second, third),
          "Shift+Down selects the second line: %s, wanted %s" % (sel, (second, third)))
    key("ctrl+c")
    got = wait(lambda: clipboard() == text[second:third] or None, 5)
    check(got is not None, "Ctrl+C copies the Console's selection: %r" % clipboard())
    key("ctrl+Prior")
    wait(lambda: focused(frame) is not None and focused(frame).name != "Console", 5)


def clipboard():
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True)
    return r.stdout


def retrievals(frame):
    console = [a for a in walk(frame) if a.name == "Console" and a.getRoleName() == "text"][0]
    return console.queryText().getText(0, -1).count("--  http://")


def copy_from_field(frame):
    # Ctrl+C in From: with its text selected copies it, and does not start
    # wget again (as Reconnect would).
    field = [a for a in walk(frame) if a.name == "From:" and a.getRoleName() == "text"][0]
    if not middle_inside(field, frame):
        key("ctrl+s")
        wait(lambda: middle_inside(field, frame) or None, 5)
    field.queryComponent().grabFocus()
    wait(lambda: states(field).contains(pyatspi.STATE_FOCUSED) or None, 5)
    t = field.queryText()
    url = t.getText(0, -1)
    t.setSelection(0, 0, len(url))
    before = retrievals(frame)
    progress = [a for a in walk(frame) if a.getRoleName() == "progress bar"][0]
    at = progress.queryValue().currentValue
    key("ctrl+c")
    got = wait(lambda: clipboard() == url or None, 5)
    check(got is not None, "Ctrl+C in From: copies its selection: %r" % clipboard())
    # Reconnect would start wget again at once: once the download has moved
    # on, the Console still holds as many starts as before.
    wait(lambda: progress.queryValue().currentValue >= at + 2 or None, 20)
    check(retrievals(frame) == before, "Ctrl+C in From: does not start wget again (%d, %d)"
          % (before, retrievals(frame)))


def main():
    try:
        pyatspi.Registry.getDesktop(0).childCount
    except Exception as e:
        print("skip: the AT-SPI registry does not answer: %s" % e)
        return 77
    frame = wait(program, 30)
    if frame is None:
        print("skip: the program never appeared on the AT-SPI bus")
        return 77
    check(frame.getRoleName() == "frame", "the main window is a frame (%s): %r" % (frame.getRoleName(), frame.name))
    # A download is under way: the progress indicator moves.
    progress = wait(lambda: [a for a in walk(frame) if a.getRoleName() == "progress bar"][0])
    check(progress is not None and progress.name == "Progress", "a progress indicator named Progress")
    if progress is not None:
        v = wait(lambda: progress.queryValue().currentValue > 0, 30)
        check(bool(v), "the progress shows how far it came: %s of %s" % (
            progress.queryValue().currentValue, progress.queryValue().maximumValue))
    # Every control a user can reach has a name; nothing is a slider.
    for a in walk(frame):
        st = states(a)
        if st.contains(pyatspi.STATE_FOCUSABLE) and not a.name:
            check(False, "a focusable %s without a name" % a.getRoleName())
        if a.getRoleName() == "slider":
            check(False, "a slider that assistive technology could move: %r" % a.name)
    names = {a.name for a in walk(frame) if states(a).contains(pyatspi.STATE_FOCUSABLE)}
    for n in ("Reveal location", "Open file", "Reconnect", "Pause", "Resume", "To:", "From:",
              "Status", "Console", "Cancel&Quit", "ReTransfer", "AutoClose", "Small"):
        check(n in names, "a control named %r" % n)
    console = [a for a in walk(frame) if a.name == "Console" and a.getRoleName() == "text"]
    text = console[0].queryText().getText(0, -1) if console else ""
    check("--" in text and "127.0.0.1" in text, "the Console's text can be read (%d characters)" % len(text))

    # The small view (the first run's): the window is active, the first focus
    # is Reconnect (not the status text), and Tab reaches only what is in sight.
    check(wait(lambda: states(frame).contains(pyatspi.STATE_ACTIVE), 10) is not None,
          "the window is active at the start")
    first = wait(lambda: focused(frame), 10)
    check(first is not None and first.name == "Reconnect" and first.getRoleName() == "push button",
          "the first focus in the small view is Reconnect (%r)" % (first.name if first else None))
    paced_status(frame)
    progress_told(frame)
    entries_whole(frame)
    small = tab_round(frame, "small")
    check("Cancel&Quit" not in small and "To:" not in small, "the small view's stops leave out what it cuts off")
    for view, expect_menu in (("large", True), ("small", False), ("large", True)):
        key("ctrl+s")
        check(wait(lambda: states(frame).contains(pyatspi.STATE_ACTIVE) and focused(frame), 10) is not None,
              "after Ctrl+s (%s view) the window is active with a focus" % view)
        f = focused(frame)
        check(f is not None and middle_inside(f, frame), "after Ctrl+s the focus %r is in sight" % (f.name if f else None))
        stops = tab_round(frame, view)
        if view == "large":
            check("Cancel&Quit" in stops and "To:" in stops, "the large view reaches every control")
    # Pause with Space, then Space again: the focus went to Resume, which
    # Space presses; the button names tell what happened.
    cur = focused(frame)
    for _ in range(15):
        if cur is not None and cur.name == "Pause":
            break
        cur = focus_after(frame, "Tab", cur)
    check(cur is not None and cur.name == "Pause", "Tab reaches Pause")
    key("space")
    f = wait(lambda: (lambda g: g if g is not None and g.name == "Resume" else None)(focused(frame)), 10)
    check(f is not None, "after Space on Pause the focus is on Resume")
    key("space")
    f = wait(lambda: (lambda g: g if g is not None and g.name == "Pause" else None)(focused(frame)), 10)
    check(f is not None, "after Space on Resume the focus is on Pause again")
    console_by_keys(frame)
    copy_from_field(frame)
    # The menu bar from the keyboard.
    key("F10")
    menu = wait(lambda: [a for a in walk(frame) if a.getRoleName() == "menu item" and a.name == "File"
                         and states(a).contains(pyatspi.STATE_SELECTED)
                         or a.getRoleName() == "menu item" and a.name == "File" and states(a).contains(pyatspi.STATE_FOCUSED)][0], 5)
    check(menu is not None, "F10 opens the menu bar at File")
    key("Escape")
    key("Escape")
    return 1 if failures else 0


sys.exit(main())
