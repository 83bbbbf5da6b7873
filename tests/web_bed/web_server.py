#!/usr/bin/env python3
"""Local web server of the web bed test: plays the maker's update service and the probe sites.

    web_server.py --port-file FILE --log FILE --update-url URL [--new-version N]

Listens on 127.0.0.1 on a port the system picks (written to --port-file once it listens);
"{port}" in --update-url stands for that port.
  POST (any path): the update check; answers 200 with the headers newVersion and updateUrl.
  GET /:           a probe; answers 200.
Every request is one line appended to --log (the authenticator's log may be the same
file, so the lines show the order of frames and requests):
    http POST /tovu/8021x/check-update.php HTTP/1.0 body=v=374&a=...
The request line is logged as received (version included), the body as text.
"""
import argparse
import http.server
import os
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--update-url", required=True)
    parser.add_argument("--new-version", default="375")
    args = parser.parse_args()

    def record(line):
        # One write per line on a file opened for appending: lines of two writers never mix.
        with open(args.log, "a", encoding="utf-8") as log:
            log.write(line.replace("\n", "\\n").replace("\r", "\\r") + "\n")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *_):
            pass

        def answer(self, headers, body=b"ok\n"):
            self.send_response(200)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            record("http " + self.requestline)
            self.answer([])

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            record("http " + self.requestline + " body=" + body.decode("utf-8", "replace"))
            self.answer([("newVersion", args.new_version), ("updateUrl", update_url)])

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    update_url = args.update_url.replace("{port}", str(server.server_address[1]))
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(tmp, args.port_file)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
