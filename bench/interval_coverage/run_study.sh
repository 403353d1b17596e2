#!/bin/sh
# The coverage study of the report's 95 % intervals (docs/risk-measures.md):
# one long run of the bundled sample is the population, whose own VaR and ES
# are the truth; interval_coverage then draws RUNS study runs per level and
# tail count from it and prints the coverage table in markdown.
#
#   bench/interval_coverage/run_study.sh [BUILD_DIR] [WORK_DIR] [RUNS]
#
# BUILD_DIR (default build) holds bin/creditsim and the study program;
# WORK_DIR (default interval-study) keeps the population between runs.
# On two shared cores: about 1.5 minutes for the population, 3.5 for 5000 runs.
set -eu
build=${1:-build}
work=${2:-interval-study}
runs=${3:-5000}
population=$work/population
if [ ! -f "$population/scenario_pnl.csv" ]; then
  mkdir -p "$work"
  # --tail 1: the study needs every scenario's P&L, not the contributions.
  "$build/bin/creditsim" run -q --scenarios 6000000 --tail 1 --seed 20240917 --out "$population" > /dev/null
fi
exec "$build/bench/interval_coverage/interval_coverage" --population "$population/scenario_pnl.csv" \
  --runs "$runs" --seed 1
