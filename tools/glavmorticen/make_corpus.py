#!/usr/bin/env python3
"""Writes the seed corpus of the HandleByte fuzz entry: hand-made frames of every message
the converter decodes. The first byte of each file is the fuzz entry's settings byte."""
import os
import sys


def crc24(data):
    crc = 0
    for b in data:
        crc ^= b << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return crc


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, width, value):
        value &= (1 << width) - 1
        self.bits += [(value >> i) & 1 for i in range(width - 1, -1, -1)]
        return self

    def sm(self, width, value):
        return self.put(1, value < 0).put(width - 1, abs(value))

    def frame(self):
        body = bytearray((len(self.bits) + 7) // 8)
        for i, b in enumerate(self.bits):
            if b:
                body[i // 8] |= 0x80 >> (i % 8)
        head = bytes([0xD3, len(body) >> 8, len(body) & 0xFF]) + bytes(body)
        c = crc24(head)
        return head + bytes([c >> 16, (c >> 8) & 0xFF, c & 0xFF])


def obs(msg, epoch, sync, sats):
    glo = msg >= 1009
    v = msg - (1009 if glo else 1001)
    b = Bits().put(12, msg).put(12, 0).put(27 if glo else 30, epoch).put(1, sync)
    b.put(5, len(sats)).put(4, 0)
    for i, s in enumerate(sats):
        b.put(6, s).put(1, i & 1)
        if glo:
            b.put(5, (s + 3) % 20)
        b.put(25 if glo else 24, 1000000 + 77777 * i).put(20, 1000 * i - 3000).put(7, 100 - i)
        if v in (1, 3):
            b.put(7 if glo else 8, 70 + i).put(8, 160 - 8 * i)
        if v >= 2:
            b.put(2, i % 4).put(14, 25 - i).put(20, 4000 + i).put(7, 90)
            if v == 3:
                b.put(8, 120)
    return b.frame()


def station(msg):
    b = Bits().put(12, msg).put(12, 7).put(6, 0).put(4, 0xF).put(38, -38692975138)
    b.put(2, 0).put(38, 34365713345).put(2, 0).put(38, 37173693757)
    if msg == 1006:
        b.put(16, 1234)
    return b.frame()


def antenna(msg, text):
    b = Bits().put(12, msg).put(12, 7).put(8, len(text))
    for c in text.encode():
        b.put(8, c)
    return b.put(8, 0).frame()


GPS_EPH = bytes.fromhex(
    "d3003d3fb15dc040004d5460000000f2e4914d00000000d7419f240000064c2f830000a10ccccd5460000000"
    "0000000000000000000000000000000000000000063eeb")
GLO_EPH = bytes.fromhex(
    "d3002d3fc1c8083a208004190001000000000000000000000000000000000021014f880600000000000000000000"
    "000014caf8")

tow = 345600000
gps_sats = [3, 22, 7, 6, 13, 19, 11, 16, 8, 40, 58]
glo_sats = [14, 17, 13, 23, 15, 8, 30]
seeds = {
    "epoch_1004_1012": bytes([0x00]) + obs(1004, tow, 1, gps_sats) +
    obs(1012, (3 * 3600 - 14) * 1000, 0, glo_sats) + obs(1004, tow + 1000, 1, gps_sats) +
    obs(1012, (3 * 3600 - 13) * 1000, 0, glo_sats),
    "epoch_rinex3_countdown": bytes([0x05]) + b"".join(
        obs(1004, tow + 1000 * k, 0, gps_sats) for k in range(4)),
    "ephemerides_rinex2": bytes([0x00]) + GPS_EPH + GLO_EPH + GPS_EPH,
    "ephemerides_rinex3": bytes([0x01]) + GLO_EPH + GPS_EPH + GLO_EPH,
    "station_antenna": bytes([0x10]) + station(1005) + station(1006) +
    antenna(1007, "ADVNULLANTENNA") + antenna(1008, "JAVRINGANT_DM   SCIS") +
    antenna(1033, "TRM55971.00     NONE"),
    "other_observations": bytes([0x21]) + obs(1001, tow, 0, [1, 2]) + obs(1002, tow + 1000, 0, [1]) +
    obs(1003, tow + 2000, 0, [1, 63]) + obs(1009, 10000, 1, [1]) + obs(1010, 10000, 1, [2]) +
    obs(1011, 11000, 0, [24, 0]) + obs(1004, 604000000, 0, [5]) + obs(1004, 100000, 0, [5]),
    "resync": bytes([0x08]) + b"\xd3\x00\x40junk" + bytes([0xD3, 0, 0, 0x47, 0xEA, 0x4B]) +
    obs(1001, tow, 0, [9]) + GPS_EPH[:-1] + b"\x00" + GLO_EPH[:30] + GLO_EPH,
    "satellites_beyond_24": bytes([0x00]) + obs(1001, tow, 1, list(range(1, 32))) +
    obs(1003, tow, 0, list(range(32, 63))),
    "short_bodies": bytes([0x00]) + Bits().put(12, 1004).put(40, 1).frame() +
    Bits().put(12, 1019).put(100, 5).frame() + Bits().put(12, 1020).put(60, 3).frame() +
    Bits().put(12, 1008).put(12, 0).put(8, 200).put(16, 0x4142).frame() + Bits().put(8, 0x3F).frame(),
}

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
