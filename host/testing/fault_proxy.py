#!/usr/bin/env python3
"""A fault-injecting HTTP proxy on loopback, in front of a real CalDAV server, for the sync's
tests: it passes every request on as it came, except where its control file asks for a fault
that the server itself cannot be made to produce.

    fault_proxy.py LISTEN_PORT UPSTREAM_PORT CONTROL_FILE

The control file holds one fault a line, read again at every request; a fault with a count is
used that many times and then written back with the count lowered:
    drop METHOD N          the request is passed on, and its answer is cut off: the
                           connection closes after the first bytes
    status METHOD CODE N   the answer is CODE with an empty body, the server never asked
    noetag                 PUT answers lose their ETag header
    race N                 before a PUT with If-Match is passed on, the resource is changed
                           (its SUMMARY) by the proxy itself, so that the PUT meets a 412
    cut N                  a sync-collection answer to a non-empty token gives half its
                           changes, a 507 for the collection, and the token it was asked with
    malformed N            a REPORT's answer is cut off in the middle of its XML
    garble TEXT            in a REPORT's answer, each calendar-data of an href holding TEXT
                           becomes text that is no iCalendar
    hang METHOD N          the answer never comes (the connection stays open)
    redirect other|same N  a 307 to the server under the name localhost, or to the proxy
                           itself under the address it was asked at
    outside N              a listing (a REPORT's 207 answer, not a fetch's) also names /victim/v.ics and
                           http://other.invalid:9/cal/o.ics, both outside the collection
    hide TEXT              a sync-collection answer leaves out each href holding TEXT
    latin1 TEXT            in a REPORT's answer and in a GET's, the SUMMARY of a task whose href
                           holds TEXT gets the byte 0xE9, which is not UTF-8
    bigheader METHOD N     the answer carries a header of 1 MiB
    drip METHOD N          the answer's body comes one byte every half second
Every request is counted, one line a request, in CONTROL_FILE.log: "METHOD PATH".
"""
import http.client
import http.server
import re
import sys
import threading
import time
import xml.etree.ElementTree as ET

LISTEN, UPSTREAM, CONTROL = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
LOCK = threading.Lock()
DAV = "{DAV:}"
CALDAV = "{urn:ietf:params:xml:ns:caldav}"
ET.register_namespace("D", "DAV:")
ET.register_namespace("C", "urn:ietf:params:xml:ns:caldav")


def take_fault(kind, method=None):
    """The first fault of this kind (for this method) in the control file, used once."""
    with LOCK:
        try:
            with open(CONTROL) as f:
                lines = [l.split() for l in f.read().splitlines() if l.strip()]
        except FileNotFoundError:
            return None
        for i, words in enumerate(lines):
            if words[0] != kind or (method and len(words) > 1 and words[1] != method):
                continue
            if kind in ("noetag", "garble", "hide", "latin1"):
                return words
            count = int(words[-1])
            if count <= 0:
                continue
            words[-1] = str(count - 1)
            lines[i] = words
            with open(CONTROL, "w") as f:
                f.write("".join(" ".join(w) + "\n" for w in lines))
            return words
    return None


def upstream(method, path, headers, body):
    conn = http.client.HTTPConnection("127.0.0.1", UPSTREAM, timeout=30)
    conn.request(method, path, body=body, headers=headers)
    r = conn.getresponse()
    data = r.read()
    result = (r.status, r.reason, [(k, v) for k, v in r.getheaders()], data)
    conn.close()
    return result


def change_elsewhere(path, headers):
    auth = {k: v for k, v in headers.items() if k.lower() == "authorization"}
    status, _, _, body = upstream("GET", path, auth, None)
    if status != 200:
        return
    text = re.sub(rb"SUMMARY:[^\r\n]*", b"SUMMARY:Changed elsewhere", body, count=1)
    upstream("PUT", path, dict(auth, **{"Content-Type": "text/calendar"}), text)


