"""RunResult.write from several threads into one directory: each write that returns leaves a whole
output, one run's files and all of them, and nothing beside it."""
import json
import os
import pathlib
import threading

import numpy as np
import pandas as pd

import creditsim

SAMPLE = pathlib.Path(os.environ["CREDITSIM_SOURCE_DIR"]) / "examples" / "sample-portfolio"


def test_writers_of_one_directory_at_once_each_leave_a_whole_output(tmp_path):
    results = {seed: creditsim.run_portfolio(SAMPLE, scenarios=200, seed=seed) for seed in (1, 2)}
    out = tmp_path / "out"
    errors = []

    def write(result):
        for _ in range(8):
            try:
                assert result.write(out) == out
            except Exception as error:  # noqa: BLE001 - every failure is the test's finding
                errors.append(error)

    threads = [threading.Thread(target=write, args=(result,)) for result in results.values() for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    assert errors == []
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out"]
    assert sorted(p.name for p in out.iterdir()) == sorted(
        [".creditsim-output", "summary.json", "scenario_pnl.csv", "tail_scenarios.csv", "contributions.csv",
         "report.html"])
    written = results[json.loads((out / "summary.json").read_text())["seed"]]
    pnl = pd.read_csv(out / "scenario_pnl.csv", float_precision="round_trip")["pnl"].to_numpy()
    assert np.array_equal(pnl, written.scenario_pnl)
