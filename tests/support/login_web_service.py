#!/usr/bin/env python3
"""The browser login's web service, as the tests need it.

HTTPS on 127.0.0.1 with a port of the system's choice ("port N" on the first
line of output). It serves the three POST requests of the browser login
(start-login, exchange-code, deploy id; their paths, the session cookie's
name and the session's member are the build's, given as arguments), checks
each request's method, content type, compact JSON body with its members in
order, secret, token and cookie, and answers 400 with a "reject: ..." line
when one is wrong. A GET of the login page sends the browser on to the
redirect address with an auth_code; a GET of /success is the success page.

Every request prints one line ("start-login ...", "exchange-code ...",
"deploy-id ...", "login-page", "success-page", "notification N",
"page PATH?QUERY host=HOST") so a test can follow.

GET /notification?n=N is a server notification's page: a link "home" to
/account?y=1&action=signup&z=2 on this host, a link "away" to the same path
and query under the host name "localhost" (another host to the client), and a
link "popup" that opens /account?action=login in a new window. /account
itself is a plain page.

Faults come as a JSON object (--script, or later a POST of it to
/test/script, which replaces what is left of the last one), each used once,
by the first request of its kind:
  "start-login" / "exchange-code" / "deploy-id": {"status": N} answers with
      that status; {"raw": TEXT} answers with that body; {"set": {member:
      value}} changes members of the answer (null removes one); {"hold": PATH}
      answers only once PATH exists, then prints "<kind> answered".
  "auth_code": the code exactly as it goes into the redirect's query.
  "location": the login page's redirect target, in place of
      redirect_uri + "?auth_code=" + code.
Only the standard library is used.
"""

import argparse
import json
import os
import secrets
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

lock = threading.Lock()
attempt = {}
script = {}


def out(line):
    with lock:
        print(line, flush=True)


def take_fault(kind):
    with lock:
        return script.pop(kind, None)


def compact(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False)


class handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, ctype="application/json", headers=()):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def reject(self, why):
        out("reject: " + why)
        self.send(400, "{}")

    def json_body(self, members):
        """The body as ordered pairs, or None after a rejection."""
        if self.headers.get("Content-Type") != "application/json":
            self.reject("content type")
            return None
        text = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        try:
            pairs = json.loads(text, object_pairs_hook=lambda p: p)
            plain = json.loads(text)
        except ValueError:
            self.reject("not json")
            return None
        if [k for k, _ in pairs] != members:
            self.reject("members " + ",".join(k for k, _ in pairs))
            return None
        if compact(plain) != text:
            self.reject("not compact")
            return None
        return plain

    def answer(self, kind, body):
        fault = take_fault(kind) or {}
        if "hold" in fault:
            deadline = time.monotonic() + 60
            while not os.path.exists(fault["hold"]) and time.monotonic() < deadline:
                time.sleep(0.02)
        for member, value in fault.get("set", {}).items():
            if value is None:
                body.pop(member, None)
            else:
                body[member] = value
        try:
            if "status" in fault:
                self.send(fault["status"], "{}")
            else:
                self.send(200, fault.get("raw", compact(body)))
        except OSError:
            out(kind + " not delivered")
        if "hold" in fault:
            out(kind + " answered")

    def do_POST(self):
        global script
        base = "https://127.0.0.1:%d" % self.server.server_port
        if self.path == "/test/script":
            text = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
            with lock:
                script = json.loads(text)
            out("scripted")
            self.send(200, "{}")
        elif self.path == args.start_path:
            body = self.json_body(["redirect_uri", "exchange_secret", "lang", "client_info"])
            if body is None:
                return
            info = body["client_info"]
            if list(info) != ["app_name", "app_version", "os_name", "os_version"] or info["app_name"] != "Tarnell":
                return self.reject("client_info")
            with lock:
                attempt.clear()
                attempt.update(redirect_uri=body["redirect_uri"], secret=body["exchange_secret"],
                               token=secrets.token_hex(16), code=script.pop("auth_code", secrets.token_hex(8)),
                               session=secrets.token_hex(16))
            # client_info last: its texts may hold blanks.
            out("start-login redirect_uri=%s secret=%s token=%s lang=%s client_info=%s"
                % (body["redirect_uri"], body["exchange_secret"], attempt["token"], body["lang"], compact(info)))
            self.answer("start-login", {"login_url": base + "/login?token=" + attempt["token"],
                                        "login_token": attempt["token"], "login_success_url": base + "/success",
                                        "login_timeout_secs": 300})
        elif self.path == args.exchange_path:
            body = self.json_body(["auth_code", "exchange_secret", "login_token"])
            if body is None:
                return
            if body["exchange_secret"] != attempt.get("secret") or body["login_token"] != attempt.get("token"):
                return self.reject("secret or token")
            out("exchange-code auth_code=%s session=%s" % (body["auth_code"], attempt["session"]))
            self.answer("exchange-code", {args.session_member: attempt["session"], "email": "alice@example.test"})
        elif self.path == args.deploy_path:
            if self.headers.get("Content-Type") != "" or self.headers.get("Content-Length") != "0":
                return self.reject("deploy-id headers")
            if self.headers.get("Cookie") != "%s=%s;" % (args.cookie, attempt.get("session")):
                return self.reject("cookie")
            out("deploy-id")
            self.answer("deploy-id", {"GetDeployIDResult": "00112233445566778899AABBCCDDEEFF"})
        else:
            self.send(404, "{}")

    def do_GET(self):
        url = urlsplit(self.path)
        if url.path == "/login":
            if parse_qs(url.query).get("token") != [attempt.get("token")]:
                return self.send(403, "no such login", "text/plain")
            out("login-page")
            location = script.pop("location", None) or attempt["redirect_uri"] + "?auth_code=" + attempt["code"]
            self.send(302, "", "text/plain", [("Location", location)])
        elif url.path == "/notification":
            n = parse_qs(url.query).get("n", ["0"])[0]
            out("notification " + n)
            port = self.server.server_port
            page = ("<!DOCTYPE html><html><body><h1>Notice %s</h1>"
                    '<p><a id="home" href="https://127.0.0.1:%d/account?y=1&amp;action=signup&amp;z=2">Sign up</a></p>'
                    '<p><a id="away" href="https://localhost:%d/account?y=1&amp;action=signup&amp;z=2">Elsewhere</a></p>'
                    '<p><a id="popup" href="https://127.0.0.1:%d/account?action=login" target="_blank">Log in</a></p>'
                    "</body></html>") % (n, port, port, port)
            self.send(200, page, "text/html; charset=utf-8")
        elif url.path == "/account":
            out("page %s?%s host=%s" % (url.path, url.query, self.headers.get("Host", "")))
            self.send(200, "<!DOCTYPE html><html><body>page</body></html>", "text/html; charset=utf-8")
        elif url.path == "/success":
            out("success-page")
            self.send(200, "signed in", "text/plain")
        else:
            self.send(404, "", "text/plain")


parser = argparse.ArgumentParser()
for name in ("cert", "key", "start-path", "exchange-path", "deploy-path", "cookie", "session-member"):
    parser.add_argument("--" + name, required=True)
parser.add_argument("--script", default="{}")
args = parser.parse_args()
script = json.loads(args.script)

server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
out("port %d" % server.server_port)
server.serve_forever()
