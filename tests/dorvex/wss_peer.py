"""An independent secure WebSocket peer for the interop test: Debian's
python3-websockets over Python's ssl, with MessagePack from Debian's
python3-msgpack.  Prints one line per result; run with the system Python.

  wss_peer.py client PORT CA   talks to our server at localhost: first
      with a wrong Basic password, then with the right one, sends
      MessagePack-RPC requests and prints the responses
  wss_peer.py server CERT KEY  prints "port N", echoes every message of
      one connection, prints its path and how it closed
"""
import asyncio
import ssl
import sys

import msgpack
import websockets
from websockets.exceptions import ConnectionClosed, InvalidStatusCode


def say(*args):
    print(*args, flush=True)


async def client(port, ca):
    ctx = ssl.create_default_context(cafile=ca)
    base = f"localhost:{port}/rpc"
    try:
        async with websockets.connect(f"wss://user:wrong@{base}", ssl=ctx):
            say("wrong password accepted")
    except InvalidStatusCode as e:
        say("status", e.status_code)
    async with websockets.connect(f"wss://user:pw@{base}", ssl=ctx, max_size=2 << 20) as ws:
        for msgid, param in ((7, "hi"), (8, "x" * 200000)):
            await ws.send(msgpack.packb([0, msgid, "echo", [param]]))
            got = msgpack.unpackb(await asyncio.wait_for(ws.recv(), 30))
            say("response", got[1], got[2], len(got[3][0]) if got[3] else None)
    say("closed", ws.close_code)


async def server(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ended = asyncio.Event()

    async def handler(ws):
        say("path", ws.path)
        try:
            async for msg in ws:
                await ws.send(msg)
        except ConnectionClosed:
            pass
        finally:
            say("closed", ws.close_code)
            ended.set()

    async with websockets.serve(handler, "127.0.0.1", 0, ssl=ctx) as srv:
        say("port", srv.sockets[0].getsockname()[1])
        await ended.wait()


def main():
    mode = sys.argv[1]
    job = client(int(sys.argv[2]), sys.argv[3]) if mode == "client" else server(sys.argv[2], sys.argv[3])
    try:
        asyncio.run(asyncio.wait_for(job, 120))
    except Exception as e:  # reported as a line, the test fails on it
        say("error", type(e).__name__, e)


if __name__ == "__main__":
    main()
