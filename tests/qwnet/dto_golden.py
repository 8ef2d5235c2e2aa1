"""Parameter records packed by an independent MessagePack implementation:
one line "name hex" per case.  The C++ test packs the same records with the
client library and reads these bytes back."""
import msgpack

UUID = "01234567-89ab-cdef-0123-456789abcdef"

CASES = [
    ("port", [10, 3]),
    ("get_name", [5, 8]),
    ("name", [5, 2, "CAM 1"]),
    ("lv_name", [128, "VIDEO"]),
    ("port_attribute", [9999, 7]),
    ("available_port", [1, [1, 2, 128]]),
    ("avail_port_changed", [2, [[1, [1]], [300, []]]]),
    ("xpt", [-129, 1, 2147483647]),
    ("xpt_lv", [[10, 3], 1, 5]),
    ("xpt_snapshot", [4096, "snap"]),
    ("xpt_snapshot_changed", [1, [[1, "a"], [2, "b" * 40]]]),
    ("protection", [10, "user", "dev", 2]),
    ("dest_monitor", [3, 1, 4]),
    ("dest_monitor_lv", [[3, 1], 1, [4, 2]]),
    ("main_proxy_lv", [1, 2]),
    ("dest_mon_lv_link", [[[1, 2], [3, 65536]]]),
    ("err_msg", [-2147483648, "CRITICAL", "fan"]),
    ("port_err_info", ["ERROR", [[1, "MAJOR", "x"]]]),
    ("port_status", [[5, 1], 3, ["WARNING", [[2, "MINOR", "psu"], [-1, "", ""]]]]),
    ("dev_err_info", [UUID, [[7, "INFO", "m"]]]),
    ("subscription", [0, -1, [1, 2]]),
    ("port_list_empty", []),
    ("xpt_lv_list", [[[10, 3], 1, 5], [[11, 128], 0, 0]]),
]

for name, value in CASES:
    print(name, msgpack.packb(value, use_bin_type=True).hex())
