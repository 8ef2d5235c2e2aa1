"""QW-NET records packed by an independent MessagePack implementation, one
line "name hex" per case.  The stand-in's test builds the same values by
hand and compares the bytes, and reads the registration record back
through the stand-in's checks."""
import msgpack

SID = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"

CASES = [
    # The server's notification envelope around an availability change.
    ("push_envelope", [{"MsgParams": [2, [[5, [1, 2]], [6, []]]], "ProtocolVer": "1.2",
                        "SeqNum": 1, "SessionId": "server"}]),
    # A client's envelope as the protocol lays it out (heartbeat).
    ("client_heartbeat", [{"MsgParams": 0, "ProtocolVer": "1.2", "SeqNum": 2147483647,
                           "SessionId": SID}]),
    # Registration record: keys in byte order, manifest with a protocol,
    # one NIC.
    ("registration", [{"DevDescription": "desk", "DevId": "id-1",
                       "DevManifestInfo": [{"DevPort": 443, "DevProtocol": "HTTPS"}],
                       "DevManufacture": "maker", "DevModel": "KM-1", "DevName": "panel",
                       "DevNicList": [[{"IP": "10.0.0.1", "MacAddr": "00:11:22:33:44:55"}]],
                       "DevUser": "user", "DevVersion": "2.60"}]),
    # Port 80 with an unknown protocol: no DevProtocol; no NICs.
    ("registration_bare", [{"DevDescription": "", "DevId": "", "DevManifestInfo": [{"DevPort": 80}],
                            "DevManufacture": "", "DevModel": "", "DevName": "n",
                            "DevNicList": [], "DevUser": "", "DevVersion": ""}]),
    # Subscription record for sources: [0, -1, [1, 2]].
    ("subscription", [0, -1, [1, 2]]),
    # Integers by sign and size, text and bin, empty containers.
    ("values", [None, 0, 127, 128, -1, -33, 2147483647, -2147483648, "CAM 1", b"\x00x", [], {}]),
]

for name, value in CASES:
    print(name, msgpack.packb(value, use_bin_type=True).hex())
