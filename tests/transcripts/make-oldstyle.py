#!/usr/bin/python3
# make-oldstyle.py: writes the transcripts in the downloader's old style (CR LF
# line ends, "=> `name'", "Length: 1,234,567", progress lines of the form
# "    0K -> .......... [  4%]", rates like "(48.12 KB/s)"). They are written
# by hand from those phrases, not recorded: today's wget prints none of them.
import os

here = os.path.dirname(os.path.abspath(__file__))


def dots(count, total):
    """Progress lines of count dots, 50 to a line, as old wget wrote them."""
    out = []
    done = 0
    while done < count:
        n = min(50, count - done)
        groups = []
        for g in range(0, n, 10):
            groups.append("." * min(10, n - g))
        line = "%5dK -> %-54s" % (done, " ".join(groups))
        done += n
        out.append("%s [%3d%%]" % (line, min(100, done * 1024 * 100 // total)))
    return out


def write(name, lines):
    with open(os.path.join(here, name), "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("ascii"))


write("old-http.txt", [
    "--14:02:31--  http://www.example.com/pub/file.zip",
    "           => `file.zip'",
    "Connecting to www.example.com:80... connected!",
    "HTTP request sent, awaiting response... 200 OK",
    "Length: 1,234,567 [application/zip]",
    "",
] + dots(1205, 1234567) + [
    "",
    "14:02:56 (48.12 KB/s) - `file.zip' saved [1234567/1234567]",
    "",
])

write("old-ftp.txt", [
    "--14:10:01--  ftp://ftp.example.com/pub/file.tar.gz",
    "           => `file.tar.gz'",
    "Connecting to ftp.example.com:21... connected!",
    "Logging in as anonymous ... Logged in!",
    "==> TYPE I ... done.  ==> CWD pub ... done.",
    "==> PORT ... done.    ==> RETR file.tar.gz ... done.",
    "Length: 102,400 (unauthoritative)",
    "",
] + dots(100, 102400) + [
    "",
    "14:10:03 (48.12 KB/s) - `file.tar.gz' saved [102400]",
    "",
])

write("old-list.txt", [
    "--14:20:01--  http://www.example.com/a.zip",
    "           => `a.zip'",
    "Connecting to www.example.com:80... connected!",
    "HTTP request sent, awaiting response... 200 OK",
    "Length: 10,240 [application/zip]",
    "",
] + dots(10, 10240) + [
    "",
    "14:20:02 (10.00 KB/s) - `a.zip' saved [10240/10240]",
    "",
    "--14:20:02--  http://www.example.com/b.zip",
    "           => `b.zip'",
    "Connecting to www.example.com:80... connected!",
    "HTTP request sent, awaiting response... 200 OK",
    "Length: 20,480 [application/zip]",
    "",
] + dots(20, 20480) + [
    "",
    "14:20:04 (20.00 KB/s) - `b.zip' saved [20480/20480]",
    "",
    "",
    "FINISHED --14:20:04--",
    "Downloaded: 30,720 bytes in 2 files",
])
