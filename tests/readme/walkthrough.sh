#!/usr/bin/env bash
# Runs the walkthrough of README.md and checks that every command prints what
# the README shows under it.
#
# The walkthrough is everything between the lines "<!-- walkthrough -->" and
# "<!-- /walkthrough -->". Inside its ```sh blocks a line that starts with "#"
# is output: "# text" is the line "text" (standard output and standard error
# together), a lone "#" an empty line. Every other non-empty line is a command,
# run in one bash session in an empty directory, so variables carry over.
# Identifiers, fingerprints, instants and safety-number digits differ from run
# to run: both sides have them replaced by placeholders before comparing.
#
# Usage: walkthrough.sh README.md DIRECTORY-OF-brivanholtctl
set -euo pipefail
readme=$1
bindir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One file per command: cmd.N holds the command, want.N its expected lines.
awk -v dir="$work" '
  /^<!-- walkthrough -->$/ { inside = 1; next }
  /^<!-- \/walkthrough -->$/ { inside = 0; next }
  !inside { next }
  /^```sh$/ { block = 1; next }
  /^```$/ { block = 0; next }
  !block || /^$/ { next }
  /^#( |$)/ { if (n == 0) { print "output before any command: " $0 > "/dev/stderr"; exit 1 }
              sub(/^# ?/, ""); print > (dir "/want." n); next }
  { n++; print > (dir "/cmd." n); printf "" > (dir "/want." n) }
  END { print n > (dir "/count") }
' "$readme"
count=$(cat "$work/count")
if [ "$count" -lt 1 ]; then
  echo "README.md holds no walkthrough" >&2
  exit 1
fi

# The session: each command's output goes to got.N.
mkdir "$work/session"
{
  for i in $(seq 1 "$count"); do
    printf '{ %s\n} >%q 2>&1\n' "$(cat "$work/cmd.$i")" "$work/got.$i"
  done
} >"$work/session.sh"
(cd "$work/session" && env -i HOME="$work" PATH="$bindir:/usr/bin:/bin" bash "$work/session.sh") || true

normalise() {
  sed -E \
    -e 's/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/<uuid>/g' \
    -e 's/[0-9a-f]{128}/<signature>/g' \
    -e 's/[0-9a-f]{64}/<hex64>/g' \
    -e 's/[0-9a-f]{16}/<hex16>/g' \
    -e 's/[0-9a-f]{8}…/<id>…/g' \
    -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?Z/<instant>/g' \
    -e 's/[0-9]{60}/<digits>/g' \
    -e 's/[0-9]{5}( [0-9]{5}){11}/<groups>/g' \
    "$1"
}

failed=0
for i in $(seq 1 "$count"); do
  if ! diff -u <(normalise "$work/want.$i") <(normalise "$work/got.$i") >"$work/diff"; then
    echo "README walkthrough, command $i: $(cat "$work/cmd.$i")" >&2
    sed '1,2d' "$work/diff" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "README walkthrough: $count commands print what the README shows"
exit "$failed"
