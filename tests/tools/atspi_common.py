# What the checks of the accessible tree share (tests/tools/atspi_check.py,
# orca_check.py): pyatspi, or the skip (exit 77) when it cannot be loaded;
# the findings ("ok ..." / "FAIL ...") and the list of failures; a bounded
# wait for a condition; the walk of a tree; a key sent by xdotool.
import subprocess
import sys
import time

try:
    import pyatspi
except Exception as e:  # the package or its bindings are missing
    print("skip: pyatspi cannot be loaded: %s" % e)
    sys.exit(77)

failures = []


def check(ok, what):
    print(("ok " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def wait(pred, seconds=20.0):
    end = time.time() + seconds
    while time.time() < end:
        try:
            v = pred()
            if v:
                return v
        except Exception:
            pass
        time.sleep(0.1)
    return None


def walk(a):
    yield a
    for i in range(a.childCount):
        c = a.getChildAtIndex(i)
        if c is not None:
            yield from walk(c)


def key(k):
    subprocess.run(["xdotool", "key", "--clearmodifiers", k], check=False)
