#!/usr/bin/python3
"""Whole runs of headless replays and of --verify, side by side with the plain C model of the
game (bench/c_model.c), in interleaved rounds.

    bench/replay_cost.py [--rounds N] [--model C_MODEL_RUN] [--runs KINDS] [--cpu N]
                         --build DIR [--build DIR...] RECORDING...

Each DIR holds a `rovenda` (a release build, for instance this tree and another); the C
model is DIR/bench/rovenda_c_model_run of the first build unless --model names one. For each
recording, each round runs every program once in turn: `rovenda --headless --replay R`,
`rovenda --verify R` and the C model on R (KINDS, a comma-separated choice of headless,
verify, model). The figures are the medians over the rounds of the wall time and of the CPU
time (user + system, the kernel's account of the child), with the ratios that compare
them: --verify against the headless replay of the same build, and the C model against the
headless replay (above 1: the replay is faster). --cpu N runs every program, its threads
too, on CPU N: a thread beside the replay then costs its wall time as well as its CPU
time, and the two programs compared meet the same core. bench/make_recording.cpp (the
rovenda_bench_recording of a benchmark build) makes recordings of the test bot: 44 games
are about 1 MB, 430 about 10 MB, 4400 about 100 MB. A bench, not a test.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run(argv, cpu=None):
    pin = None if cpu is None else (lambda: os.sched_setaffinity(0, {cpu}))
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=pin)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"replay_cost: {' '.join(argv)} ended with {code}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append", required=True)
    parser.add_argument("--model")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--runs", default="headless,verify,model")
    parser.add_argument("--cpu", type=int)
    parser.add_argument("recordings", nargs="+")
    args = parser.parse_args()
    kinds = args.runs.split(",")
    builds = [os.path.abspath(b) for b in args.build]
    model = args.model or os.path.join(builds[0], "bench", "rovenda_c_model_run")
    load = open("/proc/loadavg").read().split()[:3]
    pinned = "" if args.cpu is None else f", each on CPU {args.cpu}"
    print(f"load average at the start {' '.join(load)}; {args.rounds} interleaved rounds{pinned}")
    for recording in args.recordings:
        commands = []
        for b in builds:
            program = os.path.join(b, "rovenda")
            if "headless" in kinds:
                commands.append((b, "headless", [program, "--headless", "--replay", recording]))
            if "verify" in kinds:
                commands.append((b, "verify", [program, "--verify", recording]))
        if "model" in kinds:
            commands.append(("C model", "model", [model, recording]))
        times = {(who, kind): ([], []) for who, kind, _ in commands}
        for _ in range(args.rounds):
            for who, kind, argv in commands:
                wall, cpu = run(argv, args.cpu)
                times[(who, kind)][0].append(wall)
                times[(who, kind)][1].append(cpu)
        size = os.path.getsize(recording)
        print(f"{recording}: {size / 1e6:.2f} MB")
        med = {key: (statistics.median(w), statistics.median(c)) for key, (w, c) in times.items()}
        for (who, kind), (wall, cpu) in med.items():
            w = sorted(times[(who, kind)][0])
            print(f"  {who:40.40s} {kind:8s} wall {wall * 1e3:8.1f} ms ({w[0] * 1e3:.1f}-"
                  f"{w[-1] * 1e3:.1f})  CPU {cpu * 1e3:8.1f} ms")
        for b in builds:
            if (b, "verify") in med and (b, "headless") in med:
                print(f"  {b:40.40s} verify / headless: wall {med[(b, 'verify')][0] / med[(b, 'headless')][0]:.3f}"
                      f", CPU {med[(b, 'verify')][1] / med[(b, 'headless')][1]:.3f}")
            if ("C model", "model") in med and (b, "headless") in med:
                print(f"  {b:40.40s} C model / headless: wall {med[('C model', 'model')][0] / med[(b, 'headless')][0]:.3f}"
                      f", CPU {med[('C model', 'model')][1] / med[(b, 'headless')][1]:.3f}")


if __name__ == "__main__":
    main()
