#!/usr/bin/python3
# texts_server.py: an HTTP server on 127.0.0.1 whose answers carry texts the
# server chooses that hold the words a downloader's front end looks for
# (ERROR, refused, connected, Length:). Each answer is correct HTTP: wget
# fetches every file here whole and ends with 0, apart from the failures the
# paths ask for. Used by the end-to-end tests and tests/transcripts/record.sh.
#
#   texts_server.py PORT
#
# Bodies are DATA[:size], the same bytes every run. Paths (the size is in the
# table, and every path may carry a query):
#   /mime.bin         media type "application/x-ERROR-log"
#   /reason.bin       status line "200 OK, nothing refused"
#   /redirect.bin     302 to "/ERROR-refused/connected/f.bin" (relative)
#   /disposition.bin  Content-Disposition: filename "a’ refused.bin"
#   /headers.bin      headers that hold the words (seen with -S)
#   /auth.bin         401 with a realm that holds them
#   /cut.bin          cut off after 30,000 of 100,000 bytes, every time, no ranges
#   /.../long.bin     any path that ends so: a file
#   anything else     404 "Not Found, refused"
import http.server
import socket
import sys

DATA = bytes((i * 7) % 251 for i in range(300000))
WORDS = "ERROR refused Host not found connected request sent Length: 5 FINISHED"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, reason, headers=(), body=b"", cut=None):
        self.send_response(code, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if cut is None:
            self.wfile.write(body)
            return
        self.wfile.write(body[:cut])
        self.wfile.flush()
        self.connection.shutdown(socket.SHUT_RDWR)
        self.close_connection = True

    def do_GET(self):
        path = self.path.split("?")[0]
        octets = [("Content-Type", "application/octet-stream")]
        if path == "/mime.bin":
            self.answer(200, "OK", [("Content-Type", "application/x-ERROR-log")], DATA)
        elif path == "/reason.bin":
            self.answer(200, "OK, nothing refused", octets, DATA)
        elif path == "/redirect.bin":
            self.answer(302, "Found", [("Location", "/ERROR-refused/connected/f.bin")])
        elif path == "/ERROR-refused/connected/f.bin":
            self.answer(200, "OK", octets, DATA[:200000])
        elif path == "/disposition.bin":
            # The header carries the name's UTF-8 bytes, as servers send them.
            name = "a\u2019 refused.bin".encode("utf-8").decode("latin-1")
            self.answer(200, "OK", octets + [("Content-Disposition",
                                              'attachment; filename="%s"' % name)], DATA[:100000])
        elif path == "/headers.bin":
            self.answer(200, "OK", octets + [("X-Note", WORDS)], DATA[:100000])
        elif path == "/auth.bin":
            self.answer(401, "Unauthorized", [("WWW-Authenticate", 'Basic realm="%s"' % WORDS)])
        elif path == "/cut.bin":
            self.answer(200, "OK", octets, DATA[:100000], cut=30000)
        elif path.endswith("/long.bin"):
            self.answer(200, "OK", octets, DATA[:50000])
        else:
            self.answer(404, "Not Found, refused")

    do_HEAD = do_GET


http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
