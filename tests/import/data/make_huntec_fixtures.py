#!/usr/bin/env python3
"""Writes the small Huntec Mk IV files the import tests read.

Each file shows one behaviour or one fault. Run from this folder; the
files are committed, so this is only needed when a fixture changes.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def header(spread, line, a=25, date="14/03/97", delay=120, integ=60, extra=True):
    lines = [
        "GEOTERREX  HUNTEC MK IV  DATA DUMP",
        "Survey        : test grid",
        f"Spread        : {spread}",
        "Client        : Acme Mining        Tx   - Huntec 7.5kW",
        "Area          : North Block        Rx   - Huntec Mk IV",
        "Project #     : P-1234   LP Filter    - 10Hz",
        "Notch Filter - 60 Hz",
        f"Line          : {line}      Delay Time   - {delay}",
        f"Dipole        : {a}        Int Time     - {integ}",
        "Operator      : SMITH",
    ]
    if extra:
        lines.append("Comment       : none")
    else:
        del lines[1]  # ten lines: one too few
    lines.append(f"Date          : {date}")
    return lines


def reading(record, n, tx, rx, vp=120.5, m=None, total="12.5/0.8"):
    m = m or [10.1 - k for k in range(10)]
    return [f"{record} x y N={n} Cyc=12 SP=-5.5 Vp={vp} I=1.5 Rho=45.2 M={total}",
            f"{tx}E {rx}E " + " ".join(str(v) for v in m)]


def write(name, lines):
    with open(os.path.join(HERE, name), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def main():
    # Dipole-dipole, a = 25: Tx 100 with Rx 175 and 200 is N 2 and 3; Rx 125
    # is N 0 (passed over). The second header follows a reading directly,
    # without a separator line. Window 10 of the second reading is 99999.
    good = header(3, "100N")
    good += reading(1, 2, 100, 175) + [""]
    good += reading(2, 3, 100, 200, vp=60.25, m=[10, 9, 8, 7, 6, 5, 4, 3, 2, 99999]) + [""]
    good += reading(3, 0, 100, 125) + [""]
    good += reading(4, 2, 200, 275)
    good += header(4, "200N", date="15/03/97")
    good += reading(1, 2, 0, 75) + ["--"]
    write("huntec_dd.dat", good)

    write("huntec_short_header.dat", header(9, "900N", extra=False) + reading(1, 2, 100, 175))
    write("huntec_bad_n.dat", header(9, "900N") + reading(1, 2, 100, 175) + [""] + reading(2, 3, 100, 175))
    write("huntec_zero_spacing.dat", header(9, "900N", a=0) + reading(1, 2, 100, 175))
    write("huntec_no_marker.dat", ["HUNTEC DATA"] + header(9, "900N")[1:] + reading(1, 2, 100, 175))
    # Pole-dipole, a = 25: N is |Tx - Rx| / a, so Rx 175 is N 3 and 200 N 4.
    write("huntec_pd.dat", header(5, "300N") + reading(1, 3, 100, 175) + [""] + reading(2, 4, 100, 200))


if __name__ == "__main__":
    main()
