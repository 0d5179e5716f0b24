#!/usr/bin/env python3
"""Writes the IPR-12 dump files of the inversion-output tests: a pole-dipole
line south of the origin read from poles on both sides of its receivers,
and gradient lines south of, and on, the transmitter line whose receivers
reach west of the origin and up to a transmitter electrode's station."""

HEADER = [
    "        S C I N T R E X    I P R - 1 2     D A T A   D U M P",
    "IPR-12  Version 6.20",
    "Job Number : 2417        Date: 14/03/97",
    "Operator   : RJM         Serial # 9411",
    "P-Line     : {line:<12}Units: m",
    "Array      : {array:<16}Mx    : 690 ms to 1050 ms",
    "Tx Model   : IPC-7/2.5kW",
    "Rx Gain    : Auto      Filter : 60 Hz",
    "Stack      : 8",
    "Delay      : 50 ms",
    "Comment    : none",
    "Dump Format: Full",
    "*",
]


def station(x):
    return f"{abs(x):g}{'W' if x < 0 else 'E'}"


def block(tx_line, c1, c2, receivers, voltages):
    out = [f"{station(receivers[0]):>7}|" + "".join(f"{station(p):>8}" for p in receivers)]
    out.append(f"Tx     {tx_line:>8}{station(c1):>8}{station(c2):>8}  1500.0     2.0  10:32:15     ")
    for d, vp in enumerate(voltages, 1):
        out.append(f"{d:>4}: {vp:8.2f}   -12.3   18.25    0.35     2.4    0.00       8            150.2")
        out.append("         24.00   22.32   20.76   19.30   17.95   16.70   15.53   3.1")
        out.append("         14.44   13.43   12.49   11.62   10.80   10.05    9.34               16")
    out.append("*")
    return out


def write(name, line, array, blocks):
    text = [h.format(line=line, array=array) for h in HEADER]
    for b in blocks:
        text += b
    with open(name, "w", newline="\r\n") as f:
        f.write("\n".join(text) + "\n")


# Pole-dipole, a = 25, line 100S: the pole at 50W before receivers from 0E,
# then at 0E after receivers from 100W.
write("pd_100s.dmp", "100S", "Pole-Dipole", [
    block("100S", -50, -50, [0, 25, 50, 75], [125.4, 60.2, 30.1]),
    block("100S", 0, 0, [-100, -75, -50, -25], [20.5, 41.7, 90.3]),
])
# Gradient, transmitter on 0N between 400W and 400E; receiver line 150S.
write("grad_150s.dmp", "150S", "Gradient", [
    block("0N", -400, 400, [-50, -25, 0, 25], [1.25, 1.31, 1.28]),
    block("0N", -400, 400, [325, 350, 375, 400], [2.52, 3.61, 5.93]),
])
# ... and receivers on the transmitter line itself.
write("grad_0n.dmp", "0N", "Gradient", [
    block("0N", -400, 400, [-50, -25, 0, 25], [0.95, 0.97, 0.96]),
])
