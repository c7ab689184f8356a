#!/usr/bin/env bash
# `cmake --install` into a fresh folder: exactly the expected files, and the
# installed quenvale renders through the installed module, found by default
# even with a stale module beside it.
# usage: install_tree_test.sh BUILD_DIR WORK_DIR QUENVALE BINDIR MODULEDIR FREI0RDIR DOCDIR DATADIR
#                             OFXDIR
set -euo pipefail
build=$1 work=$2 reference=$3 bindir=$4 moduledir=$5 frei0rdir=$6 docdir=$7 datadir=$8
ofxdir=$9
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/installed_checks.sh"

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

{
  echo "$bindir/quenvale"
  echo "$moduledir/QuenvaleBlur.so"
  echo "$frei0rdir/quenvale_blur.so"
  echo "$ofxdir/QuenvaleBlur.ofx.bundle/Contents/Info.plist"
  echo "$ofxdir/QuenvaleBlur.ofx.bundle/Contents/Linux-x86-64/QuenvaleBlur.ofx"
  echo "$docdir/README.md"
  echo "$docdir/copyright"
  echo "$docdir/changelog.Debian.gz"
  echo "$datadir/man/man1/quenvale.1.gz"
  echo "$datadir/bash-completion/completions/quenvale"
  echo "$datadir/kdenlive/effects/frei0r_quenvale_blur.xml"
  (cd "$source_dir/frei0r/shotcut" && find quenvale_blur -type f) |
    sed "s|^|$datadir/shotcut/qml/filters/|"
} | sort >"$work/want.txt"
(cd "$prefix" && find . -type f -o -type l) | sed 's|^\./||' | sort >"$work/got.txt"
diff -u "$work/want.txt" "$work/got.txt" || qb_fail "the installed files differ from the layout (- wanted, + got)"
echo "ok: the layout"

# A module left beside the program by an older install does not shadow it.
echo "not a module" >"$prefix/$bindir/QuenvaleBlur.so"
qb_check_render "$prefix/$bindir/quenvale" "$prefix/$moduledir/QuenvaleBlur.so" "$reference" "$work"
qb_check_ofx_bundle "$prefix/$ofxdir/QuenvaleBlur.ofx.bundle" "$work"
qb_check_manual -l "$prefix/$datadir/man/man1/quenvale.1.gz"
qb_check_completion ". '$prefix/$datadir/bash-completion/completions/quenvale'" "$work"
