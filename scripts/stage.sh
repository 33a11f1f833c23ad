# Sourced by the build and test scripts: `stage NAME COMMAND...` runs one
# stage and says when it starts and when it ends, with its time, so that a
# long step is never silent and the log shows what each one costs.
stage() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name: started at $(date +%H:%M:%S)"
  local status=0
  "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    echo "== $name: done in $((SECONDS - start)) s"
  else
    echo "== $name: FAILED (exit code $status) after $((SECONDS - start)) s"
  fi
  return "$status"
}
