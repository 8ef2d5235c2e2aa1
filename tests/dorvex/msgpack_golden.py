"""Messages packed by an independent MessagePack implementation: one line
"name hex" per case.  The C++ test builds the same messages with the
library and compares the bytes both ways."""
import msgpack

CASES = [
    ("request_ping", [0, 7, "Ping", []]),
    ("request_id255", [0, 255, "m", None]),
    ("request_id256", [0, 256, "m", None]),
    ("request_id65536", [0, 65536, "m", None]),
    ("request_idmax", [0, 4294967295, "m", None]),
    ("notify_a", [2, "A", None]),
    ("response_one", [1, 7, None, 1]),
    ("response_error", [1, 42, {"code": -3, "text": "bad"}, None]),
    ("request_mixed", [0, 9, "Mixed", [None, True, False, 0, 127, 128, 65535, -1, -33, -129,
                                      -2147483649, 2 ** 63, 1.5, "\u00e9/\t", "x" * 40,
                                      b"\x00\xff", msgpack.ExtType(5, b"\x01"),
                                      {"k": [1, -2]}, [], {}]]),
    ("notify_long", [2, "n" * 300, "y" * 70000]),
]

for name, value in CASES:
    print(name, msgpack.packb(value, use_bin_type=True).hex())
