# Checks of an installed Quenvale Blur, sourced by install_tree_test.sh (a
# `cmake --install` tree) and scripts/package-test.sh (the Debian package).
# Every program runs with a clean slate: no QUENVALE_MODULE, no FREI0R_PATH,
# HOME in an empty folder, so nothing but the install layout can find a file.

qb_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# qb_clean_env WORK CMD...: CMD with the variables that would find files
# elsewhere removed and HOME an empty folder under WORK.
qb_clean_env() {
  local work=$1
  shift
  mkdir -p "$work/home"
  env -u QUENVALE_MODULE -u FREI0R_PATH -u MLT_FREI0R_PLUGIN_PATH HOME="$work/home" "$@"
}

# qb_check_render QUENVALE WANT_MODULE REFERENCE_QUENVALE WORK: the installed
# quenvale renders the built-in test image through WANT_MODULE, found by
# default, and gives the same file as REFERENCE_QUENVALE (the build tree's).
qb_check_render() {
  local q=$1 want=$2 reference=$3 work=$4
  local look=(--size 64x48 --set Detail=16 --set Complexity=1 --set Amount=6 --set Radius=12)
  local report module
  report=$(cd "$work" && qb_clean_env "$work" "$q" render -q --json -o installed.png "${look[@]}") ||
    qb_fail "$q render exited $?"
  module=$(printf '%s' "$report" | python3 -c 'import json, sys; print(json.load(sys.stdin)["module"])')
  [ "$module" = "$want" ] || qb_fail "$q loaded $module, not $want"
  (cd "$work" && qb_clean_env "$work" "$reference" render -q -o reference.png "${look[@]}") ||
    qb_fail "$reference render exited $?"
  cmp -s "$work/installed.png" "$work/reference.png" ||
    qb_fail "the installed quenvale's render differs from the build tree's"
  echo "ok: $q renders through $module"
}

# qb_check_ffmpeg PLUGIN_DIR WORK: ffmpeg finds quenvale_blur by itself and
# takes it from PLUGIN_DIR (ffmpeg logs every place it tries; the last is the
# one that loaded).
qb_check_ffmpeg() {
  local dir=$1 work=$2 log tried
  log=$(qb_clean_env "$work" ffmpeg -nostdin -v debug -f lavfi -i testsrc2=s=64x48:d=0.1 \
    -vf frei0r=quenvale_blur -f null - 2>&1) || {
    printf '%s\n' "$log" | tail -n 5 >&2
    qb_fail "ffmpeg could not run frei0r=quenvale_blur"
  }
  tried=$(printf '%s\n' "$log" | sed -n "s/.*Looking for frei0r effect in '\(.*\)'\./\1/p" | tail -n 1)
  [ "$tried" = "$dir/quenvale_blur.so" ] || qb_fail "ffmpeg loaded '$tried', not $dir/quenvale_blur.so"
  echo "ok: ffmpeg finds $tried"
}

# qb_check_melt WORK: MLT lists frei0r.quenvale_blur.
qb_check_melt() {
  local work=$1
  local listing
  listing=$(qb_clean_env "$work" melt -query filter=frei0r.quenvale_blur 2>/dev/null) || true
  printf '%s\n' "$listing" | grep -qx 'identifier: frei0r.quenvale_blur' ||
    qb_fail "melt does not find frei0r.quenvale_blur"
  echo "ok: melt finds frei0r.quenvale_blur"
}
