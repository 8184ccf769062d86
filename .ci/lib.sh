# SPDX-License-Identifier: MIT
#
# Sourced by each gate of .ci/gates/: strict mode, the gate's name, a work
# folder of its own that goes at the end, fresh clones of the checkout, and
# the ordinary user that some checks run as. A gate checks the commit checked
# out (HEAD), as CI does, in clones: not the working tree's changes, and not
# the build folders of the checkout.
set -euo pipefail -o errtrace
shopt -s inherit_errexit

gate=${0##*/}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
cleanup=("$work")
trap 'rm -rf "${cleanup[@]}"' EXIT
# A command that fails where no check of the gate's own is waiting for it
# still says where the gate stopped, unless fail has said why already (in a
# subshell, such as a command substitution).
# shellcheck disable=SC2154 # stopped_by is set inside the trap itself
trap 'stopped_by=$?; [[ -e $work/.failed ]] ||
  printf "%s: stopped by status %d at line %d: %s\n" "$gate" "$stopped_by" "$LINENO" "$BASH_COMMAND" >&2' ERR

# Ends the gate, saying why: the last argument says why, in a line of its
# own; those before it, if any, show what was found.
fail() {
  : >"$work/.failed"
  if (($# > 1)); then
    printf '%s\n' "${@:1:$#-1}" >&2
  fi
  printf '%s: %s\n' "$gate" "${!#}" >&2
  exit 1
}

# The gate's last line: what the tools found.
pass() {
  printf '%s: %s\n' "$gate" "$*"
}

# A fresh clone of the checkout in the work folder, as $1; prints its path.
# Its objects are its own, not links to the checkout's, which other gates'
# clones touch while this one is read.
clone() {
  git clone -q --no-hardlinks "$top" "$work/$1"
  echo "$work/$1"
}

# The date of the newest entry of the changelog in the current folder, in
# date's format $1, as the build takes it.
changelog_date() {
  date -u -d "$(sed -n '/^ -- [^>]*>  /{s///p;q}' changelog)" "$1"
}

# Every compile and link of every CMake build, and every clang-tidy run,
# takes one of the machine's build slots first: .ci/build-slot, which bounds
# them by processors and memory across all gates, runs and users.
build_slot=$top/.ci/build-slot
[[ -x $build_slot ]] ||
  fail "$build_slot is missing or not executable: without it, the builds of the gates would be bounded by nothing"
export CMAKE_CXX_COMPILER_LAUNCHER=$build_slot CMAKE_CXX_LINKER_LAUNCHER=$build_slot

# The line of ctest's in the log $1 that says all the tests passed, as
# "100% tests passed, 0 tests failed out of N"; without it, the gate fails,
# saying that $2 did not print it. A test that did not run fails the gate
# too: a case skips, with its reason, where the system lacks a facility that
# it needs, and nothing is skipped where CI runs. Where a gate knows what
# its system cannot give, it gives the ctest build folder $3 and a phrase
# $4: the tests skipped are then exactly those whose reason (in
# $3/Testing/Temporary/LastTest.log) names $4, and the line says how many.
# Those gates: sanitize (the cases under a small address-space limit cannot
# run under AddressSanitizer), the ones that run the tests as an ordinary
# user (only root makes a loop device) and the cross gates (qemu-user
# applies no address-space limit).
tests_passed() {
  local passed name reason skipped=() expected=() unexpected=()
  passed=$(grep -m 1 -o -E '100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$1") ||
    fail "$2 did not print the tests' pass line"
  mapfile -t skipped < <(sed -n '/^The following tests did not run:$/,/^$/s/^[[:space:]]*[0-9]* - //p' "$1")
  if ((${#skipped[@]} > 0 && $# < 4)); then
    fail "${skipped[@]}" "$2 skipped the ${#skipped[@]} tests above, each for a facility that the system lacks (ctest -V -R NAME shows why): give the system what they need"
  fi
  if (($# == 4)); then
    # Each skipped test's name and its reason, the lines after "Skipped".
    while IFS=$'\t' read -r name reason; do
      if [[ $reason == *"$4"* ]]; then
        expected+=("$name")
      else
        unexpected+=("$name: $reason")
      fi
    done < <(awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
      /^\[  SKIPPED \]/ && reason != "" { print name "\t" reason; reason = ""; skipping = 0 }
      skipping { reason = reason (reason == "" ? "" : " ") $0 }
      /: Skipped$/ { skipping = 1 }' "$3/Testing/Temporary/LastTest.log")
    ((${#unexpected[@]} == 0 && ${#expected[@]} == ${#skipped[@]})) ||
      fail "${unexpected[@]}" "$2 skipped ${#skipped[@]} tests, of which ${#expected[@]} for $4; those above for another reason"
    passed+=", ${#expected[@]} skipped for $4"
  fi
  echo "$passed"
}

# Fails unless each command of $@ is on PATH.
need() {
  local command
  for command; do
    command -v "$command" >/dev/null || fail "$command is missing (bash .ci/run installs what the gates need)"
  done
}

# The ordinary user that checks run as: whoever runs the gate, unless that is
# root; then inline5-ci, made once for them (no sudo, no groups of note).
ordinary_user() {
  if ((EUID != 0)); then
    id -un
    return
  fi
  if ! id inline5-ci >/dev/null 2>&1; then
    flock /run/lock/inline5-ci-user useradd --create-home --user-group \
      --shell /bin/bash inline5-ci >/dev/null 2>&1 || id inline5-ci >/dev/null ||
      fail 'cannot make the ordinary user inline5-ci (useradd)'
  fi
  echo inline5-ci
}

# A fresh clone of the checkout that the ordinary user owns, in a folder of
# theirs that goes at the end; prints its path.
user_clone() {
  local user folder
  user=$(ordinary_user)
  if ((EUID != 0)); then
    clone "$1"
    return
  fi
  folder=$(runuser -u "$user" -- mktemp -d)
  cleanup+=("$folder")
  git clone -q --no-hardlinks "$top" "$folder/$1"
  chown -R "$user:" "$folder/$1"
  echo "$folder/$1"
}

# Runs the command $2... in the folder $1 as the ordinary user, in the
# environment of a login: their HOME, the PATH, no other variable of ours
# but the build launchers, those of their clone $1.
as_ordinary_user() {
  local folder=$1 user
  shift
  user=$(ordinary_user)
  [[ -x $folder/.ci/build-slot ]] || fail "$folder/.ci/build-slot is missing or not executable"
  local slots=()
  [[ -z ${INLINE5_BUILD_SLOTS-} ]] || slots+=("INLINE5_BUILD_SLOTS=$INLINE5_BUILD_SLOTS")
  [[ -z ${INLINE5_BUILD_SLOT_FOLDER-} ]] || slots+=("INLINE5_BUILD_SLOT_FOLDER=$INLINE5_BUILD_SLOT_FOLDER")
  local run=(env -i "HOME=$(getent passwd "$user" | cut -d: -f6)" "USER=$user"
    "LOGNAME=$user" "PATH=$PATH" LANG=C.UTF-8 "${slots[@]}"
    "CMAKE_CXX_COMPILER_LAUNCHER=$folder/.ci/build-slot" "CMAKE_CXX_LINKER_LAUNCHER=$folder/.ci/build-slot"
    bash -c 'cd "$1" && shift && "$@"' bash "$folder" "$@")
  if ((EUID != 0)); then
    "${run[@]}"
  else
    runuser -u "$user" -- "${run[@]}"
  fi
}

# The compilers that the ELF file $1 says built it (its .comment section),
# one a line; fails unless one of them matches the extended regular
# expression $2.
compiled_by() {
  local compilers first
  compilers=$(readelf -p .comment "$1" 2>/dev/null | sed -n 's/^ *\[ *[0-9a-f]*\] *//p' | sort -u)
  first=$(grep -m 1 -E "$2" <<<"$compilers") ||
    fail "$compilers" "$1 was not built by a compiler matching /$2/, but by what is above"
  echo "$first"
}

# The statements of the README $1 whose shown-by comment names this gate, a
# paragraph or a list item a line: the figures that the gate checks stand
# in them.
statements_shown_here() {
  awk -v gate="gate $gate" 'function out() { if (c ~ "shown by:([^>]*,)? *" gate " *(,|-->)") print s; s = c = "" }
    /^ *(- |$)/ { out() } /^ *<!--/ { k = 1 } k { c = c $0; k = !/-->/; next } { sub(/^ +/, ""); s = s " " $0 } END { out() }' "$1"
}
