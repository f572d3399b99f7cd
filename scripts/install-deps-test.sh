#!/usr/bin/env bash
# Runs install-deps.sh as a user without root and without sudo, over a package
# list that names one package no system has: it must say what it needs in words
# and fail, where it once ended with the shell's "sudo: command not found". Over
# a list of packages already installed it must say nothing and succeed.
# Usage: scripts/install-deps-test.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/install-deps.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install-deps: $*" >&2
  exit 1
}

# The script beside a package list of its own, and a PATH holding only what it
# calls besides sudo.
mkdir -p "$work/scripts" "$work/bin"
cp "$here/install-deps.sh" "$work/scripts/"
for tool in bash env grep dpkg-query id dirname; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
chmod -R a+rX "$work"

# As root the script runs as nobody, as an ordinary user it runs as that user.
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH="$work/bin" "$@"
  else
    env -i PATH="$work/bin" "$@"
  fi
}
run() {
  set +e
  as_user bash "$work/scripts/install-deps.sh" >"$work/out" 2>"$work/err"
  status=$?
  set -e
}

echo "tovaline-no-such-package" >"$work/scripts/debian-packages.txt"
run
[ "$status" -eq 1 ] || fail "a missing package without root or sudo ended with $status: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "it wrote to standard output: $(cat "$work/out")"
expected="install-deps.sh: run as root (or with sudo): it installs Debian packages (missing: tovaline-no-such-package)"
[ "$(cat "$work/err")" = "$expected" ] || fail "standard error holds '$(cat "$work/err")', not '$expected'"

echo "bash" >"$work/scripts/debian-packages.txt"
run
[ "$status" -eq 0 ] || fail "installed packages without root ended with $status: $(cat "$work/err")"
[ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "installed packages gave words: $(cat "$work/out" "$work/err")"
echo "install-deps: without root or sudo it names what it needs; with nothing missing it needs neither"
