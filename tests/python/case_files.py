"""Host-emulation case files (tests/data/conformance) as creditsim.simulate's numpy arrays.

The case format's rules: doubles may be the strings "NaN", "Infinity" and
"-Infinity"; an array the case leaves out is zero-filled to the least length
the call needs; ``correlation`` stands in for ``factor`` (factored first).
"""

import json
import math
import os
import pathlib

import numpy as np

import creditsim

SOURCE_DIR = pathlib.Path(os.environ.get("CREDITSIM_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
CONFORMANCE_DIR = SOURCE_DIR / "tests" / "data" / "conformance"

ARRAYS = [
    "factor", "issuerPercentile", "issuerShock", "issuerRating", "migrationThreshold", "issuerNewRating",
    "assetIssuer", "assetFace", "assetValue", "spreadTable", "assetTenorLow", "assetTenorHigh",
    "assetTenorWeight", "assetDuration", "assetKind", "assetSpread", "assetNewSpread", "assetPnl", "tailPnl",
    "tailAssetPnl", "tailRating", "tailMultiplier", "scenarioPnl", "assetRestPnl", "tailRestPnl",
]
INT16_ARRAYS = {"issuerRating", "issuerNewRating", "assetIssuer", "assetTenorLow", "assetTenorHigh", "assetKind",
                "tailRating"}
SCALARS = ["scenarioCount", "tailSize", "spreadVolatility", "market1Volatility", "market2Volatility",
           "recoveryMeanA", "recoveryMeanB"]
_NON_FINITE = {"NaN": math.nan, "Infinity": math.inf, "-Infinity": -math.inf}


def as_array(name, values):
    if name in INT16_ARRAYS:
        return np.array(values, dtype=np.int16)
    return np.array([_NON_FINITE[v] if isinstance(v, str) else v for v in values], dtype=np.float64)


def _least_length(name, arrays, n, m, k, d):
    if name == "factor":
        return n * n
    if name == "migrationThreshold":
        return 49
    if name == "spreadTable":
        credit = [a for a in range(m) if arrays["assetKind"][a] not in (33, 34)]
        rows = [int(arrays[t][a]) for a in credit for t in ("assetTenorLow", "assetTenorHigh")]
        return 33 * (1 + max(rows, default=0))
    if name in ("tailPnl", "tailMultiplier"):
        return k
    if name in ("tailAssetPnl", "tailRestPnl"):
        return k * m
    if name == "tailRating":
        return k * n
    if name == "scenarioPnl":
        return d
    return n if ARRAYS.index(name) <= 5 else m


def load_case(path):
    """The case's arguments of simulate, and its test-only keys (cancelAtCheck, repeat)."""
    document = json.loads(pathlib.Path(path).read_text())
    test_keys = {key: document.pop(key) for key in ("cancelAtCheck", "repeat") if key in document}
    correlation = document.pop("correlation", None)
    case = {key: document[key] for key in SCALARS}
    if "seed" in document:
        case["seed"] = document["seed"]
    n = math.isqrt(len(correlation if correlation is not None else document["factor"]))
    m = len(document["assetFace"])
    k = max(((case["tailSize"] + 32768) & 0xFFFF) - 32768, 0)  # the low 16 bits, signed
    arrays = {name: as_array(name, document[name]) for name in ARRAYS if name in document}
    for name in ARRAYS:
        if name not in arrays:
            length = _least_length(name, arrays, n, m, k, case["scenarioCount"])
            arrays[name] = np.zeros(length, dtype=np.int16 if name in INT16_ARRAYS else np.float64)
    if correlation is not None:
        creditsim.correl(as_array("correlation", correlation), out=arrays["factor"], allow_invalid=True)
    case.update(arrays)
    return case, test_keys


def load_expected(path):
    document = json.loads(pathlib.Path(path).read_text())
    return {name: as_array(name, document[name]) for name in ARRAYS}, document["progressCalls"]


def conformance_cases():
    return sorted((CONFORMANCE_DIR / "cases").glob("*.json"))


def same_bits(actual, expected):
    """Equal bit for bit; NaN matches NaN whatever its payload (the files cannot tell them apart)."""
    actual = np.ravel(actual, order="K")
    expected = np.ravel(expected, order="K")
    if actual.shape != expected.shape:
        return False
    if actual.dtype == np.float64:
        both_nan = np.isnan(actual) & np.isnan(expected)
        return bool(np.all(both_nan | (actual.view(np.uint64) == expected.view(np.uint64))))
    return bool(np.array_equal(actual, expected))
