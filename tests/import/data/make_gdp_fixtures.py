#!/usr/bin/env python3
"""Writes the small GDP-16 / GDP-32 raw files the GDP tests read.

The columns follow the receiver's fixed-width layout (1-based character
positions; GDP-32 moves every channel field one character right). Each
file shows one behaviour or one fault. Run from this folder; the files are
committed, so this is only needed when a fixture changes.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def line2(mode, array, date="97-08-15", time="09:00:00", volt="12.0V", version="3.2", skip=" "):
    return f"{mode:<4}{version:<4}{skip:1}{date} {time} {volt:>7} {array}"


def header(bid, mode="TDIP", array="D-D", op="JRS", txid="T30", aspacing="25.0M", job="J123",
           line="100.0", direction="N", spread="01", ax=None, bx=None, channels=(), eprom="V1.23A",
           gdp32=False, time="09:00:00", date="97-08-15"):
    if gdp32:
        l3 = f"OPER {op:<9} TX:   {txid:<5}A-SP {aspacing:>10}"
    else:
        l3 = f"OPER {op:<5} TX:  {txid:<5}A-SP {aspacing:>10}"
    l4 = f"JOB {job:<5} LINE {line:>8} {direction:1} SPREAD  {spread:>2}"
    if ax is not None:
        l4 += f"  AX{ax:>8}  BX{bx:>8}"
    lines = [bid, line2(mode, array, date=date, time=time), l3, l4]
    pad = " " if gdp32 else ""
    for ch, dtype, filt, sn, passed in channels:
        lines.append(f"{ch}{pad} {dtype:<7} {filt:<14}{'':6}{sn:>4}{'':8}{passed:>7}")
    if gdp32:
        lines.append(f"EPROM: {eprom}")
        lines.append("GDP-32 Humidity 40%")
    else:
        lines.append(f"EPROM {eprom:<12}")
    return lines


def channel_line(ch, n, mag, phase, rho="150.2", att="003I", sem="0.5", sp="-12.3M", rc="2.4K", skip=" ",
                 dtype="Ex", gdp32=False):
    pad = " " if gdp32 else ""
    return (f"{ch}{pad}{skip:1}{dtype:<6}{n:>2} {mag:>9} {phase:>8} {rho:>6} {att:>4} {sem:>7} {sp:>7} {rc:>5}")


def data(bid, channels, mode="TDIP", array="D-D", tx="100.0", rx="175.0", filt="IN", label="0.125Hz",
         cycles=64, current="2.500", time="09:05:00", date="97-08-15", decay=None, harmonics=None,
         gdp32=False, l3=None, prefix="Tx"):
    lines = [bid, line2(mode, array, date=date, time=time),
             l3 if l3 is not None else f"{prefix} {tx:>8} Rx  {rx:>8}  {filt:<5}",
             f"{label:>7} {cycles:>6}{' Tx current: '}{current:>5}"]
    for c in channels:
        lines.append(channel_line(*c[:4], **dict(c[4] if len(c) > 4 else {}), gdp32=gdp32))
    n = len(channels)
    if mode == "TDIP":
        lines.append("Decay windows (mV/V)")
        lines.append("Win " + " ".join(f"Ch{c[0]}" for c in channels))
        rows = decay if decay is not None else [
            [f"{20.0 - w * 1.1 + i * 0.5:.2f}" for i in range(n)] for w in range(13)]
        for row in rows:
            lines.append(" ".join(row))
    elif mode == "CR":
        lines.append("Harmonics  1 3 5 7 9")
        rows = harmonics if harmonics is not None else [
            [str(c[0])] + sum(([f"{100.0 / (2 * k + 1) + i:.1f}M", f"{-(10 + k + i):.1f}"] for k in range(5)), [])
            for i, c in enumerate(channels)]
        for row in rows:
            lines.append(" ".join(row))
    return lines


def write(name, blocks, sep=""):
    with open(os.path.join(HERE, name), "w", newline="\r\n") as f:
        f.write("Zonge raw data file\n")
        for b in blocks:
            for l in b:
                f.write(l + "\n")
            f.write(sep + "\n")


HDR_CH = [("1", "Ex", "60Hz notch", "45", "1.5"), ("2", "Ex", "60Hz notch", "44", "1.5"),
          ("3", "Ex", "60Hz notch", "40", "1.5")]

# Dipole-dipole time domain: one header, two data blocks of three channels,
# Tx 100 Rx 175 a 25 so that n = 2, 3, 4 (lowest and centre agree, closest not).
DD_CH = [(1, 2, "125.0M", "12.5"), (2, 3, "60.2M", "14.0"), (3, 4, "30.1M", "15.5", {"skip": " "})]
write("dd_td.raw", [
    header("0001", channels=HDR_CH),
    data("0002", DD_CH),
    data("0003", [(1, 3, "80.0M", "11.0"), (2, 4, "40.0M", "12.0"), (3, 5, "20.0M", "13.0")], tx="100.0",
         rx="200.0", time="09:10:00"),
])

# The same with the block ID lines written short ("2" digits) and a rejected
# GDP-16 channel (skip mark straight after the channel digit).
write("dd_td_skip.raw", [
    header("01", channels=HDR_CH, line="200", time="11:00:00"),
    data("02", [(1, 2, "125.0M", "12.5"), (2, 3, "60.2M", "14.0", {"skip": "X"}), (3, 4, "30.1M", "15.5")],
         time="11:05:00"),
])

# Complex resistivity, GDP-32 layout, two frequencies, a reference channel.
CR_CH = [(1, 1, "200.0M", "20.0"), (2, 2, "100.0M", "25.0"), (3, 0, "150.0M", "3000", {"dtype": "Ref"})]
write("cr_two_freq.raw", [
    header("0001", mode="CR", array="D-D", gdp32=True, aspacing="50.0M", line="200", direction="E",
           channels=HDR_CH),
    data("0002", CR_CH, mode="CR", tx="0.0", rx="100.0", label="  0.5Hz", gdp32=True, cycles=16),
    data("0003", CR_CH, mode="CR", tx="0.0", rx="100.0", label="  4.0Hz", gdp32=True, cycles=32,
         time="09:06:00"),
    data("0004", CR_CH, mode="CR", tx="0.0", rx="100.0", label="  4.0Hz", gdp32=True, cycles=32,
         time="09:07:00", l3=f"{'Ry  Cal  system calibration':<32}Cal"),
])

# Gradient array, time domain: reference channel kept, transmitter line 0,
# receiver line 100 named by the Tx field.
GRD_HDR = header("0001", array="Grd", aspacing="20.0M", line="0", direction="N", ax="-400", bx="400",
                 channels=HDR_CH)
write("grad_td.raw", [
    GRD_HDR,
    data("0002", [(1, 1, "50.0M", "10.0"), (2, 2, "45.0M", "11.0"), (3, 0, "5.0M", "3000", {"dtype": "Ref"})],
         array="Grd", tx="100", rx="-20.0", label="  0.5Hz", prefix="Ry"),
])

# RIP: the header names transmitter line 1001; each block's Tx field is the
# transmitter ID and its Rx field the receiver ID; 2001 moves the line on by
# 1000, 1500 does not match it.
RIP_HDR = header("0001", array="Grd", aspacing="50.0M", line="1001", direction=" ", ax="0", bx="0",
                 channels=HDR_CH)
RIP_CH = [(1, 1, "50.0M", "10.0"), (2, 2, "45.0M", "11.0")]
write("rip_td.raw", [
    RIP_HDR,
    data("0002", RIP_CH, array="Grd", tx="5", rx="1001", label="  0.5Hz", prefix="Ry"),
    data("0003", RIP_CH, array="Grd", tx="5", rx="2001", label="  0.5Hz", prefix="Ry", time="09:06:00"),
])
write("rip_mismatch.raw", [
    header("0001", array="Grd", aspacing="50.0M", line="1001", direction=" ", ax="0", bx="0", channels=HDR_CH,
           time="10:00:00"),
    data("0002", RIP_CH, array="Grd", tx="5", rx="1001", label="  0.5Hz", prefix="Ry", time="10:05:00"),
    data("0003", RIP_CH, array="Grd", tx="5", rx="1500", label="  0.5Hz", prefix="Ry", time="10:06:00"),
])

# A calibration block and an orphan data block before the first header, a
# SYNC header with its block.
write("mixed_kinds.raw", [
    data("0001", DD_CH, l3="Tx  Cal  Tx calibration"),
    data("0002", DD_CH),
    header("0003", channels=HDR_CH),
    data("0004", DD_CH),
    header("0005", mode="SYNC", channels=HDR_CH, time="10:00:00"),
    data("0006", DD_CH, mode="SYNC", time="10:01:00"),
])

# Faults: a magnitude that is no number and too few decay lines.
bad = data("0002", [(1, 2, "12x5M", "12.5"), (2, 3, "60.2M", "14.0"), (3, 4, "30.1M", "15.5")])
short = data("0003", DD_CH, time="09:10:00")[:-5]
write("dd_faults.raw", [header("0001", channels=HDR_CH), bad, short])

# No block ID at all.
with open(os.path.join(HERE, "no_id.raw"), "w", newline="\r\n") as f:
    f.write("Zonge raw data file\nnothing here\n")

# RIP, complex resistivity: transmitter 5 read at receivers 1001 and 2001,
# two channels each; receiver 2001 holds its block twice (a repeat reading).
write("rip_cr.raw", [
    header("0001", mode="CR", array="Grd", aspacing="50.0M", line="1001", direction=" ", ax="0", bx="0",
           channels=HDR_CH),
    data("0002", RIP_CH, mode="CR", array="Grd", tx="5", rx="1001", label="0.125Hz", prefix="Ry"),
    data("0003", RIP_CH, mode="CR", array="Grd", tx="5", rx="2001", label="0.125Hz", prefix="Ry",
         time="09:06:00"),
    data("0004", RIP_CH, mode="CR", array="Grd", tx="5", rx="2001", label="0.125Hz", prefix="Ry",
         time="09:07:00", current="2.000"),
])
