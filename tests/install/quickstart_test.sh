#!/usr/bin/env bash
# The quick start as a new user runs it: in a fresh clone, ./scripts/quickstart.sh
# and then every command it prints (the system-wide apt install aside), with
# a private home; `cpack -G DEB` must make a package holding the manual page.
# usage: quickstart_test.sh SOURCE_DIR WORK_DIR
# Exits 77 (skipped) when a dependency is missing: the quick start would
# install it system-wide.
set -euo pipefail
source_dir=$1 work=$2
. "$(dirname "$0")/installed_checks.sh"

if ! bash "$source_dir/scripts/install-deps.sh" --check >/dev/null; then
  echo "quickstart: a dependency is missing and would be installed: skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/home"
# The clone's commits: what a user gets, not the worktree's edits.
git clone -q "$source_dir" "$work/clone"
# Keep the shared compiler cache though the home is private.
if command -v ccache >/dev/null; then
  CCACHE_DIR=$(ccache --get-config cache_dir)
  export CCACHE_DIR
fi
export HOME=$work/home
cd "$work/clone"
./scripts/quickstart.sh >"$work/quickstart.log" 2>&1 || {
  cat "$work/quickstart.log"
  qb_fail "./scripts/quickstart.sh"
}
echo "ok: ./scripts/quickstart.sh"

# Its printed commands: the indented lines after "To install".
sed -n '/^To install/,$p' "$work/quickstart.log" | sed -n 's/^  \(.*\)$/\1/p' >"$work/commands.txt"
[ -s "$work/commands.txt" ] || qb_fail "the quick start printed no commands"
while read -r line; do
  # Installing system-wide is not this test's to do; what comes before it is.
  line=${line%% && sudo *}
  echo "running: $line"
  bash -c "$line" >"$work/command.log" 2>&1 || {
    cat "$work/command.log"
    qb_fail "$line"
  }
done <"$work/commands.txt"
echo "ok: every command it prints"

[ -x "$HOME/.local/bin/quenvale" ] || qb_fail "no quenvale in ~/.local/bin"
# grep reads to the end (no -q): an early exit would break the pipe under pipefail.
"$HOME/.local/bin/quenvale" about | grep '^Quenvale Blur' >/dev/null || qb_fail "the installed quenvale"
[ -f "$HOME/.local/share/man/man1/quenvale.1.gz" ] || qb_fail "no manual page installed"
[ -e "$HOME/.frei0r-1/lib/quenvale_blur.so" ] || qb_fail "the frei0r link leads nowhere"
deb=$(find build/release -maxdepth 1 -name 'quenvale-blur_*.deb')
[ -n "$deb" ] || qb_fail "cpack made no package"
dpkg-deb -c "$deb" | grep 'man/man1/quenvale.1.gz' >/dev/null || qb_fail "the package has no manual page"
echo "ok: installed under ~/.local, linked for ffmpeg and melt, and packaged"
