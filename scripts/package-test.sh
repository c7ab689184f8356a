#!/usr/bin/env bash
# Builds the Debian package from the release build tree, installs it with
# dpkg, checks the installed programs (quenvale renders through the installed
# module; ffmpeg and melt find the frei0r filter with nothing set; the OFX
# bundle loads from /usr/OFX/Plugins; man shows
# the manual, bash completes), lints it with lintian (no errors), removes it
# and checks that its files are gone. The machine is left as it was found,
# failures included. Needs root or passwordless sudo, else it skips.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/install/installed_checks.sh

package=quenvale-blur
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "package-test: SKIPPED: installing a package needs root or passwordless sudo"
  exit 0
fi
if dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qv '^not-installed$'; then
  echo "package-test: SKIPPED: $package is installed on this machine; remove it to run this test"
  exit 0
fi

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ] &&
    dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qv '^not-installed$'; then
    echo "package-test: removing $package"
    "${sudo[@]}" dpkg --purge "$package" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "==== package: cpack -G DEB, dpkg -i, the installed programs, dpkg -r"
cmake --preset release >/dev/null
cmake --build --preset release
cpack -G DEB --config build/release/CPackConfig.cmake -B "$work/deb" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; qb_fail "cpack"; }
deb=$(find "$work/deb" -maxdepth 1 -name "${package}_*.deb")
echo "package: $(basename "$deb")"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

# Debian's own checks of a package: no errors (warnings are printed).
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; qb_fail "lintian finds errors in the package"; }
  sed 's/^/lintian: /' "$work/lintian.log"
  echo "ok: lintian finds no errors"
else
  echo "package-test: lintian is not installed: the package's lint is not checked"
fi

# dpkg would take over files that no package owns and delete them on removal.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$' >"$work/files.txt"
while read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then
    echo "package-test: SKIPPED: $f is already on this machine and would be replaced"
    exit 0
  fi
done <"$work/files.txt"

installed=1
"${sudo[@]}" dpkg -i "$deb" >"$work/dpkg.log" || { cat "$work/dpkg.log"; qb_fail "dpkg -i"; }

quenvale=/usr/bin/quenvale
module=$(grep '/QuenvaleBlur\.so$' "$work/files.txt") || qb_fail "no module in the package"
qb_clean_env "$work" "$quenvale" about | grep -q '^Quenvale Blur' || qb_fail "$quenvale about"
echo "ok: $quenvale about"
qb_check_render "$quenvale" "$module" "$PWD/build/release/cli/quenvale" "$work"
qb_check_ffmpeg /usr/lib/frei0r-1 "$work"
qb_check_melt "$work"
qb_check_ofx_bundle /usr/OFX/Plugins/QuenvaleBlur.ofx.bundle "$work"
qb_check_manual quenvale
qb_check_completion "_completion_loader quenvale" "$work"

"${sudo[@]}" dpkg -r "$package" >"$work/dpkg.log" || { cat "$work/dpkg.log"; qb_fail "dpkg -r"; }
while read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then qb_fail "$f is still there after dpkg -r"; fi
done <"$work/files.txt"
for d in "$(dirname "$module")" /usr/share/doc/$package /usr/share/man/man1/quenvale.1.gz \
  /usr/share/bash-completion/completions/quenvale /usr/share/shotcut/qml/filters/quenvale_blur \
  /usr/OFX/Plugins/QuenvaleBlur.ofx.bundle; do
  [ ! -e "$d" ] || qb_fail "$d is still there after dpkg -r"
done
echo "ok: dpkg -r removes every file"
# Nor does dpkg keep a record of it.
"${sudo[@]}" dpkg --purge "$package" >/dev/null
installed=0
echo "==== package: passed"
