#!/usr/bin/python3
"""What starting the program costs, for several builds side by side in interleaved rounds.

    bench/start_cost.py BUILD_DIR... [--rounds N] [--runs N] [--probe PROBE]

Each BUILD_DIR holds a `rovenda` (for instance a release build and the same tree built with
-DROVENDA_VIDEO=OFF; bench/side_by_side.sh makes both). For each build, measured in the
same rounds, one build after the other in each round:
  - the shared libraries `rovenda --version` loads (the dynamic linker's own count),
  - the CPU time (user + system, from the kernel's account of each child) and wall time of
    `rovenda --version`,
  - the same of a tiny headless replay (docs/demo.rec, its screen text written),
  - the peak resident memory of headless replays of the demo and of a won game,
  - with --probe (tests/window/rovenda_x11_probe of a build with its tests) and Xvfb: the
    time from exec to the window's first frame, and the window's peak resident memory
    two seconds after its start.
The figures are medians over ROUNDS x RUNS runs (and their range); a bench, not a test.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(argv, env=None, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
    """Wall seconds and CPU seconds of one child."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, env=env, stdout=stdout, stderr=stderr)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"start_cost: {' '.join(argv)} ended with {child.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def peak_kib(argv):
    """The peak resident memory of one child, as /usr/bin/time sees it (the kernel's count
    for a child of this process would hold this interpreter's pages from before the exec)."""
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + argv, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(out.read().split()[-1])


def libraries_loaded(program):
    env = dict(os.environ, LD_DEBUG="files")
    out = subprocess.run([program, "--version"], env=env, capture_output=True, text=True)
    # One link map a library; the program itself has none of its own.
    return out.stderr.count("generating link map") + 1


def start_xvfb():
    """An Xvfb on a free display number, which it names on a pipe."""
    readable, writable = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writable), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", "-br", "-noreset"],
                            pass_fds=(writable,), stderr=subprocess.DEVNULL)
    os.close(writable)
    with os.fdopen(readable) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        sys.exit("start_cost: Xvfb did not start")
    return xvfb, ":" + number


def window_peak_kib(program, env):
    child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    time.sleep(2)
    with open(f"/proc/{child.pid}/status") as f:
        peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    child.terminate()
    child.wait()
    return peak


def summary(values, unit, scale=1.0, digits=1):
    v = sorted(x * scale for x in values)
    return f"{statistics.median(v):.{digits}f} {unit} ({v[0]:.{digits}f}-{v[-1]:.{digits}f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--probe")
    args = parser.parse_args()
    programs = [os.path.join(os.path.abspath(b), "rovenda") for b in args.builds]
    demo = os.path.join(ROOT, "docs", "demo.rec")
    won = os.path.join(ROOT, "tests", "data", "won_game_again.rec")
    work = tempfile.mkdtemp()
    xvfb = None
    window_env = None
    try:
        if args.probe:
            xvfb, display = start_xvfb()
            window_env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="disk",
                              SDL_DISKAUDIOFILE="/dev/null",
                              XDG_CONFIG_HOME=os.path.join(work, "config"),
                              XDG_STATE_HOME=os.path.join(work, "state"))
            window_env.pop("WAYLAND_DISPLAY", None)
        figures = {p: {k: [] for k in ("vwall", "vcpu", "hwall", "hcpu", "hpeak", "wpeak",
                                       "first", "wonpeak")} for p in programs}
        for _ in range(args.rounds):
            for p in programs:
                f = figures[p]
                for _ in range(args.runs):
                    wall, cpu = run([p, "--version"])
                    f["vwall"].append(wall)
                    f["vcpu"].append(cpu)
                    tiny = [p, "--headless", "--replay", demo, "--screen-text",
                            os.path.join(work, "end.txt")]
                    wall, cpu = run(tiny)
                    f["hwall"].append(wall)
                    f["hcpu"].append(cpu)
                f["hpeak"].append(peak_kib(tiny))
                f["wonpeak"].append(peak_kib([p, "--headless", "--replay", won]))
                if args.probe:
                    out = subprocess.run([args.probe, "first-frame", p], env=window_env,
                                         capture_output=True, text=True)
                    f["first"].append(float(out.stdout.strip()))
                    f["wpeak"].append(window_peak_kib(p, window_env))
        load = open("/proc/loadavg").read().split()[:3]
        print(f"load average {' '.join(load)}; {args.rounds} rounds of {args.runs} runs")
        for p in programs:
            f = figures[p]
            print(p)
            print(f"  libraries loaded by --version      {libraries_loaded(p)}")
            print(f"  --version, CPU                     {summary(f['vcpu'], 'ms', 1e3, 2)}")
            print(f"  --version, wall                    {summary(f['vwall'], 'ms', 1e3, 2)}")
            print(f"  tiny headless replay, CPU          {summary(f['hcpu'], 'ms', 1e3, 2)}")
            print(f"  tiny headless replay, wall         {summary(f['hwall'], 'ms', 1e3, 2)}")
            print(f"  headless peak memory, demo         {summary(f['hpeak'], 'MB', 1 / 1024)}")
            print(f"  headless peak memory, won game     {summary(f['wonpeak'], 'MB', 1 / 1024)}")
            if args.probe:
                print(f"  window, exec to first frame        {summary(f['first'], 'ms', 1, 0)}")
                print(f"  window peak memory                 {summary(f['wpeak'], 'MB', 1 / 1024)}")
    finally:
        if xvfb is not None:
            xvfb.kill()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