def cut_short(body, token, path):
    root = ET.fromstring(body)
    responses = root.findall(DAV + "response")
    for r in responses[len(responses) // 2:]:
        root.remove(r)
    token_el = root.find(DAV + "sync-token")
    if token_el is not None:
        root.remove(token_el)
    cut = ET.SubElement(root, DAV + "response")
    ET.SubElement(cut, DAV + "href").text = path
    ET.SubElement(cut, DAV + "status").text = "HTTP/1.1 507 Insufficient Storage"
    ET.SubElement(root, DAV + "sync-token").text = token
    return ET.tostring(root, xml_declaration=True, encoding="utf-8")


def garble(body, text):
    root = ET.fromstring(body)
    for r in root.findall(DAV + "response"):
        href = r.findtext(DAV + "href") or ""
        if text in href:
            for data in r.iter(CALDAV + "calendar-data"):
                data.text = "BEGIN:VCALENDAR\r\nthis is no iCalendar\r\n"
    return ET.tostring(root, xml_declaration=True, encoding="utf-8")


def name_outside(body):
    root = ET.fromstring(body)
    for href in ("/victim/v.ics", "http://other.invalid:9/cal/o.ics"):
        r = ET.SubElement(root, DAV + "response")
        ET.SubElement(r, DAV + "href").text = href
        propstat = ET.SubElement(r, DAV + "propstat")
        prop = ET.SubElement(propstat, DAV + "prop")
        ET.SubElement(prop, DAV + "getetag").text = '"outside"'
        ET.SubElement(propstat, DAV + "status").text = "HTTP/1.1 200 OK"
    return ET.tostring(root, xml_declaration=True, encoding="utf-8")


def hide(body, text):
    root = ET.fromstring(body)
    for r in root.findall(DAV + "response"):
        if text in (r.findtext(DAV + "href") or ""):
            root.remove(r)
    return ET.tostring(root, xml_declaration=True, encoding="utf-8")


def latin1(body, text):
    """The first SUMMARY after each href holding text gets a byte 0xE9."""
    out, at = b"", 0
    needle = text.encode()
    while True:
        i = body.find(needle, at)
        j = body.find(b"SUMMARY:", i) if i >= 0 else -1
        if j < 0:
            return out + body[at:]
        out += body[at:j + 8] + b"\xe9"
        at = j + 8


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, reason, headers, body):
        self.send_response(status, reason)
        for k, v in headers:
            if k.lower() not in ("content-length", "transfer-encoding", "connection", "date", "server"):
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        method = self.command
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        with LOCK:
            with open(CONTROL + ".log", "a") as log:
                log.write(f"{method} {self.path}\n")
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
        if take_fault("drop", method):
            # The request is passed on (the server does what it asks), and its answer is cut off
            # after the status line: the client cannot tell whether it was done.
            upstream(method, self.path, headers, body)
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial")
            self.wfile.flush()
            self.close_connection = True
            return
        if take_fault("hang", method):
            time.sleep(120)
            self.close_connection = True
            return
        fault = take_fault("redirect")
        if fault:
            # To the server under another name of this host (credentials must not follow), or
            # to this proxy again (the same origin: they do).
            host = "localhost:%d" % UPSTREAM if fault[1] == "other" else "127.0.0.1:%d" % LISTEN
            self.answer(307, "Temporary Redirect", [("Location", "http://%s%s" % (host, self.path))], b"")
            return
        if take_fault("bigheader", method):
            self.send_response(200, "OK")
            self.send_header("X-Big", "b" * (1 << 20))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        fault = take_fault("status", method)
        if fault:
            self.answer(int(fault[2]), "Fault", [], b"")
            return
        if method == "PUT" and any(k.lower() == "if-match" for k in headers) and take_fault("race"):
            change_elsewhere(self.path, headers)
        status, reason, rheaders, rbody = upstream(method, self.path, headers, body)
        if method == "PUT" and take_fault("noetag"):
            rheaders = [(k, v) for k, v in rheaders if k.lower() != "etag"]
        if method == "REPORT" and status == 207:
            token = re.search(rb"<[^>]*sync-token>([^<]*)<", body or b"")
            if token and token.group(1) and b"sync-collection" in (body or b"") and take_fault("cut"):
                rbody = cut_short(rbody, token.group(1).decode(), self.path)
            words = take_fault("garble")
            if words:
                rbody = garble(rbody, words[1])
            if take_fault("malformed"):
                rbody = rbody[: len(rbody) // 2]
            if b"calendar-multiget" not in (body or b"") and take_fault("outside"):
                rbody = name_outside(rbody)
            words = take_fault("hide")
            if words and b"sync-collection" in (body or b""):
                rbody = hide(rbody, words[1])
        words = take_fault("latin1")
        if words and method == "REPORT":
            rbody = latin1(rbody, words[1])
        elif words and method == "GET" and words[1] in self.path:
            rbody = rbody.replace(b"SUMMARY:", b"SUMMARY:\xe9", 1)
        if take_fault("drip", method):
            self.send_response(status, reason)
            self.send_header("Content-Length", str(len(rbody)))
            self.end_headers()
            for i in range(len(rbody)):
                self.wfile.write(rbody[i:i + 1])
                self.wfile.flush()
                time.sleep(0.5)
            return
        self.answer(status, reason, rheaders, rbody)

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.handle_any
        raise AttributeError(name)


server = http.server.ThreadingHTTPServer(("127.0.0.1", LISTEN), Handler)
server.daemon_threads = True
print("ready", flush=True)
server.serve_forever()
