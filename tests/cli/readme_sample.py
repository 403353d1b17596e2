#!/usr/bin/env python3
"""The README's sample output is what `creditsim run` prints on the sample.

Every line of the README's example block must appear in the program's
output, except the lines that depend on the machine or the paths: the run
time, the portfolio's and the output's location, and the "..." elisions.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def readme_block(readme):
    text = open(readme, encoding="utf-8").read()
    match = re.search(r"```\n(Portfolio: .*?)```", text, re.S)
    if not match:
        sys.exit("README.md: no sample output block starting with 'Portfolio:'")
    return match.group(1).splitlines()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--readme", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        run = subprocess.run([args.tool, "run", "-q", "--out", os.path.join(work, "out")],
                             capture_output=True, text=True, cwd=work)
    if run.returncode != 0:
        sys.exit(f"creditsim run: exit status {run.returncode}: {run.stderr}")
    printed = run.stdout.splitlines()
    timing = re.compile(r" in [0-9.]+ s,")
    missing = []
    for line in readme_block(args.readme):
        if line.strip() in ("", "...") or line.startswith(("Portfolio:", "Results written", "Report:")):
            continue
        if timing.search(line):
            wanted = timing.sub(" in TIME s,", line)
            if not any(timing.sub(" in TIME s,", p) == wanted for p in printed):
                missing.append(line)
        elif line not in printed:
            missing.append(line)
    for line in missing:
        print("README line not printed:", repr(line))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
