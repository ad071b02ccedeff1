#!/usr/bin/env python3
"""The machine edge's costs, each against its reference measured in the same run.

  bench/edge_costs.py BUILD_DIR [OTHER_TAVIK]

BUILD_DIR holds tavik and bench/edge_reference. OTHER_TAVIK (an older build) is measured beside
it. Prints, in percent of one core (utime + stime over a steady window of a run):
  idle at the main menu, headless in real time        against an SDL program waiting for events
  idle at the main menu in a window (Xvfb)            against the same SDL program in Xvfb
  playing a dense song headless in real time          against a bare clock_nanosleep loop at 472 Hz
and: virtual-time speed on a 10-minute song (times real time), and the note times of a dense
song played in a window (Xvfb, real time) against the headless virtual run, after 60 s.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WARM_S, MEASURE_S = 3.0, 10.0


def cpu_seconds(pid):
    """CPU time of a process's threads, to the nanosecond (their schedstat's time on a CPU):
    the clock ticks of /proc/PID/stat would round a run below 1 % of a core by a sixth."""
    total_ns = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                total_ns += int(schedstat.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total_ns / 1e9


def tree_cpu(pid):
    """CPU of a process and its children still running (xvfb-run wraps, tavik forks none)."""
    total = cpu_seconds(pid)
    try:
        children = open(f"/proc/{pid}/task/{pid}/children").read().split()
    except OSError:
        children = []
    for child in children:
        try:
            total += tree_cpu(int(child))
        except OSError:
            pass
    return total


def steady_cpu(command, cwd, env=None):
    """Percent of a core a command uses from WARM_S to WARM_S + MEASURE_S after its start."""
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(WARM_S)
        before, t0 = tree_cpu(process.pid), time.monotonic()
        time.sleep(MEASURE_S)
        after, t1 = tree_cpu(process.pid), time.monotonic()
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait()
    return 100.0 * (after - before) / (t1 - t0)


def note_times(log):
    times = []
    for line in open(log):
        parts = line.split()
        if len(parts) == 5 and parts[1] == "out" and parts[2][0] == "9":
            times.append(int(parts[0]))
    return [t - times[0] for t in times] if times else []


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


def measured_binaries(argv):
    """BUILD_DIR [OTHER_TAVIK]: the builds to measure, by name, and the reference programs."""
    build = os.path.abspath(argv[1])
    binaries = [("tavik", os.path.join(build, "tavik"))]
    if len(argv) > 2:
        binaries.append(("other", os.path.abspath(argv[2])))
    return binaries, os.path.join(build, "bench", "edge_reference")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binaries, reference = measured_binaries(sys.argv)
    work = tempfile.mkdtemp(prefix="tavik-edge-bench-")
    subprocess.run([reference, "songs", work], check=True)
    display = ":%d" % (90 + os.getpid() % 9)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1400x1100x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    headless_env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    window_env = dict(headless_env, DISPLAY=display, SDL_VIDEODRIVER="x11")
    try:
        print("reference: SDL program waiting for events (Xvfb) %5.2f %%" %
              steady_cpu([reference, "sdl-idle", "60"], work, window_env))
        print("reference: bare clock_nanosleep loop at 472 Hz   %5.2f %%" %
              steady_cpu([reference, "bare-loop", "60"], work, headless_env))
        for name, tavik in binaries:
            common = ["--midi-out", "none"]
            print("%s: idle at the menu, headless real time    %5.2f %%" % (name, steady_cpu(
                [tavik, "--headless", "--clock", "real"] + common + ["MENU"], work, headless_env)))
            print("%s: idle at the menu, window under Xvfb     %5.2f %%" % (name, steady_cpu(
                [tavik, "--scale", "1"] + common + ["MENU"], work, window_env)))
            print("%s: playing a dense song, headless real time %5.2f %%" % (name, steady_cpu(
                [tavik, "--headless", "--clock", "real"] + common + ["DENSE/PIANO001.FIL"], work,
                headless_env)))
            start = time.monotonic()
            subprocess.run([tavik, "--headless"] + common + ["LONG/PIANO001.FIL"], cwd=work,
                           env=headless_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            print("%s: virtual time on a 10-minute song         %5.0f x real time" %
                  (name, 600.0 / (time.monotonic() - start)))
            virtual_log, window_log = os.path.join(work, "virtual.log"), os.path.join(work, "window.log")
            subprocess.run([tavik, "--headless", "--midi-log", virtual_log] + common +
                           ["DENSE/PIANO001.FIL"], cwd=work, env=headless_env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([tavik, "--scale", "1", "--midi-log", window_log] + common +
                           ["DENSE/PIANO001.FIL"], cwd=work, env=window_env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            v, w = note_times(virtual_log), note_times(window_log)
            offsets = [w[i] - v[i] for i in range(min(len(v), len(w))) if v[i] >= 60_000_000]
            if offsets and len(v) == len(w):
                print("%s: window against virtual after 60 s: median %+d us, p99 %+d us, "
                      "max %+d us (%d notes; a tick is 2118 us)" %
                      (name, percentile(offsets, 50), percentile(offsets, 99),
                       max(offsets, key=abs), len(offsets)))
            else:
                print("%s: window against virtual: %d notes against %d" % (name, len(w), len(v)))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
