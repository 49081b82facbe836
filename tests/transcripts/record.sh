#!/bin/sh
# record.sh: runs GNU wget against servers on 127.0.0.1 and keeps what it
# prints on standard error, for the parser tests. Each case NAME gives
# NAME.txt (the bytes of standard error, unchanged) and NAME.exit (wget's exit
# status). Run it from anywhere; it writes into its own directory. With case
# names as arguments it records only those (record.sh http-small list-last404).
#
# Needs /usr/bin/wget, /usr/sbin/lighttpd and Debian's /usr/bin/python3 with
# pyftpdlib. Ports 18080 (HTTP), 18081 (HTTP, scripted), 18082 (HTTP, texts
# the server chooses: tests/support/texts_server.py; 18083 the same, started
# late), 18021 (FTP, passive 18100-18110) must be free and 18099 closed; fixed
# ports keep the recorded URLs the same from one recording to the next. The
# dual-stack case needs unshare(1) (a private mount namespace in which
# localhost is ::1 before 127.0.0.1); where it is refused, that case is left
# as it was.
set -eu
only="$*"
RUNNER=""
here=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3
WGET=/usr/bin/wget
work=$(mktemp -d /tmp/qm-record-XXXXXX)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Files: content made from a fixed formula, sizes chosen per case.
mkdir -p "$work/www/site" "$work/ftp/ERROR-reports"
"$PY" - "$work" <<'PYEOF'
import sys
work = sys.argv[1]
def put(path, size):
    with open(path, "wb") as f:
        f.write(bytes((i * 7) % 251 for i in range(size)))
put(work + "/www/file1m.bin", 1048576)
put(work + "/www/a.bin", 150000)
put(work + "/www/b.bin", 60000)
put(work + "/www/c.bin", 3000)
put(work + "/www/small.bin", 500)
put(work + "/www/half.bin", 3000000)
put(work + "/www/it's 5.txt", 3000)
put(work + "/www/a b \u00e4", 3000)
put(work + "/ftp/file1m.bin", 1048576)
put(work + "/ftp/a.bin", 150000)
put(work + "/ftp/c.bin", 3000)
put(work + "/ftp/ERROR-reports/f.bin", 200000)
put(work + "/www/wavelength:100.bin", 150000)
put(work + "/www/site/good.bin", 100000)
with open(work + "/www/site/index.html", "w") as f:
    f.write('<html><a href="good.bin">good</a> <a href="missing.bin">missing</a></html>\n')
PYEOF

cat > "$work/lighttpd.conf" <<CONF
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = 18080
server.errorlog = "$work/lighttpd.err"
mimetype.assign = (".bin" => "application/octet-stream", ".html" => "text/html")
index-file.names = ("index.html")
CONF
/usr/sbin/lighttpd -D -f "$work/lighttpd.conf" &
pids="$pids $!"

"$PY" - "$work/ftp" <<'PYEOF' &
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
auth = DummyAuthorizer()
auth.add_anonymous(sys.argv[1])
FTPHandler.authorizer = auth
FTPHandler.passive_ports = range(18100, 18111)
FTPServer(("127.0.0.1", 18021), FTPHandler).serve_forever()
PYEOF
pids="$pids $!"

# A scripted HTTP server: a chunked reply without a length, a file whose
# first reply is cut off after 300 KiB (the retry asks for the rest), and one
# of 1,000,000 bytes cut off at byte 400,000, inside a row of dots.
"$PY" - <<'PYEOF' &
import http.server, socket
DATA = bytes((i * 7) % 251 for i in range(1048576))
DROPS = {"/drop.bin": (DATA, 307200), "/droprow.bin": (DATA[:1000000], 400000)}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        if self.path == "/chunked.bin":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for off in range(0, 307200, 8192):
                chunk = DATA[off:off + 8192]
                self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            return
        if self.path in DROPS:
            data, cut = DROPS[self.path]
            rng = self.headers.get("Range")
            if rng:
                start = int(rng.split("=")[1].split("-")[0])
                self.send_response(206)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
                self.send_header("Content-Length", str(len(data) - start))
                self.end_headers()
                self.wfile.write(data[start:])
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:cut])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        self.send_error(404)
http.server.ThreadingHTTPServer(("127.0.0.1", 18081), Handler).serve_forever()
PYEOF
pids="$pids $!"

