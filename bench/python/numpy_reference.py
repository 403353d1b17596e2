"""The simulation model written the way a quant would write it in numpy, without creditsim.

It takes the same case (the arrays and scalars of ``creditsim.simulate``) and
applies the same rules: correlated issuer shocks through the triangular
factor, migration by the first threshold below the issuer's percentile,
systematic spread and market moves, repricing from the spread table with the
loss floor, random recovery on default, the K worst scenarios with their
asset P&L, ratings and multiplier, and each asset's K lowest
rest-of-portfolio values. It is vectorised over a batch of scenarios at a
time and draws from numpy's generator, so its results agree with creditsim's
in distribution, not bit for bit: sums are numpy's, percentiles are compared
as normal quantiles, and the recovery draw is continuous.

    python3 numpy_reference.py CASE.json [--scenarios D] [--batch B]

prints the seconds it took and the mean, 1 % quantile and minimum of the
scenario P&L.
"""

import argparse
import json
import pathlib
import time
from statistics import NormalDist

import numpy as np

INT16_ARRAYS = {"issuerRating", "issuerNewRating", "assetIssuer", "assetTenorLow", "assetTenorHigh", "assetKind",
                "tailRating"}
_NON_FINITE = {"NaN": np.nan, "Infinity": np.inf, "-Infinity": -np.inf}


def load_case(path):
    """A case file with every array given (as ``creditsim bench --write-case`` writes it) as numpy arrays."""
    document = json.loads(pathlib.Path(path).read_text())
    case = {}
    for key, value in document.items():
        if not isinstance(value, list):
            case[key] = value
        elif key in INT16_ARRAYS:
            case[key] = np.array(value, dtype=np.int16)
        else:
            case[key] = np.array([_NON_FINITE[v] if isinstance(v, str) else v for v in value], dtype=np.float64)
    return case


def _quantile(p):
    """The standard normal quantile, with the limits the comparisons need at 0, 1 and NaN."""
    if np.isnan(p):
        return np.inf  # a NaN threshold never lies below a percentile
    if p <= 0:
        return -np.inf
    if p >= 1:
        return np.inf
    return NormalDist().inv_cdf(p)


def _spread_class(kind):
    """Column offset into spreadTable and whether recovery uses recoveryMeanB."""
    offset = np.where(kind >= 24, 24, np.where(kind >= 16, 16, np.where(kind >= 8, 8, 0)))
    return offset, kind > 21


class _Tails:
    """The K worst scenarios and each asset's K lowest rest-of-portfolio values, merged batch by batch."""

    def __init__(self, case, n, m, k):
        self.k = k
        self.pnl = case["tailPnl"][:k].copy()
        self.asset_pnl = case["tailAssetPnl"][: k * m].reshape(k, m).copy()
        self.rating = case["tailRating"][: k * n].reshape(k, n).copy()
        self.multiplier = case["tailMultiplier"][:k].copy()
        self.rest = case["tailRestPnl"][: k * m].reshape(k, m).copy()

    def merge(self, scenario_pnl, asset_pnl, rating, multiplier):
        if self.k < 1:
            return
        # New scenarios first, so that among equal values the newest ranks lowest.
        pnl = np.concatenate([scenario_pnl[::-1], self.pnl])
        order = np.argsort(pnl, kind="stable")[: self.k]
        fresh = len(scenario_pnl)

        def pick(new, old):
            both = np.concatenate([new[::-1], old])
            return both[order]

        self.pnl = pnl[order]
        self.asset_pnl = pick(asset_pnl, self.asset_pnl)
        self.rating = pick(rating, self.rating)
        self.multiplier = pick(multiplier, self.multiplier)
        losses = scenario_pnl < 0
        if fresh and losses.any():
            rest = scenario_pnl[losses, None] - asset_pnl[losses]
            merged = np.concatenate([rest, self.rest])
            self.rest = np.sort(np.partition(merged, self.k - 1, axis=0)[: self.k], axis=0)


