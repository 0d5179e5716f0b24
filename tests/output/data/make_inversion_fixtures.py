#!/usr/bin/env python3
"""Writes the IPR-12 dump files of the inversion-output tests: a pole-dipole
line south of the origin read from poles on both sides of its receivers,
and gradient lines south of, and on, the transmitter line whose receivers
reach west of the origin and up to a transmitter electrode's station.

The file layout comes from the import tests' generator (its definitions
only: the files it writes are its own). Run from this folder; the files
are committed, so this is only needed when a fixture changes.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
IPR = os.path.join(HERE, "..", "..", "import", "data", "make_ipr_fixtures.py")

layout = {"__file__": os.path.abspath(__file__)}
with open(IPR) as f:
    source = f.read()
exec(source[:source.index("\n# A dipole-dipole survey over two lines")], layout)
header, data_block, reading, write = layout["header"], layout["data_block"], layout["reading"], layout["write"]


def block(line, c1, c2, receivers, voltages):
    return data_block(receivers[0], receivers, c1, c2, cline=line,
                      reading_fn=lambda d: reading(d, vp=voltages[d - 1]))


# Pole-dipole, a = 25, line 100S: the pole at 50W before receivers from 0E,
# then at 0E after receivers from 100W.
write("pd_100s.dmp", header("100S", array="Pole-Dipole") +
      block("100S", -50, -50, [0, 25, 50, 75], [125.4, 60.2, 30.1]) +
      block("100S", 0, 0, [-100, -75, -50, -25], [20.5, 41.7, 90.3]))
# Gradient, transmitter on 0N between 400W and 400E; receiver line 150S,
# its last dipole ending at C2's station ...
write("grad_150s.dmp", header("150S", array="Gradient") +
      block("0N", -400, 400, [-50, -25, 0, 25], [1.25, 1.31, 1.28]) +
      block("0N", -400, 400, [325, 350, 375, 400], [2.52, 3.61, 5.93]))
# ... and receivers on the transmitter line itself.
write("grad_0n.dmp", header("0N", array="Gradient") + block("0N", -400, 400, [-50, -25, 0, 25], [0.95, 0.97, 0.96]))
