"""The numpy implementation that docs/python.md times against creditsim models the same loss distribution."""

import os
import subprocess
import sys

import numpy as np
import pytest

import creditsim
from case_files import SOURCE_DIR

sys.path.insert(0, str(SOURCE_DIR / "bench" / "python"))
from numpy_reference import load_case, simulate_numpy  # noqa: E402

TOOL = os.environ.get("CREDITSIM_TOOL")


@pytest.mark.skipif(not TOOL, reason="needs the creditsim program to write the synthetic case")
def test_same_loss_distribution_as_creditsim_on_the_small_synthetic_book(tmp_path):
    path = tmp_path / "s.json"
    subprocess.run([TOOL, "bench", "--size", "S", "--scenarios", "20000", "--write-case", str(path)], check=True)
    case = load_case(path)
    reference = simulate_numpy(case, seed=5)["scenarioPnl"]
    creditsim.simulate(case, seed=5)
    library = case["scenarioPnl"]

    standard_error = np.sqrt(library.var() / library.size + reference.var() / reference.size)
    assert abs(library.mean() - reference.mean()) < 4 * standard_error
    assert 0.97 < library.std() / reference.std() < 1.03
    for level, tolerance in [(0.01, 0.004), (0.1, 0.012), (0.5, 0.02)]:
        assert abs(np.mean(library < np.quantile(reference, level)) - level) < tolerance, level
