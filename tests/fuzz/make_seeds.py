#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora: the protocol's example frames and the
simulator's behaviours, in the frame-reader target's record format."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def checksum(data: bytes) -> int:
    total = 0
    for i in range(0, len(data) - 1, 2):
        total += 0xFFFF - ((data[i] << 8) | data[i + 1])
    if len(data) % 2:
        total += 0xFFFF - (data[-1] << 8)
    total &= 0xFFFFFFFF
    t = (total >> 16) + (total & 0xFFFF)
    return ((t >> 16) + (t & 0xFFFF)) & 0xFFFF


def frame(ftype: int, data: bytes, word2: int = 0) -> bytes:
    head = struct.pack(">HHH", ftype, word2, len(data)) + data
    return head + struct.pack(">H", checksum(head))


def device(mac: bytes, name: bytes, major=5, minor=2, versions=b"\x01\x00\x02\x03") -> bytes:
    return (b"\x00" + struct.pack(">HH", major, minor) + b"\x11" + mac + b"\x01" + versions
            + b"\x15" + name.ljust(16, b"\x00"))


def record(sender: str, datagram: bytes) -> bytes:
    s = sender.encode()
    return bytes([len(s)]) + s + struct.pack(">H", len(datagram)) + datagram


def again(k: int, datagram: bytes) -> bytes:
    """A datagram from the sender of the k-th earlier record with a text, from port 0xF0 + k."""
    return bytes([0xF0 + k]) + struct.pack(">H", len(datagram)) + datagram


EXCHANGE_STARTS = b"\xef"


MOTOR = frame(0x23, device(bytes.fromhex("001122334455"), b"Motor-A"))
TWO = frame(0x23, device(bytes.fromhex("001122334455"), b"A") + device(bytes.fromhex("001122334456"), b"B"))
seeds = {
    "motor_a": record("192.168.1.20", MOTOR),
    "motor_a_twice": record("192.168.1.20", MOTOR) + record("192.168.2.20", MOTOR),
    "two_frames_one_datagram": record("10.0.0.1", MOTOR + frame(0x23, device(bytes.fromhex("00aabbccddee"), b"X"))),
    "split_frame": record("10.0.0.1", MOTOR[:9]) + record("10.0.0.1", MOTOR[9:]),
    "stray_bytes": record("10.0.0.2", b"\x01\x02\x03" + MOTOR),
    "bad_checksum_then_good": record("10.0.0.3", MOTOR[:-1] + b"\x00" + MOTOR),
    "empty_data": record("10.0.0.4", frame(0x23, b"")),
    "scan_request": record("10.0.0.5", frame(0x21, b"\x00\x11\x01\x15")),
    "set_address": record("10.0.0.6", frame(0x2A, bytes.fromhex("001122334455C0A80132FFFFFF00"), 1)),
    "two_devices": record("10.0.0.7", TWO),
    "versions_zero": record("10.0.0.8", frame(0x23, device(b"\x00" * 5 + b"\x01", b"V", versions=b"\x00\x07\x09\x03"))),
    "no_mac": record("10.0.0.9", frame(0x23, b"\x00\x00\x01\x00\x01\x01\x01\x00\x01\x00\x15" + b"N" * 16)),
    "unknown_variable": record("10.0.0.10", frame(0x23, b"\x00\x00\x05\x00\x02\x11\x00\x11\x22\x33\x44\x55\x02\x01")),
    "cut_short": record("10.0.0.11", frame(0x23, b"\x00\x00\x05\x00\x02\x11\x00\x11")),
    "module_list": record("10.0.0.12", frame(0x06, b"\x01\x02\x03")) + record("10.0.0.12", frame(0x06, b"\x07")),
    "module_details": record("10.0.0.13", frame(0x08, b"\x00\x05\x00\x02\x87\x01\x00\x02\x03\x87" + b"M" * 16 + b"\x87")),
    "high_name_bytes": record("10.0.0.14", frame(0x23, device(bytes.fromhex("0011223344ff"), b"\xe9\xff,\"q"))),
    "oversize_header": record("10.0.0.15", b"\x00\x23\x00\x00\xff\xff" + b"\x00" * 4000) + record("10.0.0.15", MOTOR),
    "bad_sender": record("not an address", MOTOR),
    "interleaved_senders": record("10.0.0.16", MOTOR[:9]) + record("10.0.0.17", b"\x00\x23\x00\x00\xff\xff")
    + record("10.0.0.18", TWO[:30]) + record("10.0.0.16", MOTOR[9:]) + record("10.0.0.18", TWO[30:])
    + again(1, b"\x00" * 4000) + again(0, MOTOR[:20]) + again(0, MOTOR[20:]),
    "exchange_start": record("10.0.0.19", MOTOR[:15]) + EXCHANGE_STARTS + record("10.0.0.19", MOTOR[15:])
    + record("10.0.0.19", MOTOR),
}
out = os.path.join(HERE, "corpus", "frame_reader")
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)

texts = ["192.168.1.50", "256.1.1.1", "1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.", "", "1.2.3.010",
         "0.0.0.0", "255.255.255.255", "a.b.c.d", "1.2.3.4 ", "-1.2.3.4", "99999999999.1.1.1"]
out = os.path.join(HERE, "corpus", "ip_address")
os.makedirs(out, exist_ok=True)
for i, text in enumerate(texts):
    with open(os.path.join(out, "seed_%02d" % i), "wb") as f:
        f.write(text.encode())

# Saved scans (velmora-cli scan --json) for the baseline reader.
SCAN = """{
  "devices": [
    {
      "mac": "00-0A-22-33-44-55",
      "ip": "192.168.1.21",
      "type": "5.2",
      "firmware": "2.3",
      "hardware": "1.0",
      "name": "Pump",
      "adapter": "192.168.1.10"
    },
    {
      "mac": "00-11-22-33-44-55",
      "ip": "192.168.1.20",
      "type": "5.2",
      "firmware": "2.3",
      "hardware": "-.-",
      "name": "Motor-A",
      "adapter": "192.168.1.10"
    }
  ]
}
"""
baselines = {
    "scan_json": SCAN,
    "empty_list": '{\n  "devices": []\n}\n',
    "older_program": '{"devices": [{"mac": "00-11-22-33-44-55", "ip": "192.168.1.20", "name": "Motor-A"}]}',
    "shared_address": '{"devices": [{"mac": "A", "ip": "10.0.0.1"}, {"mac": "B", "ip": "10.0.0.1"}]}',
    "no_mac": '{"devices": [{"ip": "10.0.0.1"}]}',
    "twice": '{"devices": [{"mac": "A"}, {"mac": "A"}]}',
    "not_text": '{"devices": [{"mac": "A", "ip": [1, 2]}]}',
    "escapes": '{"devices": [{"mac": "A", "name": "M\\u00f6tor\\u0007\\ud83d\\ude00"}]}',
    "nested": '{"devices": ' + "[" * 200 + "]" * 200 + "}",
    "not_json": '{"devices": [{"mac": "A",}]}',
    "other_members": '{"version": 1, "devices": [{"mac": "A"}], "x": null}',
}
out = os.path.join(HERE, "corpus", "baseline")
os.makedirs(out, exist_ok=True)
for name, text in baselines.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(text.encode())
