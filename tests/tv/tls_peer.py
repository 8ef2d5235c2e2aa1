"""An independent TLS peer for the TLS stream tests: Python's ssl module
over a raw socket and memory BIOs, so that the records on the wire can be
seen.  Prints one line per event; run with the system Python.

  tls_peer.py server CERT KEY VERSION EXPECT [notify|drop]
      prints "port N"; serves one connection: echoes every byte; when
      EXPECT bytes came, prints "records N" (application data records
      received so far) and then, with "notify", sends its close
      notification, with "drop", closes the socket without one.  Prints
      "close_notify" when the peer's notification arrives and "fin" at the
      end of the TCP stream.
  tls_peer.py wsserver CERT KEY
      prints "port N"; answers one WebSocket upgrade with 101 and prints
      "origin ..." and then, in the order they arrive, "close frame CODE",
      "close_notify" and "fin".
  tls_peer.py garbage PORT
      writes plain text to a TLS server and prints "closed" when it ends
      the connection.
"""
import base64
import hashlib
import socket
import ssl
import struct
import sys

VERSIONS = {"1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}
GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def say(*args):
    print(*args, flush=True)


class Conn:
    """One accepted connection, TLS through memory BIOs."""

    def __init__(self, cert, key, version=None):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        if version:
            ctx.minimum_version = ctx.maximum_version = VERSIONS[version]
        ls = socket.socket()
        ls.bind(("127.0.0.1", 0))
        ls.listen(1)
        say("port", ls.getsockname()[1])
        self.sock, _ = ls.accept()
        ls.close()
        self.sock.settimeout(60)
        self.inc, self.out = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = ctx.wrap_bio(self.inc, self.out, server_side=True)
        self.pend = b""
        self.records = 0
        self.notified = False

    def send(self):
        data = self.out.read()
        if data:
            self.sock.sendall(data)

    def feed(self):
        """Reads raw bytes into the BIO; False at the end of the stream."""
        try:
            d = self.sock.recv(65536)
        except OSError:
            d = b""
        if not d:
            return False
        self.pend += d
        while len(self.pend) >= 5:
            n = struct.unpack(">H", self.pend[3:5])[0]
            if len(self.pend) < 5 + n:
                break
            if self.pend[0] == 23:
                self.records += 1
            self.pend = self.pend[5 + n:]
        self.inc.write(d)
        return True

    def handshake(self):
        while True:
            try:
                self.tls.do_handshake()
                self.send()
                return True
            except ssl.SSLWantReadError:
                self.send()
                if not self.feed():
                    return False

    def read(self):
        """Plaintext now available; None once the close notification came."""
        got = b""
        while True:
            try:
                chunk = self.tls.read(65536)
                if chunk:
                    got += chunk
                    continue
            except ssl.SSLWantReadError:
                return got
            except ssl.SSLZeroReturnError:
                pass
            # Data before the notification is handled first; the next
            # read says it.  An empty read is the notification too.
            if got:
                return got
            if not self.notified:
                self.notified = True
                say("close_notify")
            return got if got else None

    def wait_fin(self):
        while True:
            self.read()
            if not self.feed():
                break
        say("fin")


def server(cert, key, version, expect, mode):
    c = Conn(cert, key, version)
    if not c.handshake():
        say("fin")
        return
    total = 0
    while total < expect:
        if not c.feed():
            say("fin")
            return
        data = c.read()
        if data:
            total += len(data)
            c.tls.write(data)
            c.send()
    say("records", c.records)
    if mode == "notify":
        try:
            c.tls.unwrap()
        except ssl.SSLWantReadError:
            pass
        c.send()
    elif mode == "drop":
        c.sock.close()
        say("dropped")
        return
    c.wait_fin()


def wsserver(cert, key):
    c = Conn(cert, key)
    if not c.handshake():
        say("fin")
        return
    # The request may have come with the last handshake flight.
    req = c.read() or b""
    while b"\r\n\r\n" not in req:
        if not c.feed():
            say("fin")
            return
        req += c.read() or b""
    head, rest = req.split(b"\r\n\r\n", 1)
    lines = {}
    for line in head.decode().split("\r\n")[1:]:
        k, v = line.split(":", 1)
        lines[k.strip().lower()] = v.strip()
    say("origin", lines.get("origin", ""))
    acc = base64.b64encode(hashlib.sha1((lines["sec-websocket-key"] + GUID).encode()).digest()).decode()
    c.tls.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: " + acc + "\r\n\r\n").encode())
    c.send()
    buf = rest
    while True:
        while len(buf) >= 2:
            op, ln = buf[0] & 0x0F, buf[1] & 0x7F
            if ln > 125 or len(buf) < 2 + 4 + ln:
                break
            mask = buf[2:6]
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(buf[6:6 + ln]))
            if op == 8:
                say("close frame", struct.unpack(">H", payload[:2])[0] if ln >= 2 else 0)
            buf = buf[6 + ln:]
        data = c.read()
        if data:
            buf += data
            continue
        if not c.feed():
            say("fin")
            return


def garbage(port):
    s = socket.create_connection(("127.0.0.1", int(port)), timeout=60)
    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n" * 4)
    try:
        while s.recv(4096):
            pass
    except OSError:
        pass
    say("closed")


if __name__ == "__main__":
    a = sys.argv[1:]
    if a[0] == "server":
        server(a[1], a[2], a[3], int(a[4]), a[5] if len(a) > 5 else "")
    elif a[0] == "wsserver":
        wsserver(a[1], a[2])
    elif a[0] == "garbage":
        garbage(a[1])
