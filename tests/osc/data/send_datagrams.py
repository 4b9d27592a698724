#!/usr/bin/python3
"""Sends datagrams to 127.0.0.1:PORT, one per argument, in order.

  note-on:CHANNEL:KEY:VELOCITY   /MIDI/channel/CHANNEL/note-on with two
                                 big-endian integers and no type tags
  junk:SIZE                      SIZE zero bytes
"""
import socket
import struct
import sys


def padded(text):
    raw = text.encode("ascii") + b"\0"
    return raw + b"\0" * (-len(raw) % 4)


def datagram(description):
    kind, *values = description.split(":")
    if kind == "note-on":
        channel, key, velocity = (int(v) for v in values)
        return padded(f"/MIDI/channel/{channel}/note-on") + struct.pack(">ii", key, velocity)
    if kind == "junk":
        return bytes(int(values[0]))
    raise SystemExit(f"unknown datagram {description}")


def main():
    port = int(sys.argv[1])
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for description in sys.argv[2:]:
            s.sendto(datagram(description), ("127.0.0.1", port))


main()
