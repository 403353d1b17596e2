#!/bin/bash
# A stop signal to any one rank stops every rank at its next progress
# check: rank 0 writes the first scenarios of every shard, marked as
# cancelled, and the job ends with the status a single process stopped by
# that signal gives (128 + its number), soon after the signal rather than
# when the other ranks would have finished their shards. SIGUSR1 to mpirun,
# which passes it on to every rank, stops the run as SIGTERM does.
# Usage: stop_signals.sh MPIEXEC CREDITSIM_MPI SAMPLE_PORTFOLIO WORK
set -u
mpiexec=$1 tool=$2 sample=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
# Each rank writes its process id, then becomes the program.
cat >"$work/rank.sh" <<'SCRIPT'
#!/bin/sh
echo $$ >"$PID_DIR/rank$OMPI_COMM_WORLD_RANK"
exec "$@"
SCRIPT
chmod +x "$work/rank.sh"

# CPU seconds a process has used (user + system).
cpu_seconds() { awk '{ print int(($14 + $15) / 100) }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# process to signal (a rank or mpirun) | signal | the job's exit status
cases=("rank0 TERM 143" "rank1 HUP 129" "mpirun USR1 143")
failures=0
for entry in "${cases[@]}"; do
  read -r who signal expected <<<"$entry"
  name="$signal to $who"
  out="$work/out-$who"
  export PID_DIR="$work/pids-$who"
  mkdir -p "$PID_DIR"
  # Far more scenarios than the test waits for: 2.5 million per rank.
  "$mpiexec" --allow-run-as-root --oversubscribe -n 2 "$work/rank.sh" "$tool" run "$sample" --shards 2 --threads 1 \
    --scenarios 5000000 --tail 20 --seed 3 --quiet --out "$out" >"$work/stdout" 2>"$work/stderr" &
  job=$!
  # Signal once both ranks have simulated for a while (loading the sample
  # takes a fraction of a CPU second), however loaded the machine is.
  started=$SECONDS
  while [ $((SECONDS - started)) -lt 120 ]; do
    pid0=$(cat "$PID_DIR/rank0" 2>/dev/null) pid1=$(cat "$PID_DIR/rank1" 2>/dev/null)
    if [ -n "$pid0" ] && [ -n "$pid1" ] && [ "$(cpu_seconds "$pid0")" -ge 2 ] && [ "$(cpu_seconds "$pid1")" -ge 2 ]; then
      break
    fi
    sleep 0.2
  done
  if [ "$who" = mpirun ]; then target=$job; else target=$(cat "$PID_DIR/$who"); fi
  kill "-$signal" "$target"
  signalled=$SECONDS
  while kill -0 $job 2>/dev/null && [ $((SECONDS - signalled)) -lt 60 ]; do sleep 0.2; done
  problem=""
  if kill -0 $job 2>/dev/null; then
    problem="still running 60 s after the signal"
    kill -TERM $job
  fi
  wait $job
  status=$?
  if [ -z "$problem" ] && [ $status -ne "$expected" ]; then problem="exit status $status, not $expected"; fi
  if [ -z "$problem" ] && ! grep -Eq '"cancelled": *true' "$out/summary.json" 2>/dev/null; then
    problem="no summary.json marked as cancelled"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem"
    sed 's/^/    /' "$work/stderr"
    failures=$((failures + 1))
  else
    echo "ok   $name: exit $status $((SECONDS - signalled)) s after the signal, $(grep -m1 CANCELLED "$work/stdout")"
  fi
done
exit $((failures > 0))
