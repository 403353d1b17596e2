#!/usr/bin/env python3
"""A run that reaches the generator's period stops before repeating itself.

One issuer that always defaults with 32 764 credit positions draws exactly
2^15 values a scenario, so 2^31 / 2^15 = 65 536 scenarios fit and the
65 537th could wrap. `simulate` must run exactly 65 536, mark the output and
exit with status 3; a run whose scenarios alone pass the period is refused
up front, with nothing written.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

POSITIONS = 32764
FITS = 2**31 // (1 + 3 + POSITIONS)


def doomed_case(scenarios):
    return {
        "factor": [1.0], "issuerRating": [3], "migrationThreshold": [1.0] * 49,  # every percentile defaults
        "assetIssuer": [0] * POSITIONS, "assetFace": [100.0] * POSITIONS, "assetValue": [90.0] * POSITIONS,
        "assetKind": [1] * POSITIONS, "assetSpread": [100.0] * POSITIONS, "assetDuration": [3.0] * POSITIONS,
        "spreadTable": [10.0 * i for i in range(33)], "scenarioPnl": [-7.0] * (scenarios + 1),
        "scenarioCount": scenarios, "tailSize": 0, "spreadVolatility": 0.2, "market1Volatility": 0.1,
        "market2Volatility": 0.1, "recoveryMeanA": 0.4, "recoveryMeanB": 0.5, "seed": 9,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--sample", required=True)
    args = parser.parse_args()
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        case = os.path.join(work, "case.json")
        out = os.path.join(work, "out.json")
        with open(case, "w") as f:
            json.dump(doomed_case(FITS + 1), f)
        run = subprocess.run([args.tool, "simulate", "-q", case, "-o", out], capture_output=True, text=True)
        check(run.returncode == 3, f"simulate exit status {run.returncode}, wanted 3: {run.stderr}")
        check(f"stopped after {FITS} of {FITS + 1} scenarios" in run.stderr, "stderr: " + run.stderr)
        result = json.load(open(out))
        check(result.get("stopped") == "generator period", "no stopped marker")
        pnl = result["scenarioPnl"]
        check(all(v != -7.0 for v in pnl[:FITS]), "a completed scenario was not written")
        check(pnl[FITS:] == [-7.0, -7.0], "scenarios past the stop were written")

        # D * (N + 3) alone passes the 15-bit generator's period: refused
        # before anything runs (philox, the default of run, has no period).
        book_out = os.path.join(work, "book-out")
        run = subprocess.run([args.tool, "run", args.sample, "-q", "--generator", "lcg15", "--scenarios", "8000000",
                              "--out", book_out], capture_output=True, text=True)
        check(run.returncode == 2, f"run exit status {run.returncode}, wanted 2")
        check("run at most 7087404 scenarios" in run.stderr, "run stderr: " + run.stderr)
        check(not os.path.exists(book_out), "run wrote output")

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
