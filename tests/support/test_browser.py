#!/usr/bin/env python3
"""The tests' web browser: fetches a page and follows its redirects.

Prints one line per answer ("302 URL", "200 URL") and ends with
"reached URL: BODY", or with "no answer from URL" when a server closes the
connection without answering. HTTPS is checked against --cafile.
"""

import argparse
import http.client
import ssl
from urllib.parse import urljoin, urlsplit

parser = argparse.ArgumentParser()
parser.add_argument("--cafile", required=True)
parser.add_argument("url")
args = parser.parse_args()
context = ssl.create_default_context(cafile=args.cafile)

url = args.url
for _ in range(10):
    parts = urlsplit(url)
    if parts.scheme == "https":
        conn = http.client.HTTPSConnection(parts.hostname, parts.port, context=context, timeout=30)
    else:
        conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
    target = (parts.path or "/") + ("?" + parts.query if parts.query else "")
    try:
        conn.request("GET", target)
        answer = conn.getresponse()
        body = answer.read()
    except (http.client.HTTPException, OSError):
        print("no answer from " + url, flush=True)
        raise SystemExit(2)
    conn.close()
    print("%d %s" % (answer.status, url), flush=True)
    if answer.status in (301, 302, 303, 307, 308):
        url = urljoin(url, answer.getheader("Location"))
        continue
    print("reached %s: %s" % (url, body.decode(errors="replace")), flush=True)
    raise SystemExit(0)
print("too many redirects", flush=True)
raise SystemExit(3)
