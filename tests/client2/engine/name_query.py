#!/usr/bin/env python3
# A DNS and mDNS client for the end-to-end tests, written from RFC 1035 and
# RFC 6762: sends one standard query for NAME (type A, class IN) and prints
# each answer record of the responses that arrive within SECONDS, one line
# each:
#   NAME TYPE CLASS TTL DATA     (DATA dotted for A records, else hex)
# Exits with 0 when at least one answer record came, else 1.
#
#   name_query.py mdns SRC NAME [SECONDS]   multicast from the local address
#                                           SRC to 224.0.0.251:5353
#   name_query.py dns SERVER NAME [SECONDS] to SERVER:53, recursion desired

import socket
import struct
import sys
import time

GROUP = "224.0.0.251"
PORT = 5353


def encode_name(name):
    out = b""
    for label in name.strip(".").split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def read_name(msg, at):
    """The name at offset `at` and the offset after it; follows pointers."""
    labels, end, jumps = [], None, 0
    while True:
        length = msg[at]
        if length & 0xC0 == 0xC0:
            if end is None:
                end = at + 2
            at = ((length & 0x3F) << 8) | msg[at + 1]
            jumps += 1
            if jumps > 16:
                raise ValueError("pointer loop")
            continue
        if length == 0:
            return ".".join(labels), end if end is not None else at + 1
        labels.append(msg[at + 1:at + 1 + length].decode(errors="replace"))
        at += 1 + length


def answers(msg):
    _, flags, qd, an, _, _ = struct.unpack(">HHHHHH", msg[:12])
    if not flags & 0x8000:
        return []
    at = 12
    for _ in range(qd):
        _, at = read_name(msg, at)
        at += 4
    out = []
    for _ in range(an):
        name, at = read_name(msg, at)
        rtype, rclass, ttl, rdlen = struct.unpack(">HHIH", msg[at:at + 10])
        at += 10
        data = msg[at:at + rdlen]
        at += rdlen
        text = socket.inet_ntoa(data) if rtype == 1 and rdlen == 4 else data.hex()
        out.append(f"{name} {rtype} {rclass:#06x} {ttl} {text}")
    return out


def main():
    mode, addr, name = sys.argv[1], sys.argv[2], sys.argv[3]
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 5.0
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if mode == "mdns":
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("", PORT))
        group = socket.inet_aton(GROUP)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, group + socket.inet_aton(addr))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(addr))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
        query_id, flags, target = 0, 0, (GROUP, PORT)
    else:
        query_id, flags, target = 0x5443, 0x0100, (addr, 53)
    query = struct.pack(">HHHHHH", query_id, flags, 1, 0, 0, 0) + encode_name(name) + struct.pack(">HH", 1, 1)
    s.sendto(query, target)
    found = False
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        s.settimeout(left)
        try:
            msg, _ = s.recvfrom(9000)
        except socket.timeout:
            break
        try:
            lines = answers(msg)
        except (ValueError, IndexError, struct.error):
            continue
        for line in lines:
            print(line, flush=True)
            found = True
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
