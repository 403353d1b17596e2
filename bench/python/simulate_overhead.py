"""What calling the library through Python costs: creditsim.simulate against ``creditsim bench --case`` on one case.

    PYTHONPATH=build/python python3 bench/python/simulate_overhead.py CASE.json \\
        --tool build/bin/creditsim [--rounds 9] [--numpy]

Each round times one run both ways, in alternating order, each in a process
of its own that does what ``bench`` does: read the case, build the
process-wide draw tables, then time the one call. The program reports its
own timing of its Simulate call; the Python process times creditsim.simulate
(after a warm-up run on copies of the arrays, which builds the tables).
Fresh processes on both sides matter: a run that follows another program's
pass over hundreds of megabytes is slower by 10 % or more, long after that
program has ended. Wall and CPU time (of all threads) are compared, as the
ratio of the best times and the median of the rounds' ratios. With --numpy,
the numpy implementation of the model (numpy_reference.py) is timed once on
the same case. Prints one JSON line.
"""

import argparse
import json
import statistics
import subprocess
import sys
import time

import numpy as np

import creditsim
from numpy_reference import load_case, simulate_numpy


def time_program(tool, path):
    """Wall and CPU seconds of the program's Simulate call, as it measures them."""
    line = json.loads(subprocess.run([tool, "bench", "--case", path], check=True, capture_output=True, text=True).stdout)
    return line["seconds"], line["cpu_seconds"]


def time_python(path):
    """Wall and CPU seconds of creditsim.simulate, timed by a Python process of its own."""
    command = [sys.executable, __file__, path, "--one-call"]
    line = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    return line["seconds"], line["cpu_seconds"]


def time_one_call(path):
    case = load_case(path)
    warm_up = {name: value.copy() if isinstance(value, np.ndarray) else value for name, value in case.items()}
    warm_up["scenarioCount"] = min(100, case["scenarioCount"])
    creditsim.simulate(warm_up)  # builds the draw tables, as bench does before its clock
    cpu_start = time.process_time()
    start = time.perf_counter()
    outcome = creditsim.simulate(case)
    seconds = time.perf_counter() - start
    cpu_seconds = time.process_time() - cpu_start
    assert outcome.scenarios_run == case["scenarioCount"]
    print(json.dumps({"seconds": seconds, "cpu_seconds": cpu_seconds}))


def compare(python, program):
    ratios = [p / b for p, b in zip(python, program)]
    return {"program": program, "python": python, "best_ratio": min(python) / min(program),
            "median_ratio": statistics.median(ratios)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("case")
    parser.add_argument("--tool", help="the creditsim program")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--numpy", action="store_true", help="also time the numpy implementation once")
    parser.add_argument("--one-call", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.one_call:
        time_one_call(options.case)
        return
    if not options.tool:
        parser.error("--tool is required")

    program, python = [], []
    for round_ in range(options.rounds):
        if round_ % 2 == 0:
            program.append(time_program(options.tool, options.case))
            python.append(time_python(options.case))
        else:
            python.append(time_python(options.case))
            program.append(time_program(options.tool, options.case))
    result = {
        "case": options.case,
        "wall": compare([wall for wall, _ in python], [wall for wall, _ in program]),
        "cpu": compare([cpu for _, cpu in python], [cpu for _, cpu in program]),
    }
    if options.numpy:
        case = load_case(options.case)
        start = time.perf_counter()
        simulate_numpy(case, seed=1)
        result["numpy_seconds"] = time.perf_counter() - start
        result["numpy_to_python_ratio"] = result["numpy_seconds"] / min(wall for wall, _ in python)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
