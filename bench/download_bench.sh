#!/bin/sh
# Times a large download over loopback with plain wget and through Quillmark
# (headless), so that a front end that holds wget back shows at once. The
# middle line is wget writing its progress into a pipe that cat reads: what any
# reader of wget's output costs. Quillmark adds about half a second of its own
# (start, and the end of the download noticed by the clock).
#   bench/download_bench.sh [BUILD_DIR] [MIB]
set -e
build=${1:-build}
# The program is run from another directory: its path must not depend on ours.
program=$(cd "$build" && pwd)/quillmark
[ -x "$program" ] || { echo "no quillmark in $build" >&2; exit 1; }
mib=${2:-1024}
work=$(mktemp -d /tmp/qmbench-XXXXXX)
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/a" "$work/b" "$work/run"
chmod 700 "$work/run"
truncate -s "${mib}M" "$work/www/big.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf 'server.document-root = "%s"\nserver.port = %s\nserver.bind = "127.0.0.1"\n' \
  "$work/www" "$port" > "$work/lighttpd.conf"
/usr/sbin/lighttpd -D -f "$work/lighttpd.conf" 2> /dev/null & server=$!
sleep 0.5
url="http://127.0.0.1:$port/big.bin"
now() { date +%s.%N; }
t0=$(now); (cd "$work/a" && wget "$url" 2> /dev/null); tp0=$(now)
rm -f "$work/a/big.bin"
(cd "$work/a" && wget "$url" 2>&1 | cat > /dev/null); t1=$(now)
(cd "$work/b" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/run" \
  "$program" -acl "$url" > /dev/null); t2=$(now)
awk -v a="$t0" -v p="$tp0" -v b="$t1" -v c="$t2" -v m="$mib" 'BEGIN {
  printf "wget alone:        %6.2f s  %7.1f MiB/s\n", p - a, m / (p - a);
  printf "wget into a pipe:  %6.2f s  %7.1f MiB/s  (its progress read by cat)\n", b - p, m / (b - p);
  printf "through Quillmark: %6.2f s  %7.1f MiB/s\n", c - b, m / (c - b) }'
cmp -s "$work/a/big.bin" "$work/b/big.bin" && echo "files identical"