"$PY" "$here/../support/texts_server.py" 18082 &
pids="$pids $!"

# Wait until all four servers accept connections.
"$PY" - <<'PYEOF'
import socket, time, sys
for port in (18080, 18081, 18082, 18021):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    else:
        sys.exit("server on port %d did not start" % port)
PYEOF

# record NAME LANG ARGS...: one wget run in a fresh directory of its own, with
# English messages as the program starts it (LC_MESSAGES=C, LANGUAGE unset).
record() {
  name=$1 lang=$2
  shift 2
  if [ -n "$only" ] && ! printf ' %s ' "$only" | grep -q " $name "; then return 0; fi
  mkdir -p "$work/dl-$name"
  set +e
  (cd "$work/dl-$name" && env -u LC_ALL -u LANGUAGE LANG="$lang" LC_MESSAGES=C \
     $RUNNER "$WGET" "$@" 2> "$here/$name.txt" > /dev/null)
  echo $? > "$here/$name.exit"
  set -e
  echo "$name: exit $(cat "$here/$name.exit")"
}

record http-200 C.UTF-8 http://127.0.0.1:18080/file1m.bin
record http-nolength C.UTF-8 http://127.0.0.1:18081/chunked.bin
record http-404 C.UTF-8 http://127.0.0.1:18080/missing.bin
record http-refused C.UTF-8 http://127.0.0.1:18099/file1m.bin
record http-unknownhost C.UTF-8 http://nosuchhost.invalid/file1m.bin
record http-retry C.UTF-8 http://127.0.0.1:18081/drop.bin
record http-droprow C.UTF-8 http://127.0.0.1:18081/droprow.bin
record http-small C.UTF-8 http://127.0.0.1:18080/small.bin
record http-twourls C.UTF-8 http://127.0.0.1:18080/a.bin http://127.0.0.1:18080/c.bin
# Names with an apostrophe and a non-ASCII letter, in a C locale and in a
# UTF-8 one.
record http-clocale C "http://127.0.0.1:18080/it's%205.txt" "http://127.0.0.1:18080/a%20b%20%C3%A4"
record http-utf8names C.UTF-8 "http://127.0.0.1:18080/it's%205.txt" "http://127.0.0.1:18080/a%20b%20%C3%A4"
record ftp-200 C ftp://127.0.0.1:18021/file1m.bin
record ftp-nosuchfile C ftp://127.0.0.1:18021/missing.bin

printf '%s\n' http://127.0.0.1:18080/a.bin http://127.0.0.1:18080/b.bin \
  http://127.0.0.1:18080/c.bin > "$work/list3.txt"
record list-3 C.UTF-8 -i "$work/list3.txt"
printf '%s\n' http://127.0.0.1:18080/a.bin http://127.0.0.1:18080/missing.bin \
  http://127.0.0.1:18080/c.bin > "$work/list404.txt"
record list-404 C.UTF-8 -i "$work/list404.txt"
printf '%s\n' http://127.0.0.1:18080/a.bin http://127.0.0.1:18080/missing.bin > "$work/listlast404.txt"
record list-last404 C.UTF-8 -i "$work/listlast404.txt"

# "-c" on a file that is already complete: wget has nothing to do.
mkdir -p "$work/dl-http-complete"
cp "$work/www/file1m.bin" "$work/dl-http-complete/"
record http-complete C.UTF-8 -c http://127.0.0.1:18080/file1m.bin

# "-c" on the first half of a file: the length line tells what remains.
mkdir -p "$work/dl-http-continue"
head -c 1500000 "$work/www/half.bin" > "$work/dl-http-continue/half.bin"
record http-continue C.UTF-8 -c http://127.0.0.1:18080/half.bin

# Lists whose first file needs no download: complete already ("-c"), not
# newer than the one on disk ("-N"), only checked ("--spider").
mkdir -p "$work/dl-list-complete" "$work/dl-list-newer"
cp "$work/www/a.bin" "$work/dl-list-complete/"
cp -p "$work/www/a.bin" "$work/dl-list-newer/"
printf '%s\n' http://127.0.0.1:18080/a.bin http://127.0.0.1:18080/c.bin > "$work/listac.txt"
record list-complete C.UTF-8 -c -i "$work/listac.txt"
record list-newer C.UTF-8 -N http://127.0.0.1:18080/a.bin http://127.0.0.1:18080/c.bin
record list-spider C.UTF-8 --spider http://127.0.0.1:18080/a.bin http://127.0.0.1:18080/c.bin

