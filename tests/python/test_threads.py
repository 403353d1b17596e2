"""simulate and correl beside other Python threads: the arrays of a run in progress cannot be resized, and
no other call may write what it uses or use what it writes; calls that only share inputs run side by side."""

import threading

import numpy as np
import pytest

import creditsim
from case_files import CONFORMANCE_DIR, load_case, same_bits

CASE = CONFORMANCE_DIR / "cases" / "case-0001.json"  # 305 scenarios, checks at 0, 100, 200 and 300
INPUTS = ["factor", "issuerRating", "migrationThreshold", "spreadTable", "assetIssuer", "assetFace", "assetValue",
          "assetSpread", "assetDuration", "assetTenorLow", "assetTenorHigh", "assetTenorWeight", "assetKind"]


def fresh_case():
    case, _ = load_case(CASE)
    return case


def on_another_thread(work):
    """What `work()` returns or raises, run to its end on a thread of its own."""
    result = {}

    def run():
        try:
            result["value"] = work()
        except Exception as error:  # handed to the test
            result["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    return result


def simulate_with_a_pause(case, during, seed=9):
    """Runs `case`, calling `during()` at its check after 100 scenarios, while the run is in progress."""
    seen = []

    def progress(done, total):
        if done == 100:
            seen.append(during())

    outcome = creditsim.simulate(case, seed=seed, progress=progress)
    assert outcome.scenarios_run == 305 and len(seen) == 1
    return seen[0]


def assert_as_a_run_alone(case, seed=9):
    alone = fresh_case()
    creditsim.simulate(alone, seed=seed)
    assert [name for name, array in alone.items() if isinstance(array, np.ndarray)
            and not same_bits(case[name], array)] == []


def _owner_of(name):
    """The case with `name` a view of a larger array (the one returned), which owns the memory."""
    def make(case):
        owner = np.zeros(case[name].size + 8)
        case[name] = owner[:case[name].size]
        return owner
    return make


RESIZED = [
    ("an output", lambda case: case["scenarioPnl"]),
    ("an input", lambda case: case["assetValue"]),
    ("the owner of an output's memory", _owner_of("tailPnl")),
]


@pytest.mark.parametrize("name, target", RESIZED, ids=[row[0] for row in RESIZED])
def test_arrays_cannot_be_resized_while_a_run_works_on_them(name, target):
    case = fresh_case()
    array = target(case)
    if array.base is not None:  # the owner of a view: fill the view as the run would find it
        case["tailPnl"][...] = fresh_case()["tailPnl"]
    tried = simulate_with_a_pause(case, lambda: on_another_thread(lambda: array.resize(10**6, refcheck=False)))
    assert isinstance(tried.get("error"), ValueError), tried
    assert_as_a_run_alone(case)
    array.resize(10**6, refcheck=False)  # once the run has returned, the arrays are the caller's again


def _same_case(case):
    return case


def _own_outputs(case):
    other = fresh_case()
    other.update({name: case[name] for name in INPUTS})
    return other


def _reading_an_output(case):
    other = fresh_case()
    other["assetValue"] = case["assetPnl"]
    return other


CONCURRENT = [
    # (what the second call is given, what it is refused for, or None when it runs)
    ("the same case", _same_case, r"tailPnl: shares memory with tailPnl of a simulate call in progress"),
    ("an output of the first as an input", _reading_an_output,
     r"assetValue: shares memory with assetPnl of a simulate call in progress, which that call writes"),
    ("the same inputs, its own outputs", _own_outputs, None),
]


@pytest.mark.parametrize("name, second_case, refusal", CONCURRENT, ids=[row[0] for row in CONCURRENT])
def test_a_second_run_may_share_only_what_both_read(name, second_case, refusal):
    case = fresh_case()
    other = second_case(case)
    second = simulate_with_a_pause(case, lambda: on_another_thread(lambda: creditsim.simulate(other, seed=9)))
    if refusal is None:
        assert second["value"].scenarios_run == 305
        assert_as_a_run_alone(other)
    else:
        assert isinstance(second.get("error"), creditsim.Error), second
        assert any(p.startswith(refusal.replace("\\", "")) for p in second["error"].problems), second["error"]
        assert str(second["error"]).count("shares memory") == len(second["error"].problems)
    assert_as_a_run_alone(case)


def test_correl_may_not_write_a_factor_a_run_reads():
    case = fresh_case()
    correlation = np.eye(int(np.sqrt(case["factor"].size)))
    tried = simulate_with_a_pause(case, lambda: on_another_thread(
        lambda: creditsim.correl(correlation, out=case["factor"])))
    assert isinstance(tried.get("error"), creditsim.Error), tried
    assert str(tried["error"]).startswith("out: shares memory with factor of a simulate call in progress")
    assert_as_a_run_alone(case)
