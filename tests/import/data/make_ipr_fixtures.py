#!/usr/bin/env python3
"""Writes the small IPR-12 dump files the import tests read.

Each file shows one behaviour or one fault. Run from this folder; the
files are committed, so this is only needed when a fixture changes.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def header(line, date="14/03/97", array="Dipole-Dipole", mx=(690, 1050), model="IPR-12",
           job="2417", oper="RJM", serial="9411"):
    return [
        "        S C I N T R E X    I P R - 1 2     D A T A   D U M P",
        f"{model}  Version 6.20",
        f"Job Number : {job:<12}Date: {date}",
        f"Operator   : {oper:<12}Serial # {serial}",
        f"P-Line     : {line:<12}Units: m",
        f"Array      : {array:<16}Mx    : {mx[0]} ms to {mx[1]} ms",
        "Tx Model   : IPC-7/2.5kW",
        "Rx Gain    : Auto      Filter : 60 Hz",
        "Stack      : 8",
        "Delay      : 50 ms",
        "Comment    : none",
        "Dump Format: Full",
        "*",
    ]


def coord(v, east="E", west="W"):
    if isinstance(v, str):
        return v
    return f"{abs(v):g}{west if v < 0 else east}"


def windows(n, base):
    return [round(base * (0.93 ** k), 2) for k in range(n)]


def reading(dip, vp=125.4, sp=-12.3, mx=18.25, sd=0.35, cr=2.4, cycles=8, rho=150.2,
            nwin=14, mbase=24.0, bits=16, first=None):
    first = first if first is not None else f"{dip:>4}: "
    lines = [first + f"{vp:8.2f}{sp:8.1f}{mx:8.2f}{sd:8.2f}{cr:8.1f}{'    0.00':>8}{cycles:8d}{'':9}{rho:8.1f}"]
    w = windows(nwin, mbase)
    c1 = "      " + "".join(f"{x:8.2f}" for x in w[:7]) + f"{3.1:6.1f}"
    c2 = "      " + "".join(f"{x:8.2f}" for x in w[7:14]) + " " * 10 + f"{bits:7d}"
    return [lines[0], c1, c2]


def data_block(station, positions, c1, c2, cline="100N", current=1500.0, ontime=2.0,
               time="10:32:15", dips=None, terminator="*", reading_fn=None):
    l1 = f"{coord(station):>7}|" + "".join(f"{coord(p):>8}" for p in positions)
    l2 = f"{'Tx':<7}{coord(cline, 'N', 'S'):>8}{coord(c1):>8}{coord(c2):>8}{current:8.1f}{ontime:8.1f}  {time:<13}"
    out = [l1, l2]
    dips = dips if dips is not None else range(1, len(positions))
    for d in dips:
        out += (reading_fn or reading)(d)
    out.append(terminator)
    return out


def dd_block(first_rx=50, a=25, **kw):
    positions = [first_rx + a * k for k in range(7)]
    return data_block(first_rx, positions, 0, a, **kw)


def write(name, lines, ending="\r\n"):
    with open(os.path.join(HERE, name), "w", newline="") as f:
        f.write(ending.join(lines) + ending)


# A dipole-dipole survey over two lines: 100.0N is read twice (two header
# blocks), 12.5 once; blank lines between blocks.
write("dd_two_lines.dmp",
      header("100.0N") + dd_block() + [""] + dd_block(first_rx=75) +
      header("100.0N") + dd_block(first_rx=100) +
      header("12.5", date="15/03/97") + dd_block(time="11:02:40"))

# Rejected readings: "3X" dipole, contact resistance 9999, apparent
# resistivity 9999999, and a block whose terminator holds "X".
def rejected_reading(dip):
    if dip == 3:
        return reading(dip, first="  3X: ")
    if dip == 4:
        return reading(dip, cr=9999.0)
    if dip == 5:
        return reading(dip, rho=9999999.0)[:1] + reading(dip)[1:]
    return reading(dip)
rej = dd_block(reading_fn=rejected_reading)
write("rejected.dmp", header("200N") + rej + dd_block(first_rx=75, dips=[1, 2], terminator="*x"))

# Line 2 names another receiver.
write("receiver_change.dmp", header("100N", model="IPR-11") + dd_block())

# C1 and C2 are 50 m apart.
write("dd_spacing_50.dmp", header("100N") + data_block(100, [100 + 25 * k for k in range(7)], 0, 50))

# Pole-dipole: positions 0, 25, 50, 100 give a spacing of 25.
write("pd_positions.dmp", header("300N", array="Pole-Dipole") +
      data_block(0, [0, 25, 50, 100], -50, -50, dips=[1, 2, 3]))

# On-time 3 s: the first block is skipped; the second (2 s) is stored.
write("ontime_3s.dmp", header("100N") + dd_block(ontime=3.0) + dd_block(first_rx=75, ontime=2.0))

# On-time 2 s with its own Mx window, for the 2000 ms window table.
write("ontime_2s.dmp", header("100N", mx=(120, 960)) + dd_block(ontime=2.0, dips=[1]))

# South and west coordinates.
write("south_west.dmp", header("100S") +
      data_block(-100, [-100, -75, -50, -25], -150, -125, cline="100S", dips=[1, 2, 3]))

# A window value wider than its eight characters runs into the next field.
def wide(dip):
    lines = reading(dip)
    if dip == 2:
        w = windows(14, 24.0)
        lines[1] = "      " + f"{w[0]:8.2f}" + " -12345.678" + "".join(f"{x:8.2f}" for x in w[2:7]) + f"{3.1:6.1f}"
    return lines
write("wide_field.dmp", header("100N") + dd_block(dips=[1, 2], reading_fn=wide))

# Blank window fields: window 3 of the second reading of a block keeps the
# first reading's value; in the next block nothing is carried over.
def blank_window_3(dip, mbase=30.0):
    lines = reading(dip, mbase=mbase)
    lines[1] = lines[1][:22] + " " * 8 + lines[1][30:]
    return lines
write("blank_windows.dmp", header("100N") +
      dd_block(dips=[1, 2], reading_fn=lambda d: reading(d) if d == 1 else blank_window_3(d)) +
      dd_block(first_rx=75, dips=[1], reading_fn=blank_window_3))

# Faults.
write("bad_vp.dmp", header("100N") + dd_block(dips=[1, 2], reading_fn=lambda d: (
    reading(d) if d == 1 else [reading(d)[0][:6] + "     abc" + reading(d)[0][14:]] + reading(d)[1:])))
write("short_block.dmp", header("100N") + ["   50E|     50E     75E", "Tx        100N      0E     25E  1500.0     2.0  10:00:00", "*"])
write("not_ipr.dmp", ["0001", "TDIP V3.1 X 97-03-14 10:32:15 12.0V D-D", "OPER  RJM  Tx GGT-30  25M"])
write("no_header_terminator_long.dmp", header("100N")[:-1] + [f"Note {k:3d}: padding" for k in range(60)] + ["*"])
write("mx_changed.dmp", header("100N") + dd_block(dips=[1]) + header("100N", mx=(700, 1050)) + dd_block(first_rx=75, dips=[1]))
write("grad.dmp", header("200N", array="Gradient") +
      data_block(0, [0, 25, 50, 75, 100], -400, 400, cline="0N", dips=[1, 2, 3, 4]))
write("grad_outside.dmp", header("200N", array="Gradient") +
      data_block(0, [350, 375, 400, 425], -400, 400, cline="0N", dips=[1, 2, 3]))
with open(os.path.join(HERE, "empty.dmp"), "w") as f:
    pass
with open(os.path.join(HERE, "binary.dmp"), "wb") as f:
    f.write(bytes((i * 37 + 11) % 256 for i in range(4096)))
with open(os.path.join(HERE, "long_line.dmp"), "w") as f:
    f.write("S C I N T R E X " + "9" * 100000 + "\n")
# Unix line ends, no blank lines, last block without terminator.
write("lf_unterminated.dmp", header("100N") + dd_block(dips=[1, 2])[:-1], ending="\n")