# "-nc" on a file that is there; FTP "-c" on the first 400000 bytes of a file.
mkdir -p "$work/dl-http-noclobber" "$work/dl-ftp-continue"
cp "$work/www/a.bin" "$work/dl-http-noclobber/"
record http-noclobber C.UTF-8 -nc http://127.0.0.1:18080/a.bin
head -c 400000 "$work/ftp/file1m.bin" > "$work/dl-ftp-continue/file1m.bin"
record ftp-continue C.UTF-8 -c ftp://127.0.0.1:18021/file1m.bin

# Texts the server chooses that hold the parser's words: a media type, a
# reason phrase, a redirect's target, a name from Content-Disposition with an
# escaped quote, headers printed by -S, an address cut across two lines, an
# FTP directory, a name that holds "ength:", an address that holds
# "connected" on a host that refuses.
record http-mime C.UTF-8 http://127.0.0.1:18082/mime.bin
record http-reason C.UTF-8 http://127.0.0.1:18082/reason.bin
record http-redirect C.UTF-8 http://127.0.0.1:18082/redirect.bin
record http-disposition C.UTF-8 --content-disposition http://127.0.0.1:18082/disposition.bin
record http-headers C.UTF-8 -S http://127.0.0.1:18082/headers.bin
long=$(printf 'x%.0s' $(seq 200))
record http-longurl C.UTF-8 "http://127.0.0.1:18082/$long/ERROR-refused-connected-Length:1/long.bin"
record ftp-errordir C.UTF-8 ftp://127.0.0.1:18021/ERROR-reports/f.bin
record http-wavelength C.UTF-8 http://127.0.0.1:18080/wavelength:100.bin
record http-refusedconnected C.UTF-8 http://127.0.0.1:18099/connected.bin

# Refusals wget recovers from: localhost is ::1 first and the server listens
# on 127.0.0.1 only; a server that comes up after two seconds, with retries.
cat > "$work/hosts" <<HOSTS
::1 localhost
127.0.0.1 localhost
HOSTS
cat > "$work/dualstack.sh" <<'SH'
#!/bin/sh
mount --bind "$HOSTS" /etc/hosts && exec "$@"
SH
chmod +x "$work/dualstack.sh"
if HOSTS="$work/hosts" unshare -rm "$work/dualstack.sh" true 2>/dev/null; then
  RUNNER="env HOSTS=$work/hosts unshare -rm $work/dualstack.sh"
  record http-dualstack C.UTF-8 http://localhost:18080/a.bin
  RUNNER=""
else
  echo "http-dualstack: unshare is refused here; left as it was"
fi
if [ -z "$only" ] || printf ' %s ' "$only" | grep -q " http-retryrefused "; then
  (sleep 2; exec "$PY" "$here/../support/texts_server.py" 18083) &
  pids="$pids $!"
fi
record http-retryrefused C.UTF-8 -e retry_connrefused=on --tries=5 http://127.0.0.1:18083/mime.bin

# Runs of more than one file with a failure inside: a recursive run with a
# missing link, a list with a 401, an FTP list with a missing file, a list
# whose second file is cut off every time.
record recursive-missing C.UTF-8 -r -l1 -np http://127.0.0.1:18080/site/
record list-401 C.UTF-8 http://127.0.0.1:18080/a.bin http://127.0.0.1:18082/auth.bin http://127.0.0.1:18080/c.bin
printf '%s\n' ftp://127.0.0.1:18021/a.bin ftp://127.0.0.1:18021/missing.bin \
  ftp://127.0.0.1:18021/c.bin > "$work/listftp.txt"
record list-ftpmissing C.UTF-8 -i "$work/listftp.txt"
record list-givingup C.UTF-8 --tries=2 http://127.0.0.1:18080/a.bin http://127.0.0.1:18082/cut.bin http://127.0.0.1:18080/c.bin

# Runs that print little or nothing, and the document on standard output.
record http-quiet C.UTF-8 -q http://127.0.0.1:18080/a.bin
record http-nv C.UTF-8 -nv http://127.0.0.1:18080/a.bin
record http-stdout C.UTF-8 -O - http://127.0.0.1:18080/a.bin
