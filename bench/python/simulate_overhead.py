"""What calling the library through Python costs: creditsim.simulate against ``creditsim bench --case`` on one case.

    PYTHONPATH=build/python python3 bench/python/simulate_overhead.py CASE.json \\
        --tool build/bin/creditsim [--rounds 7] [--numpy]

Each round times one run both ways, in alternating order: the program's own
timing of its Simulate call, and creditsim.simulate in this process, from
fresh tails (both start from the case's content). The case is read and the
process-wide draw tables are built before any clock starts, as ``bench``
does. Wall and CPU time (of all threads) are compared, as the ratio of the
best times and the median of the rounds' ratios. With --numpy, the numpy
implementation of the model (numpy_reference.py) is timed once on the same
case. Prints one JSON line.
"""

import argparse
import json
import statistics
import subprocess
import time

import numpy as np

import creditsim
from numpy_reference import load_case, simulate_numpy

IN_OUT = ["tailPnl", "tailAssetPnl", "tailRating", "tailMultiplier", "tailRestPnl"]


def time_program(tool, path):
    """Wall and CPU seconds of the program's Simulate call, as it measures them."""
    line = json.loads(subprocess.run([tool, "bench", "--case", path], check=True, capture_output=True, text=True).stdout)
    return line["seconds"], line["cpu_seconds"]


def time_python(case, starting_tails):
    """Wall and CPU seconds (every thread of this process) of one creditsim.simulate call."""
    for name in IN_OUT:
        np.copyto(case[name], starting_tails[name])
    cpu_start = time.process_time()
    start = time.perf_counter()
    outcome = creditsim.simulate(case)
    seconds = time.perf_counter() - start
    cpu_seconds = time.process_time() - cpu_start
    assert outcome.scenarios_run == case["scenarioCount"]
    return seconds, cpu_seconds


def compare(python, program):
    ratios = [p / b for p, b in zip(python, program)]
    return {"program": program, "python": python, "best_ratio": min(python) / min(program),
            "median_ratio": statistics.median(ratios)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("case")
    parser.add_argument("--tool", required=True, help="the creditsim program")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--numpy", action="store_true", help="also time the numpy implementation once")
    options = parser.parse_args()

    case = load_case(options.case)
    starting_tails = {name: case[name].copy() for name in IN_OUT}
    warm_up = {name: value.copy() if isinstance(value, np.ndarray) else value for name, value in case.items()}
    warm_up["scenarioCount"] = min(100, case["scenarioCount"])
    creditsim.simulate(warm_up)  # builds the draw tables, as bench does before its clock

    program, python = [], []
    for round_ in range(options.rounds):
        if round_ % 2 == 0:
            program.append(time_program(options.tool, options.case))
            python.append(time_python(case, starting_tails))
        else:
            python.append(time_python(case, starting_tails))
            program.append(time_program(options.tool, options.case))
    result = {
        "case": options.case,
        "scenarios": case["scenarioCount"],
        "wall": compare([wall for wall, _ in python], [wall for wall, _ in program]),
        "cpu": compare([cpu for _, cpu in python], [cpu for _, cpu in program]),
    }
    if options.numpy:
        start = time.perf_counter()
        simulate_numpy(case, seed=1)
        result["numpy_seconds"] = time.perf_counter() - start
        result["numpy_to_python_ratio"] = result["numpy_seconds"] / min(wall for wall, _ in python)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
