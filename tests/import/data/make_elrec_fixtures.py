#!/usr/bin/env python3
"""Writes the small ELREC 6 / IP-6 files the import tests read.

Each file shows one behaviour or one fault. Run from this folder; the
files are committed, so this is only needed when a fixture changes.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

TIMES = [20, 30, 40, 50, 60, 80, 100, 120, 160, 200]


def write(name, text):
    with open(os.path.join(HERE, name), "w", newline="") as f:
        f.write(text)


def one_line(ch, tx, rx, line="100N", vp=123.456, cur=500, rho=310.5, a=25, sp=-4.5, on=2000,
             index=0, m=None, times=None, offset=40, integ=1000, cycles=12, extra=""):
    m = m or [10 - k * 0.5 for k in range(10)]
    times = times or TIMES
    fields = [ch, "TX7", index, vp, cur, rho, tx, rx, a, line, sp, on, 0.4, 1.2, 6.5]
    fields += m + times + [offset, integ, cycles]
    return " ".join(str(f) for f in fields) + extra


def kind1():
    # Dipole-dipole, a = 25: Tx 0 with Rx 50, 75, 100 (N 2, 3, 4) on line
    # 100N, then two readings on line 200N; the third is marked rejected.
    rows = [one_line(1, 0, 50), one_line(2, 0, 75, vp=98.7654), one_line(3, 0, 100, extra=" X"),
            one_line(1, 25, 75, line="200N"), one_line(2, 25, 100, line="200N")]
    write("elrec_lines.asc", "\r\n".join(rows) + "\r\n")
    # The same survey, on-time 3000: refused by a survey whose on-time is 2000.
    write("elrec_ontime_changed.asc", one_line(1, 0, 50, line="300N", on=3000) + "\n")
    # Third record damaged (Vp not a number): the whole file rolls back.
    bad = [one_line(1, 0, 50, line="400N"), one_line(2, 0, 75, line="400N"),
           one_line(3, 0, 100, line="400N").replace("123.456", "12x", 1)]
    write("elrec_bad_vp.asc", "\n".join(bad) + "\n")
    # Array index 5 in a survey without an array type.
    write("elrec_array5.asc", one_line(1, 0, 50, index=5) + "\n")
    # N = 20 (Tx 0, Rx 500): the scan asks whether to go on.
    write("elrec_far.asc", one_line(1, 0, 500) + "\n")


def kind2():
    # Multi-line records with labelled values, a date on the "#" line, and
    # a "no data" record that is passed over.
    def record(block, ch, tx, rx, date="15/03/2024 10:22:00", vp=88.25):
        return [
            f"# {block} {date}",
            f"DIPOLE {ch} x TX9",
            "Dipole Dipole",
            f"Vp={vp} SP=-3.5 I=750 Rc=2.1",
            "Rho=205.5 M=7.25 SD=0.3",
            "M1=9 M2=8.5 M3=8 M4=7.5 M5=7",
            "M6=6.5 M7=6 M8=5.5 M9=5 M10=4.5",
            "Cyc=8 Ton=2000 Tint=1000 Toff=40",
            " ".join(str(t) for t in TIMES),
            "Positions",
            f"{tx} {rx}",
            "25 150E",
        ]
    lines = record(7, 1, 0, 50) + ["# 8 no data", "DIPOLE 9"] + record(9, 2, 0, 75, date="16/03/2024 09:00:00")
    write("elrec_records.txt", "\n".join(lines) + "\n")


def gradient():
    # Gradient records: the receiver at 100 and 150 on line 500, a = 25
    # (the point moves half a spacing), transmitter half-length 400.
    def record(block, rx):
        return [
            f"# {block} 17/03/2024 08:00:00",
            "DIPOLE 1 x TXG",
            "Grad",
            "Vp=12.5 SP=1 I=1000 Rc=1",
            "Rho=80 M=5 SD=0.1",
            "1 2 3 4 5 6 7 8 9 10",
            "Cyc=8 Ton=2000 Tint=1000 Toff=40",
            " ".join(str(t) for t in TIMES),
            "Positions",
            f"{rx} 500",
            "25 400",
        ]
    write("elrec_gradient.txt", "\n".join(record(1, 100) + record(2, 150)) + "\n")


def ip6():
    lines = [
        "IP-6 receiver dump",
        "# 4 Dipole - Dipole 2 xx",
        "Mode 1 Ton=2 Cyc=16",
        "0 75",
        "25 300E",
        "Rho=140.25",
        "Vp=55.5 q SP=1.5 I=400",
        "M=12.5 SD=0.2",
        "M1=1 M2=2 M3=3 M4=4 M5=5 M6=6 M7=7 M8=8 M9=9 M10=10",
        "Rc=3.5 a b c TX 12",
    ]
    write("elrec_ip6.txt", "\n".join(lines) + "\n")


def single(x):
    return struct.pack("<f", x)


def kind6(name, records, on=2000.0, offset=40.0, times=TIMES, array=0, truncate=None):
    pre = bytearray(1029)
    pre[0] = 7  # receiver serial code
    pre[1:5] = struct.pack("<i", 1000000)  # start: 1000000 s after 1/1/1990
    slot = bytearray(280)
    slot[0] = array
    slot[2:4] = struct.pack("<H", 3)  # channel count
    slot[4:8] = single(on)
    slot[8:12] = single(offset)
    for k, t in enumerate(times):
        slot[108 + 4 * k:112 + 4 * k] = single(t)
    data = bytes(pre) + bytes(slot)
    for c1, c2, p1, p2, line, vp, ch in records:
        r = bytearray(280)
        r[16:20], r[20:24], r[24:28], r[28:32] = single(c1), single(c2), single(p1), single(p2)
        r[40:44] = single(line)
        r[64:68] = single(-2.5)   # SP
        r[68:72] = single(vp)     # Vp
        r[72:76] = single(800)    # current, mA
        r[76:80] = single(250)    # receiver's apparent resistivity
        r[80:84] = single(9.5)    # total chargeability
        r[84:88] = single(0.25)   # standard deviation
        for k in range(20):
            r[168 + 4 * k:172 + 4 * k] = single(20 - k * 0.5)
        r[250:252] = struct.pack("<h", ch - 1)
        r[272:276] = single(11.6)  # cycles
        r[276:280] = single(1.75)  # contact resistance
        data += bytes(r)
    if truncate:
        data = data[:truncate]
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def kind5(name, records, on=2000, channels=2):
    h = bytearray(177)
    h[0:2] = struct.pack("<h", 412)
    h[2:23] = b"JONES".ljust(21, b"\0")
    h[23:64] = b"J-2024-07".ljust(41, b"\0")
    h[105:107] = struct.pack("<h", channels)
    h[109:111] = struct.pack("<h", 3)
    h[130] = 0  # dipole-dipole
    h[131:133] = struct.pack("<h", on)
    h[133:135] = struct.pack("<h", 1000)
    h[135:137] = struct.pack("<h", 40)
    for k, t in enumerate(TIMES):
        h[137 + 2 * k:139 + 2 * k] = struct.pack("<h", t)
    data = bytes(h)
    for seconds, rx, tx, a, line, vp in records:
        r = bytearray(150)
        r[0:4] = struct.pack("<i", seconds)
        r[4:8], r[8:12], r[12:16], r[16:20] = single(rx), single(tx), single(a), single(line)
        r[28:32] = single(1.5)
        r[32:34] = struct.pack("<h", 9)
        r[34:38], r[38:42], r[42:46] = single(-1.0), single(vp), single(8.0)
        for k in range(20):
            r[46 + 4 * k:50 + 4 * k] = single(10 - k * 0.25)
        r[126:130], r[130:134], r[134:138] = single(0.5), single(600), single(180)
        data += bytes(r)
    data += b"\0" * 150  # a record whose time is 0 ends the data
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def binaries():
    # Dipole-dipole, a = 25: C1 0, C2 25, P1 75, P2 100 is N = 2.
    kind6("elrec6.dmp", [(0, 25, 75, 100, 500, 44.5, 1), (0, 25, 100, 125, 500, 22.25, 2)])
    kind6("elrec6_cut.dmp", [(0, 25, 75, 100, 500, 44.5, 1), (0, 25, 100, 125, 500, 22.25, 2)], truncate=1309 + 280 + 100)
    kind5("elrec5.dmp", [(2000, 50, 0, 25, 700, 31.5), (2060, 75, 0, 25, 700, 15.75), (2120, 100, 0, 25, 700, 7.5)])


if __name__ == "__main__":
    kind1()
    kind2()
    gradient()
    ip6()
    binaries()
