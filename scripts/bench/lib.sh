# What the benchmark scripts share; sourced by them once `build_dir` and `work` are set.

backend_pid=""
backend_address=""

# Starts the local backend (build/tools/pellarin-backend) with the given arguments, its output going
# to the file $1, and waits for the first line that names its address: sets `backend_pid` and
# `backend_address` (http://127.0.0.1:<port>). Exits with the log when it does not start.
start_backend() {
  local log="$1"
  shift
  "$build_dir/tools/pellarin-backend" "$@" >"$log" 2>&1 &
  backend_pid=$!
  backend_address=""
  for _ in $(seq 1 600); do
    backend_address="$(head -n 1 "$log" | grep -o 'http://127\.0\.0\.1:[0-9]*' || true)"
    [ -n "$backend_address" ] && break
    sleep 0.1
  done
  [ -n "$backend_address" ] || { echo "the local backend did not start"; cat "$log"; exit 1; }
}

stop_backend() {
  if [ -n "$backend_pid" ]; then
    kill "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
  backend_pid=""
}

# An X server of the run's own through xvfb-run when it is there, else Qt's offscreen platform:
# sets `display` (the command to put in front of the program) and `platform` (its name).
choose_display() {
  if command -v xvfb-run >/dev/null; then
    display=(xvfb-run -a -s "-screen 0 1920x1080x24")
    platform="xcb on Xvfb"
  else
    display=()
    export QT_QPA_PLATFORM=offscreen
    platform="offscreen"
  fi
}
