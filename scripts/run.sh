#!/usr/bin/env bash
# Installs what is missing, builds the application, and starts VESK.
#
# With no VESK_SERVICE_URL in the environment, VESK talks to the project's stand-in composition
# service (tests/standin/standin.py), started here on a free port of this machine with one account
# ready, and ended when VESK ends. The account and the sessions the stand-in issued are kept in the
# user's data folder (standin-account.json), so that the next run opens signed in. With
# VESK_SERVICE_URL set, VESK is handed it and no stand-in starts. The build takes the settings of
# scripts/build.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VESK_BUILD_DIR:-$root/build}"
app="$build/Vesk_artefacts/${VESK_BUILD_TYPE:-RelWithDebInfo}/Standalone/VESK"

"$root/scripts/install-deps.sh"
# The application brings the JACK probe it starts with.
"$root/scripts/build.sh" Vesk_Standalone

if [ -n "${VESK_SERVICE_URL:-}" ]; then
  exec "$app" "$@"
fi

# The stand-in's made-up account lives in the user's own data folder, never in the project: the
# stand-in draws its password the first time and prints it ("ACCOUNT <email> <password>").
data_home="${XDG_DATA_HOME:-}"
# XDG_DATA_HOME counts only as an absolute path; a relative one is ignored, as desktop tools do.
[[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
account_file="$data_home/VESK/standin-account.json"
# A stand-in that has not answered by then is not going to.
standin_wait_s=60

scratch="$(mktemp -d "${TMPDIR:-/tmp}/vesk-standin.XXXXXX")"
standin=""
vesk=""
end_standin() {
  if [ -n "$standin" ]; then
    kill "$standin" 2>/dev/null || true
    wait "$standin" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
# Ctrl-C, a closed terminal or a kill of this script ends VESK as closing its window does; the
# stand-in goes once VESK has gone.
on_signal() {
  if [ -n "$vesk" ]; then
    kill -TERM "$vesk" 2>/dev/null || true
  else
    exit 130
  fi
}
trap end_standin EXIT
trap on_signal INT TERM HUP

# Whether the stand-in on port $1 answers a request.
standin_answers() {
  (
    exec 3<>"/dev/tcp/127.0.0.1/$1"
    printf 'GET /__standin/stats HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
    IFS= read -r -t 10 status <&3
    [[ "$status" == "HTTP/1."?" 200 "* ]]
  ) 2>/dev/null
}

# Port 0: the system hands the stand-in a port nothing else holds, and it prints "PORT <n>" once
# it listens there.
/usr/bin/python3 "$root/tests/standin/standin.py" --port 0 --account-file "$account_file" \
  >"$scratch/standin.log" 2>&1 </dev/null &
standin=$!
port=""
deadline=$((SECONDS + standin_wait_s))
until [ -n "$port" ] && standin_answers "$port"; do
  if ! kill -0 "$standin" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
    echo "The stand-in service did not start:" >&2
    cat "$scratch/standin.log" >&2
    exit 1
  fi
  [ -n "$port" ] || port="$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$scratch/standin.log")"
  sleep 0.1
done
# The stand-in prints its account before it serves its first request.
if ! read -r _ email password < <(grep -m1 '^ACCOUNT ' "$scratch/standin.log"); then
  echo "The stand-in service printed no account:" >&2
  cat "$scratch/standin.log" >&2
  exit 1
fi

cat <<EOF

VESK is talking to a stand-in composition service on this machine (http://127.0.0.1:$port),
which runs until VESK ends. Sign in with its made-up account (kept, with your session, in
$account_file):

    e-mail:    $email
    password:  $password

To use a real service instead, see "A real composition service" in README.md.

EOF

VESK_SERVICE_URL="http://127.0.0.1:$port" "$app" "$@" &
vesk=$!
status=0
# A signal this script traps ends the wait early; VESK is then on its way out, and waited for.
while true; do
  wait "$vesk" && status=0 || status=$?
  kill -0 "$vesk" 2>/dev/null || break
done
exit "$status"
