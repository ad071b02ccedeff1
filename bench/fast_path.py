#!/usr/bin/env python3
"""The machine at full speed, each figure against its reference measured in the same run.

  bench/fast_path.py BUILD_DIR [OTHER_TAVIK]

BUILD_DIR holds tavik and bench/edge_reference. OTHER_TAVIK (an older build) is measured beside
it. Prints medians of several runs, the programs of one figure run in turn:
  virtual time on a 10-minute song (times real time), against the direct song-to-MIDI conversion
      of the same song (edge_reference midi-convert) and OTHER_TAVIK
  tavik export --format mid of a folder of 40 songs (1 to 10 minutes) against the direct
      conversion of it: into a folder on the disk, and into /dev/shm, where fsync costs nothing
  playing a dense song headless in real time: percent of a core against a bare clock_nanosleep
      loop at 472 Hz, the two measured in turn (edge_costs.py's way of measuring CPU)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edge_costs import measured_binaries, steady_cpu  # noqa: E402

RUNS = 21
CPU_ROUNDS = 7
SONG_S = 600.0


def interleaved_ms(commands, cwd, env, before=None):
    """Median wall time of each command, the commands run in turn RUNS times (so a change in the
    machine's load falls on all of them alike)."""
    times = {name: [] for name in commands}
    for _ in range(RUNS):
        for name, command in commands.items():
            if before:
                before()
            start = time.perf_counter()
            subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
            times[name].append(time.perf_counter() - start)
    return {name: 1000.0 * statistics.median(values) for name, values in times.items()}


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binaries, reference = measured_binaries(sys.argv)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    work = tempfile.mkdtemp(prefix="tavik-fast-path-bench-")
    shm = tempfile.mkdtemp(prefix="tavik-fast-path-bench-", dir="/dev/shm")
    subprocess.run([reference, "songs", work], check=True)
    try:
        out = os.path.join(work, "out")
        clear = lambda: shutil.rmtree(out, ignore_errors=True)  # noqa: E731
        commands = {"reference": [reference, "midi-convert", "LONG", out]}
        for name, tavik in binaries:
            commands[name] = [tavik, "--headless", "--midi-out", "none", "LONG/PIANO001.FIL"]
        ms = interleaved_ms(commands, work, env, clear)
        print("reference: direct conversion of the 10-minute song to MIDI  %7.1f ms" % ms["reference"])
        for name, _ in binaries:
            print("%s: the 10-minute song in virtual time  %7.1f ms = %6.0f x real time "
                  "(%.1f x the direct conversion)" %
                  (name, ms[name], 1000.0 * SONG_S / ms[name], ms[name] / ms["reference"]))

        for label, folder in (("disk", work), ("/dev/shm", shm)):
            out = os.path.join(folder, "out")
            clear = lambda: shutil.rmtree(out, ignore_errors=True)  # noqa: E731
            commands = {"reference": [reference, "midi-convert", "MANY", out]}
            for name, tavik in binaries:
                commands[name] = [tavik, "export", "--format", "mid", "--to", out, "MANY"]
            ms = interleaved_ms(commands, work, env, clear)
            print("reference: direct conversion of 40 songs into %-8s       %7.1f ms" %
                  (label, ms["reference"]))
            for name, _ in binaries:
                print("%s: tavik export --format mid into %-8s            %7.1f ms = %.2f x the "
                      "direct conversion" % (name, label, ms[name], ms[name] / ms["reference"]))

        bare, playing = [], {name: [] for name, _ in binaries}
        for _ in range(CPU_ROUNDS):
            bare.append(steady_cpu([reference, "bare-loop", "60"], work, env))
            for name, tavik in binaries:
                playing[name].append(steady_cpu(
                    [tavik, "--headless", "--clock", "real", "--midi-out", "none",
                     "DENSE/PIANO001.FIL"], work, env))
        bare_pct = statistics.median(bare)
        print("reference: bare clock_nanosleep loop at 472 Hz              %6.3f %% of a core" %
              bare_pct)
        for name, _ in binaries:
            pct = statistics.median(playing[name])
            print("%s: playing a dense song headless in real time         %6.3f %% = %.2f x the "
                  "bare loop" % (name, pct, pct / bare_pct))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(shm, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