def simulate_numpy(case, seed=0, scenarios=None, batch=256):
    """Runs the case's model in numpy; returns the scenario P&L and the tail store as arrays."""
    rng = np.random.default_rng(seed)
    factor = np.ravel(case["factor"], order="F")
    n = int(np.sqrt(factor.size)) if np.ndim(case["factor"]) == 1 else np.shape(case["factor"])[0]
    upper = np.triu(factor[: n * n].reshape(n, n))  # row i holds issuer i's factor entries j >= i
    rating = case["issuerRating"][:n].astype(np.int64)
    active = rating > 0
    # T(r, k) at (k-1)*7 + (r-1), as normal quantiles: percentile > T  <=>  shock > quantile(T).
    thresholds = np.ravel(case["migrationThreshold"], order="F")[:49].reshape(7, 7).T
    cut = np.vectorize(_quantile)(thresholds)[np.maximum(rating, 1) - 1]  # n x 7, per issuer
    issuer_bound = NormalDist().inv_cdf(0.99999)
    systematic_bound = NormalDist().inv_cdf(0.999999)

    kind = case["assetKind"].astype(np.int64)
    m = case["assetFace"].size
    value = case["assetValue"][:m]
    market1, market2 = kind == 33, kind == 34
    credit = ~(market1 | market2)
    issuer = case["assetIssuer"][:m].astype(np.int64)[credit]
    live = active[issuer]
    offset, use_b = _spread_class(kind[credit])
    mean = np.where(use_b, case["recoveryMeanB"], case["recoveryMeanA"])
    table = np.ravel(case["spreadTable"], order="F")
    low = case["assetTenorLow"][:m].astype(np.int64)[credit] * 33 + offset
    high = case["assetTenorHigh"][:m].astype(np.int64)[credit] * 33 + offset
    weight, duration = case["assetTenorWeight"][:m][credit], case["assetDuration"][:m][credit]
    spread, face, credit_value = case["assetSpread"][:m][credit], case["assetFace"][:m][credit], value[credit]

    total = case["scenarioCount"] if scenarios is None else scenarios
    k = max(int(case["tailSize"]), 0)
    tails = _Tails(case, n, m, k)
    scenario_pnl = np.empty(total)
    asset_rest = case["assetRestPnl"][:m].copy()
    for start in range(0, total, batch):
        b = min(batch, total - start)
        shocks = np.clip(rng.standard_normal((b, n)), -issuer_bound, issuer_bound)
        correlated = shocks @ upper.T
        new_rating = np.full((b, n), 8, dtype=np.int16)
        for grade in range(7, 0, -1):  # the best grade whose threshold lies below wins
            new_rating[correlated > cut[:, grade - 1]] = grade
        new_rating[:, ~active] = 0

        systematic = np.clip(rng.standard_normal((b, 3)), -systematic_bound, systematic_bound)
        a = systematic[:, 0] * case["spreadVolatility"]
        multiplier = np.where(a >= 0, 1 + a, 1 / (1 - a))
        move1 = systematic[:, 1] * case["market1Volatility"]
        move2 = systematic[:, 2] * case["market2Volatility"]

        grade = new_rating[:, issuer].astype(np.int64)
        defaulted = (grade == 8) & live
        column = np.clip(grade, 1, 7)
        spread_low, spread_high = table[low + column], table[high + column]
        new_spread = (spread_low + (spread_high - spread_low) * weight) * multiplier[:, None]
        repriced = np.maximum((new_spread - spread) / -100 * duration / 100 * credit_value, -credit_value)
        rows, assets = np.nonzero(defaulted)
        recovery = rng.random(rows.size) * (2 * mean[assets])
        repriced[rows, assets] = np.minimum(recovery * face[assets] - credit_value[assets], 0)
        repriced[:, ~live] = 0

        asset_pnl = np.empty((b, m))
        asset_pnl[:, credit] = repriced
        asset_pnl[:, market1] = value[market1] * move1[:, None]
        asset_pnl[:, market2] = value[market2] * move2[:, None]
        pnl = asset_pnl.sum(axis=1)
        scenario_pnl[start : start + b] = pnl
        losses = np.nonzero(pnl < 0)[0]
        if losses.size:
            asset_rest = pnl[losses[-1]] - asset_pnl[losses[-1]]
        tails.merge(pnl, asset_pnl, new_rating, multiplier)
    return {"scenarioPnl": scenario_pnl, "tailPnl": tails.pnl, "tailAssetPnl": tails.asset_pnl,
            "tailRating": tails.rating, "tailMultiplier": tails.multiplier, "tailRestPnl": tails.rest,
            "assetRestPnl": asset_rest}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("case", help="case file with every array, e.g. from creditsim bench --write-case")
    parser.add_argument("--scenarios", type=int, help="scenario count (default: the case's)")
    parser.add_argument("--batch", type=int, default=256, help="scenarios per vectorised step")
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    case = load_case(options.case)
    start = time.perf_counter()
    result = simulate_numpy(case, options.seed, options.scenarios, options.batch)
    seconds = time.perf_counter() - start
    pnl = result["scenarioPnl"]
    print(json.dumps({"scenarios": pnl.size, "seconds": seconds, "scenarios_per_second": pnl.size / seconds,
                      "mean": float(pnl.mean()), "quantile_1pct": float(np.quantile(pnl, 0.01)),
                      "min": float(pnl.min())}))


if __name__ == "__main__":
    main()
