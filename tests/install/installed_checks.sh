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

# qb_check_ofx_bundle BUNDLE WORK: the OFX bundle is laid out as hosts look
# for it, and its binary loads and exports exactly the two entry points that
# name the plug-in.
qb_check_ofx_bundle() {
  local bundle=$1 work=$2 binary=$1/Contents/Linux-x86-64/QuenvaleBlur.ofx exports
  [ -f "$bundle/Contents/Info.plist" ] || qb_fail "no $bundle/Contents/Info.plist"
  [ -f "$binary" ] || qb_fail "no $binary"
  exports=$(nm -D --defined-only "$binary" | awk '{print $NF}' | sort | tr '\n' ' ')
  [ "$exports" = "OfxGetNumberOfPlugins OfxGetPlugin " ] ||
    qb_fail "$binary exports '$exports', not OfxGetNumberOfPlugins and OfxGetPlugin"
  qb_clean_env "$work" python3 - "$binary" <<'PY' || qb_fail "$binary does not load as the plug-in"
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
lib.OfxGetPlugin.restype = ctypes.POINTER(ctypes.c_char_p * 3)
assert lib.OfxGetNumberOfPlugins() == 1
plugin = lib.OfxGetPlugin(0).contents
assert plugin[0] == b"OfxImageEffectPluginAPI" and plugin[2] == b"com.zinto.QuenvaleBlur", plugin[:]
PY
  echo "ok: $bundle loads as com.zinto.QuenvaleBlur"
}

# qb_check_completion LOAD WORK: bash completes quenvale's commands, options,
# parameter names and popup items, with the completion loaded by LOAD (a
# command run in the completing shell: sourcing the file, or bash-completion's
# own loader for an installed package), as an interactive shell would.
qb_check_completion() {
  local load=$1 work=$2
  [ -f /usr/share/bash-completion/bash_completion ] || {
    echo "skipped: bash-completion is not installed"
    return 0
  }
  # line | what the reply must hold. The shell splits words at = and :.
  local cases=(
    "quenvale re|render"
    "quenvale look --s|--set --size"
    "quenvale render --set Ty|Type="
    "quenvale render --set Flow|Flow/Strength="
    "quenvale look --set Type=Ce|Cellular"
    "quenvale render --set Edge=|Clamp Mirror Transparent Wrap"
    "quenvale --simd av|avx2 avx512"
    "quenvale farm st|status"
  )
  local c line want got
  for c in "${cases[@]}"; do
    line=${c%%|*} want=${c#*|}
    got=$(qb_clean_env "$work" bash -c '
      . /usr/share/bash-completion/bash_completion
      '"$load"'
      COMP_LINE=$1 COMP_POINT=${#1}
      read -ra COMP_WORDS <<<"$(printf "%s" "$1" | sed "s/=/ = /g")"
      [[ $1 == *[\ =] ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      if [[ ${COMP_WORDS[COMP_CWORD]} == "" && ${COMP_WORDS[COMP_CWORD-1]} == "=" ]]; then
        unset "COMP_WORDS[COMP_CWORD]"
        COMP_CWORD=$((COMP_CWORD - 1))
      fi
      complete -p quenvale >/dev/null || exit 3
      $(complete -p quenvale | sed -n "s/.*-F \([^ ]*\) .*/\1/p") quenvale 2>/dev/null
      printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$line") ||
      qb_fail "completing '$line' failed"
    [ "$got" = "$want " ] || qb_fail "completing '$line' gave '$got', not '$want'"
  done
  echo "ok: bash completes commands, options, parameter names and items"
}

# qb_check_manual MAN_ARGS...: man shows quenvale's page with every command.
qb_check_manual() {
  local page
  page=$(MANWIDTH=100 man "$@" 2>&1) || qb_fail "man $*: $page"
  local want
  for want in "quenvale - render" "quenvale render" "quenvale look" "--set" "Exit codes"; do
    printf '%s\n' "$page" | grep -qF -- "$want" || qb_fail "man $* lacks '$want'"
  done
  echo "ok: man $* shows the manual"
}
