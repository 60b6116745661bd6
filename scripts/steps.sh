# Sourced by the scripts: each step's output goes to a log file under
# out/logs/ and the step prints one line; when it fails, the log's path and
# its last lines follow and the script stops (exit status 1).
script=${0##*/}
logs=$(pwd)/out/logs
mkdir -p "$logs"

step() {  # log-name "what it does" command...
  local log=$logs/$1.log what=$2
  shift 2
  echo "$script: $what"
  if ! "$@" > "$log" 2>&1; then
    echo "$script: failed while $what; its output is in $log, which ends:" >&2
    tail -n 200 "$log" >&2
    exit 1
  fi
}
