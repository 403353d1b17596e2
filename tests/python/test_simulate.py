"""creditsim.simulate on numpy arrays: bit-exact results written into the caller's memory, refusals that
write nothing, and runs stopped by a callback, an exception or Ctrl-C."""

import os
import re
import signal
import threading
import time

import numpy as np
import pytest

import creditsim
from case_files import ARRAYS, CONFORMANCE_DIR, conformance_cases, load_case, load_expected, same_bits

OUTPUTS = ["issuerPercentile", "issuerShock", "issuerNewRating", "assetNewSpread", "assetPnl", "tailPnl",
           "tailAssetPnl", "tailRating", "tailMultiplier", "scenarioPnl", "assetRestPnl", "tailRestPnl"]


def two_dimensional_views(case):
    """The case with each array that has a 2-D reading replaced by that Fortran-order view of its memory."""
    n = int(np.sqrt(case["factor"].size))
    m = case["assetFace"].size
    shapes = {"factor": (n, -1), "migrationThreshold": (7, -1), "spreadTable": (33, -1),
              "tailAssetPnl": (m, -1), "tailRating": (n, -1), "tailRestPnl": (m, -1)}
    views = dict(case)
    for name, (first, _) in shapes.items():
        array = case[name]
        if first > 0 and array.size > 0 and array.size % first == 0:
            views[name] = array.reshape((first, array.size // first), order="F")
            assert np.shares_memory(views[name], array)
    return views


VARIANTS = {
    "fast, flat": ({}, False),
    "reference, 2-D": ({"engine": "reference"}, True),
    "one shard, 2-D": ({"shards": 1, "threads": 2}, True),
}


@pytest.mark.parametrize("variant", VARIANTS)
@pytest.mark.parametrize("path", conformance_cases(), ids=lambda p: p.stem)
def test_conformance_case_bit_exact_in_the_callers_arrays(path, variant):
    options, as_2d = VARIANTS[variant]
    case, test_keys = load_case(path)
    expected, progress_calls = load_expected(CONFORMANCE_DIR / "expected" / path.name)
    reports = []

    def progress(done, total):
        reports.append(f"Report {done} {total}")
        return len(reports) - 1 == test_keys.get("cancelAtCheck")

    passed = two_dimensional_views(case) if as_2d else case
    for _ in range(test_keys.get("repeat", 1)):
        outcome = creditsim.simulate(passed, progress=progress, **options)
    # `case` holds the 1-D arrays whose memory the call was given.
    mismatched = [name for name in ARRAYS if not same_bits(case[name], expected[name])]
    assert mismatched == []
    assert outcome.seed == case["seed"]
    if "cancelAtCheck" not in test_keys:
        assert (outcome.scenarios_run, outcome.cancelled) == (case["scenarioCount"], False)
    if "shards" not in options:  # a sharded run reports on its own clock
        assert reports == [call for call in progress_calls if call.startswith("Report")]


SENTINEL = 12345.5


def small_case(scenarios=None):
    """Case 1 (2 issuers, 12 assets, 4 tail slots, 305 scenarios) with the outputs set to a sentinel."""
    case, _ = load_case(CONFORMANCE_DIR / "cases" / "case-0001.json")
    if scenarios is not None:
        case["scenarioCount"] = scenarios
        case["scenarioPnl"] = np.zeros(scenarios)
    for name in OUTPUTS:
        case[name][...] = 7 if case[name].dtype == np.int16 else SENTINEL
    return case


def snapshot(case):
    return {name: np.array(value, copy=True) for name, value in case.items() if isinstance(value, np.ndarray)}


def _set(name, value):
    def change(case):
        case[name] = value(case[name]) if callable(value) else value
    return change


def _read_only(array):
    array.flags.writeable = False
    return array


def _without(name):
    return lambda case: case.pop(name)


REFUSALS = [
    ("float32", _set("assetFace", lambda a: a.astype(np.float32)), "assetFace: expected a numpy array of float64"),
    ("int32 ratings", _set("issuerRating", lambda a: a.astype(np.int32)), "issuerRating: expected a numpy array of int16"),
    ("byte-swapped", _set("assetValue", lambda a: a.astype(">f8")), "assetValue: expected a numpy array of float64"),
    ("a list", _set("assetSpread", lambda a: a.tolist()), "assetSpread: expected a numpy array"),
    ("strided", _set("assetPnl", lambda a: np.zeros(2 * a.size)[::2]), "assetPnl: not contiguous"),
    ("2-D in C order", _set("tailAssetPnl", lambda a: a.reshape(12, 4).copy()), "tailAssetPnl: a 2-D array must be contiguous in Fortran order"),
    ("2-D transposed", _set("spreadTable", lambda a: a.reshape((2, 33), order="F")), r"spreadTable: a 2-D array is read as 33 x R"),
    ("short", _set("scenarioPnl", lambda a: a[:300]), "scenarioPnl: holds 300 elements, needs 305"),
    ("short factor", _set("factor", lambda a: a[:2].reshape(2, 1)), "factor: holds 2 elements, needs 4"),
    ("read-only output", _set("assetPnl", _read_only), "assetPnl: read-only"),
    ("read-only tail", _set("tailPnl", _read_only), "tailPnl: read-only"),
    ("output aliasing an input", lambda c: c.update(assetPnl=c["assetValue"]), "assetPnl: shares memory with assetValue"),
    ("two outputs in one", lambda c: c.update(issuerShock=c["issuerPercentile"]), "issuerPercentile: shares memory with issuerShock"),
    ("bad rating", lambda c: c["issuerRating"].__setitem__(0, 9), r"issuerRating\[0\]: value 9 is outside 0..7"),
    ("missing key", _without("assetKind"), "case: missing assetKind"),
    ("unknown key", _set("scenarioCnt", 3), 'case: unknown key "scenarioCnt"'),
    ("a key without a UTF-8 form", _set("tail\udcffSize", 3), r"case: key 'tail\\udcffSize' holds a lone surrogate"),
    ("correlation key", _set("correlation", np.eye(2)), "correlation: a case takes the factor"),
    ("tail size", _set("tailSize", 40000), r"tailSize: 40000 is outside -32768..32767"),
    ("fractional count", _set("scenarioCount", 305.0), "scenarioCount: expected an integer, got float"),
    ("negative count", _set("scenarioCount", -1), "scenarioCount: -1 is negative"),
    ("text volatility", _set("spreadVolatility", "0.2"), "spreadVolatility: expected a number, got str"),
]


@pytest.mark.parametrize("name, change, message", REFUSALS, ids=[row[0] for row in REFUSALS])
def test_refusal_names_the_array_and_writes_nothing(name, change, message):
    case = small_case()
    change(case)
    before = snapshot(case)
    with pytest.raises(creditsim.Error, match=message) as refused:
        creditsim.simulate(case, seed=1)
    assert re.search(message, refused.value.problems[0])
    written = [key for key, content in before.items() if not same_bits(case[key], content)]
    assert written == []


OPTION_REFUSALS = [
    ({"engine": "slow"}, 'engine: expected "fast" or "reference"'),
    ({"engine": "fa\ud800st"}, r"engine: 'fa\\ud800st' holds a lone surrogate \('\\ud800'\) at character 2"),
    ({"shards": 0}, "shards: 0 is outside 1..4096"),
    ({"threads": 2}, "threads: only a sharded run"),
    ({"seed": -1}, "seed: -1 is outside"),
    ({"seed": 2**32}, "seed: 4294967296 is outside"),
]


@pytest.mark.parametrize("options, message", OPTION_REFUSALS, ids=[row[1].split(":")[0] for row in OPTION_REFUSALS])
def test_bad_option_is_refused_before_the_run(options, message):
    case = small_case()
    with pytest.raises(creditsim.Error, match=message):
        creditsim.simulate(case, **options)
    assert np.all(case["scenarioPnl"] == SENTINEL)


def test_seed_from_the_argument_then_the_case_then_the_clock():
    case = small_case()
    assert creditsim.simulate(case, seed=5).seed == 5
    assert creditsim.simulate(case).seed == case["seed"]
    del case["seed"]
    clock = int(time.time()) & 0xFFFFFFFF
    assert abs(creditsim.simulate(case).seed - clock) <= 2


def test_outcome_repr():
    outcome = creditsim.simulate(small_case(), seed=3)
    assert repr(outcome) == "Outcome(seed=3, scenarios_run=305, cancelled=False)"
    assert outcome.period_reached is False


def same_as_a_shorter_run(case, scenarios, seed):
    """The arrays of `case` hold what a run of `scenarios` from fresh arrays leaves; scenarioPnl beyond is untouched."""
    shorter = small_case(scenarios)
    creditsim.simulate(shorter, seed=seed)
    for name in OUTPUTS:
        if name == "scenarioPnl":
            assert same_bits(case[name][:scenarios], shorter[name]), name
            assert np.all(case[name][scenarios:] == SENTINEL)
        else:
            assert same_bits(case[name], shorter[name]), name


@pytest.mark.parametrize("stop", ["return True", "raise"])
def test_progress_callable_stops_the_run_at_a_check(stop):
    case = small_case()
    seen = []

    def progress(done, total):
        seen.append((done, total))
        if done == 200:
            if stop == "raise":
                raise LookupError("stop here")
            return True
        return None

    if stop == "raise":
        with pytest.raises(LookupError, match="stop here") as raised:
            creditsim.simulate(case, seed=11, progress=progress)
        outcome = raised.value.outcome
    else:
        outcome = creditsim.simulate(case, seed=11, progress=progress)
    assert seen == [(0, 305), (100, 305), (200, 305)]
    assert (outcome.scenarios_run, outcome.cancelled) == (200, True)
    same_as_a_shorter_run(case, 200, seed=11)


def test_progress_bar_with_and_without_tqdm(monkeypatch, capsys):
    case = small_case()
    assert creditsim.simulate(case, seed=2, progress=True).scenarios_run == 305
    monkeypatch.setitem(__import__("sys").modules, "tqdm.auto", None)  # as if tqdm were not installed
    assert creditsim.simulate(case, seed=2, progress=True).scenarios_run == 305
    with pytest.raises(TypeError, match="progress: expected None, True, False or a callable"):
        creditsim.simulate(case, progress="yes")


def test_ctrl_c_cancels_the_run_and_raises_keyboard_interrupt_once_it_stopped():
    scenarios = 5_000_000  # about half a second here
    case = small_case(scenarios)
    case["scenarioPnl"][:] = SENTINEL
    timers = []

    def press_ctrl_c_soon(done, total):
        if done == 100_000:  # the run is under way: Ctrl-C comes while it works
            timers.append(threading.Timer(0.02, os.kill, (os.getpid(), signal.SIGINT)))
            timers[0].start()

    try:
        with pytest.raises(KeyboardInterrupt) as interrupted:
            creditsim.simulate(case, seed=4, progress=press_ctrl_c_soon)
    finally:
        for timer in timers:
            timer.join()
    outcome = interrupted.value.outcome
    assert outcome.cancelled and 100_000 < outcome.scenarios_run < scenarios and outcome.scenarios_run % 100 == 0
    same_as_a_shorter_run(case, outcome.scenarios_run, seed=4)
