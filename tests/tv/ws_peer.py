"""An independent WebSocket peer for the interop tests: Debian's
python3-websockets (strict RFC 6455) as client or server.  Prints one
line per result; run with the system Python.

  ws_peer.py client PORT   talks to our server
  ws_peer.py server        prints "port N", serves until two connections ended
"""
import asyncio
import http
import os
import sys

import websockets
from websockets.exceptions import ConnectionClosed, InvalidStatusCode

SIZES = (125, 126, 65535, 65536, 1 << 20)


def say(*args):
    print(*args, flush=True)


async def client(port):
    base = f"ws://127.0.0.1:{port}"
    async with websockets.connect(base + "/echo", max_size=2 << 20) as ws:
        for n in SIZES:
            data = os.urandom(n)
            await ws.send(data)
            got = await asyncio.wait_for(ws.recv(), 30)
            say("echo", n, "ok" if got == data else "bad")
        pong = await ws.ping(b"py")
        await asyncio.wait_for(pong, 30)
        say("pong ok")
        # Our server pings every second with a limit of three (a loaded
        # machine may hold a pong a second or two): this peer's
        # pongs keep the connection up past several pings.
        await asyncio.sleep(6)
        await ws.send(b"done")
        got = await asyncio.wait_for(ws.recv(), 30)
        say("after pings", "ok" if got == b"done" else "bad")
    say("closed", ws.close_code)
    for code in (401, 403, 404, 503):
        try:
            async with websockets.connect(f"{base}/s{code}"):
                say("status", code, "accepted")
        except InvalidStatusCode as e:
            say("status", e.status_code)
    async with websockets.connect(base + "/small") as ws:
        await ws.send(b"x" * 2000)
        try:
            await asyncio.wait_for(ws.recv(), 30)
            say("big accepted")
        except ConnectionClosed as e:
            say("big closed", e.rcvd.code if e.rcvd else "none")


async def server():
    ended = asyncio.Event()
    count = 0

    async def handler(ws):
        nonlocal count
        try:
            async for msg in ws:
                if msg == b"ping-me":
                    pong = await ws.ping(b"srv")
                    await asyncio.wait_for(pong, 30)
                    await ws.send(b"pinged")
                elif msg == b"wait-pings":
                    await asyncio.sleep(6)
                    await ws.send(b"waited")
                elif msg == b"close-me":
                    await ws.close(1000)
                else:
                    await ws.send(msg)
        except ConnectionClosed:
            pass
        finally:
            say("server-closed", ws.close_code)
            count += 1
            if count == 2:
                ended.set()

    async def process_request(path, headers):
        if path == "/nf":
            return (http.HTTPStatus.NOT_FOUND, [], b"not found\n")
        return None

    async with websockets.serve(handler, "127.0.0.1", 0, process_request=process_request,
                                max_size=2 << 20) as srv:
        say("port", srv.sockets[0].getsockname()[1])
        await ended.wait()


def main():
    mode = sys.argv[1]
    job = client(int(sys.argv[2])) if mode == "client" else server()
    try:
        asyncio.run(asyncio.wait_for(job, 120))
    except Exception as e:  # reported as a line, the test fails on it
        say("error", type(e).__name__, e)


if __name__ == "__main__":
    main()
