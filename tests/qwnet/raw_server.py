"""A QW-NET server written straight on a socket with python3-msgpack: it
takes one client connection, prints each request it receives as one line
of text (maps with their keys in wire order), answers the registration
and a level-name query, and prints "eof" when the client goes.

Lines: "port N" first; then "request <method> <params>" per request, the
session id shown as <uuid> when it has the form of one; "bad <why>" for a
message that is not a well-formed request."""
import json
import re
import socket
import sys

import msgpack

UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")


class Map(list):
    """A map as its (key, value) pairs in wire order."""


def text(o):
    if isinstance(o, Map):
        return "{" + ",".join(text(k) + ":" + text(v) for k, v in o) + "}"
    if isinstance(o, list):
        return "[" + ",".join(text(v) for v in o) + "]"
    if isinstance(o, bool):
        return "true" if o else "false"
    if o is None:
        return "nil"
    if isinstance(o, bytes):
        return "bin:" + o.hex()
    if isinstance(o, str):
        return json.dumps(o)
    return str(o)


def masked(params):
    """The session id replaced by <uuid> when it has the form of one."""
    for env in params if isinstance(params, list) else []:
        if isinstance(env, Map):
            for i, (k, v) in enumerate(env):
                if k == "SessionId" and isinstance(v, str) and UUID.match(v):
                    env[i] = (k, "<uuid>")
    return params


ANSWERS = {
    "SysRegDevInfo": True,
    "SysGetLvName": [[3, "MAIN"]],
}


def main():
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    srv.settimeout(60)
    print("port %d" % srv.getsockname()[1], flush=True)
    conn, _ = srv.accept()
    conn.settimeout(60)
    unpacker = msgpack.Unpacker(raw=False, object_pairs_hook=Map, strict_map_key=False)
    while True:
        try:
            data = conn.recv(65536)
        except socket.timeout:
            print("timeout", flush=True)
            return 1
        if not data:
            print("eof", flush=True)
            return 0
        unpacker.feed(data)
        for msg in unpacker:
            if not (isinstance(msg, list) and len(msg) == 4 and msg[0] == 0 and type(msg[1]) is int
                    and isinstance(msg[2], str)):
                print("bad " + text(msg), flush=True)
                continue
            _, msgid, method, params = msg
            print("request %s %s" % (method, text(masked(params))), flush=True)
            if method in ANSWERS:
                conn.sendall(msgpack.packb([1, msgid, None, ANSWERS[method]], use_bin_type=True))


if __name__ == "__main__":
    sys.exit(main())
