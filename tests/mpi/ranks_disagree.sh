#!/bin/bash
# A rank that cannot run, or ranks not given the same run, end the whole
# job at once: the refusal names the rank (and what differs), the status is
# the program's 2 for bad input, nothing is written and no rank is left
# behind. Each case gives rank 0 and rank 1 their own command line.
# Usage: ranks_disagree.sh MPIEXEC CREDITSIM_MPI SAMPLE_PORTFOLIO WORK
set -u
mpiexec=$1 tool=$2 sample=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
# The sample with one position's value changed in its last digit.
cp -r "$sample" "$work/changed"
sed -i '2s/^\([^,]*,[^,]*,[^,]*,[^,]*,[0-9.]*\)4,/\15,/' "$work/changed/assets.csv"
cmp -s "$sample/assets.csv" "$work/changed/assets.csv" && { echo "could not change the sample"; exit 1; }

# A rank's command line: its case's arguments, 2000 scenarios unless they
# say otherwise.
command_of() {
  local arguments=$1
  [[ $arguments == *--scenarios* ]] || arguments="$arguments --scenarios 2000"
  echo "run $arguments --quiet --out $work/out"
}
# name | rank 0's arguments | rank 1's | what the message must hold
cases=(
  "missing portfolio|$sample --shards 2|$work/none --shards 2|rank 1: invalid portfolio"
  "shards|$sample --shards 3|$sample --shards 2|rank 0: .*not given the same run.*shards 3 on rank 0, 2 on rank 1"
  "seed|$sample --shards 2 --seed 1|$sample --shards 2 --seed 2|seed 1 on rank 0, 2 on rank 1"
  "scenarios and tail|$sample --shards 2 --tail 50|$sample --shards 2 --scenarios 3000|scenarios 2000 on rank 0, 3000 on rank 1; tail 50 on rank 0, [0-9]+ on rank 1"
  "model|$sample --shards 2|$sample --shards 2 --copula t --dof 5|copula gaussian on rank 0, t on rank 1; dof 0 on rank 0, 5 on rank 1"
  "generator|$sample --shards 2|$sample --shards 2 --generator lcg15|generator philox on rank 0, lcg15 on rank 1"
  "portfolio content|$sample --shards 2|$work/changed --shards 2|portfolio content hash [0-9a-f]+ on rank 0, hash [0-9a-f]+ on rank 1"
)
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name rank0 rank1 expected <<<"$entry"
  rm -rf "$work/out"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  timeout 60 "$mpiexec" --allow-run-as-root --oversubscribe -n 1 "$tool" $(command_of "$rank0") \
    : -n 1 "$tool" $(command_of "$rank1") >"$work/stdout" 2>"$work/stderr"
  status=$?
  problem=""
  if [ $status -eq 124 ]; then
    problem="still running after 60 s"
  elif [ $status -ne 2 ]; then
    problem="exit status $status, not 2"
  elif ! grep -Eq "creditsim-mpi: .*$expected" "$work/stderr"; then
    problem="no message matching '$expected'"
  elif [ -e "$work/out" ]; then
    problem="an output directory was written"
  fi
  if pgrep -f "$work/out" >/dev/null; then problem="$problem; a rank is still running"; fi
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem"
    sed 's/^/    /' "$work/stderr"
    failures=$((failures + 1))
  else
    echo "ok   $name: $(grep -E -m1 "$expected" "$work/stderr")"
  fi
done
exit $((failures > 0))
