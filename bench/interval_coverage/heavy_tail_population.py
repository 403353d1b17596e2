#!/usr/bin/env python3
"""A synthetic population with a heavier tail than the sample portfolio's,
in the format of scenario_pnl.csv, for interval_coverage: how the intervals
hold up when losses are lognormal or Pareto-like rather than bounded credit
losses.

    /usr/bin/python3 heavy_tail_population.py lognormal|pareto OUT.csv
"""
import sys

import numpy as np

SCENARIOS = 6_000_000


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("lognormal", "pareto"):
        sys.exit(__doc__)
    if sys.argv[1] == "lognormal":
        loss = np.exp(np.random.default_rng(2024).standard_normal(SCENARIOS))
    else:
        loss = np.random.default_rng(2025).pareto(2.5, SCENARIOS)  # Lomax (Pareto II), tail index 2.5
    with open(sys.argv[2], "w") as out:
        out.write("scenario,pnl\n")
        np.savetxt(out, np.column_stack([np.arange(SCENARIOS), -loss]), fmt=["%d", "%.17g"], delimiter=",")


if __name__ == "__main__":
    main()
