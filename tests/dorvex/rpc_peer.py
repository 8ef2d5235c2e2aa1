"""An independent MessagePack-RPC peer over TCP, written with the msgpack
module alone.  Every line it prints is one thing it saw or did.

  rpc_peer.py server      listens on 127.0.0.1, prints "port N", serves one
                          connection: answers "echo" with its params and
                          "fail" with an error, sends its own request
                          "hello" (msgid 77) on the notification "call-me",
                          and ends on the notification "bye".
  rpc_peer.py client N    connects to 127.0.0.1:N, sends the request "sum"
                          (msgid 5) and the notification "note", and ends
                          when it has the response and the notification
                          "ack"; answers a request "ping" on the way.
"""
import socket
import sys

import msgpack

TIMEOUT = 30


def say(*parts):
    print(*parts, flush=True)


def messages(conn):
    unpacker = msgpack.Unpacker(raw=False)
    while True:
        data = conn.recv(65536)
        if not data:
            say("closed")
            return
        unpacker.feed(data)
        for msg in unpacker:
            yield msg


def send(conn, msg):
    conn.sendall(msgpack.packb(msg, use_bin_type=True))


def server():
    lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lsock.bind(("127.0.0.1", 0))
    lsock.listen(1)
    lsock.settimeout(TIMEOUT)
    say("port", lsock.getsockname()[1])
    conn, _ = lsock.accept()
    conn.settimeout(TIMEOUT)
    for msg in messages(conn):
        kind = msg[0]
        if kind == 0:
            _, msgid, method, params = msg
            say("request", method, repr(params))
            if method == "echo":
                send(conn, [1, msgid, None, params])
            else:
                send(conn, [1, msgid, "no such thing", None])
        elif kind == 1:
            _, msgid, error, result = msg
            say("response", msgid, repr(result), repr(error))
        elif kind == 2:
            _, method, params = msg
            say("notify", method, repr(params))
            if method == "call-me":
                send(conn, [0, 77, "hello", ["from python"]])
            elif method == "bye":
                conn.close()
                return


def client(port):
    conn = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    send(conn, [0, 5, "sum", [1, 2, 3]])
    send(conn, [2, "note", {"k": "v"}])
    got_response = got_ack = False
    for msg in messages(conn):
        kind = msg[0]
        if kind == 1:
            _, msgid, error, result = msg
            say("response", msgid, repr(result), repr(error))
            got_response = True
        elif kind == 2:
            _, method, params = msg
            say("notify", method, repr(params))
            got_ack = got_ack or method == "ack"
        elif kind == 0:
            _, msgid, method, params = msg
            say("request", method, repr(params))
            send(conn, [1, msgid, None, "pong"])
        if got_response and got_ack:
            break
    conn.close()
    say("done")


if __name__ == "__main__":
    if sys.argv[1] == "server":
        server()
    else:
        client(int(sys.argv[2]))
