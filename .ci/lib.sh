# shellcheck shell=bash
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

# Applies the planted change $1 of tests/planted/ (a path from the top of
# the checkout) to the checkout in the folder $2, the current one if none,
# as tests/check-planted checks that it applies; fails with git's reason.
plant() {
  local why
  why=$(git -C "${2:-.}" apply --unidiff-zero "$1" 2>&1) || fail "$why" "the planted change $1 does not apply"
}

# Runs the package workflow in the checkout in the current folder; prints
# the path of the .deb that it made in build/.
package_workflow() {
  local deb
  cmake --workflow --preset package >"$work/package.log" 2>&1 ||
    fail "$(cat "$work/package.log")" 'the package workflow failed'
  deb=$(echo build/inline5_*.deb)
  [[ -f $deb ]] || fail 'the package workflow made no .deb in build/'
  echo "$deb"
}

# The date of the newest entry of debian/changelog in the current folder, in
# date's format $1: its time stamp as dpkg-parsechangelog reads it, the
# SOURCE_DATE_EPOCH that dpkg-buildpackage gives a build. The build, which
# needs no dpkg, reads the date itself (CMakeLists.txt); the gates compare
# what it made with Debian's reading.
changelog_date() {
  date -u -d "@$(dpkg-parsechangelog -l debian/changelog -S Timestamp)" "$1"
}

# The version of the newest entry of debian/changelog in the current folder.
changelog_version() {
  dpkg-parsechangelog -l debian/changelog -S Version
}

# The field $1 of the package inline5 as debian/control in the current folder
# gives it, read by grep-dctrl: from the binary package's paragraph, or else
# from the source's; continuation lines as they stand there. Fails where
# neither has it.
control_field() {
  local value
  value=$(grep-dctrl -n -s "$1" -F Package -X inline5 debian/control)
  [[ -n $value ]] || value=$(grep-dctrl -n -s "$1" -F Source -X inline5 debian/control)
  [[ -n $value ]] || fail "debian/control gives the package no $1 field"
  echo "$value"
}

# Builds the Debian source and binary packages of the ordinary user's clone
# $1 from its debian/, as that user, with dpkg-buildpackage -us -uc, every
# processor and no HOME of their own (a build must need none), and the
# variables $3... (NAME=VALUE) besides; its output goes to the log $2. The
# packages are in the folder above $1.
debian_build() {
  local tree=$1 log=$2 user
  shift 2
  user=$(ordinary_user)
  as_ordinary_user "$tree" env HOME=/nonexistent DEB_BUILD_OPTIONS="parallel=$(nproc)" "$@" \
    dpkg-buildpackage -us -uc >"$log" 2>&1 ||
    fail "$(tail -n 60 "$log")" "dpkg-buildpackage failed as $user (the end of its log is above)"
}

# Where a run keeps what it would otherwise fetch again (clean systems and
# Debian packages): /var/cache/inline5-ci for root, the user's cache folder
# for another user.
ci_cache=/var/cache/inline5-ci
# shellcheck disable=SC2034 # for the scripts that source this one
((EUID == 0)) || ci_cache=${XDG_CACHE_HOME:-$HOME/.cache}/inline5-ci

# Links each Debian package of the folder $1 that the folder $2 lacks into
# $2 (.ci/keep-packages).
keep_packages() {
  bash "$top/.ci/keep-packages" "$1" "$2"
}

# The options of mmdebstrap's that make a system with the Debian packages of
# the folder $1 at hand, as if fetched already: those of mmdebstrap_take,
# given first, put them in the system's apt archive; those of
# mmdebstrap_keep, given after the hooks that install more, keep in $1
# every package that apt fetched there. A hook is a command of sh's, whose
# $1 is the system's folder.
cached_packages() {
  local keep
  mkdir -p "$1"
  keep=$(printf '%q ' bash "$top/.ci/keep-packages")
  # shellcheck disable=SC2034 # for the scripts that source this one
  mmdebstrap_take=(--skip=essential/unlink
    --setup-hook="$keep$(printf '%q' "$1") \"\$1/var/cache/apt/archives\"")
  # shellcheck disable=SC2034 # for the scripts that source this one
  mmdebstrap_keep=(--customize-hook="$keep\"\$1/var/cache/apt/archives\" $(printf '%q' "$1")")
}

# Every compile and link of every CMake build, and every clang-tidy run,
# takes one of the machine's build slots first: .ci/build-slot, which bounds
# them by processors and memory across all gates, runs and users.
build_slot=$top/.ci/build-slot
[[ -x $build_slot ]] ||
  fail "$build_slot is missing or not executable: without it, the builds of the gates would be bounded by nothing"
export CMAKE_CXX_COMPILER_LAUNCHER=$build_slot CMAKE_CXX_LINKER_LAUNCHER=$build_slot

# The count $1 with the noun $2, or its plural ($3, or else $2 and s) unless
# the count is one: "1 test", "2 tests".
counted() {
  if (($1 == 1)); then echo "$1 $2"; else echo "$1 ${3:-$2s}"; fi
}

# The value of GTEST_OUTPUT that has the test program write GoogleTest's
# reports of the tests in the folder $1, a report for each process
# (tests/main.cpp), as ctest runs each test in a process of its own; the
# test program makes the folder, as the user who runs it. What the folder
# held is removed first: it holds the reports of one run only.
reports_folder() {
  rm -rf "$1"
  echo "json:$1/"
}

# Each test of the reports that GTEST_OUTPUT's value $1 (reports_folder)
# names, a line each, read with jq: its name, its outcome (passed, failed,
# skipped, or GoogleTest's word for another), the facility that it says the
# system lacks, and why, with tabs between (tabs, newlines and backslashes
# within them escaped, as jq's @tsv does). A case skipped for want of a
# facility records its name and the reason as the properties "facility" and
# "reason" of the case (tests/harness.cpp); a test without them gives the
# facility "none". A report that is not GoogleTest's (empty, where the test
# program ended before it wrote it) fails the gate, named. The one reader of
# the tests' outcomes.
outcomes_of() {
  local folder=${1#json:} report
  folder=${folder%/}
  for report in "$folder"/*.json; do
    [[ -f $report ]] || fail "$folder holds no report of the tests"
    jq -e -s 'length == 1 and (.[0].testsuites | type == "array")' "$report" >/dev/null 2>&1 ||
      fail "$(head -c 400 "$report")" "$report, a report of the tests, is not GoogleTest's (above): the test program ended before it wrote it"
  done
  jq -r '.testsuites[].testsuite[] |
    [.classname + "." + .name,
     (if has("failures") then "failed"
      elif .result == "COMPLETED" then "passed"
      elif .result == "SKIPPED" then "skipped"
      else .result // "unrun" end),
     .facility // "none", .reason // ""] | @tsv' "$folder"/*.json
}

# Each test of the reports that GTEST_OUTPUT's value $1 names that skipped,
# a line each: its name, the facility that the system lacks, and the reason,
# with tabs between.
skips_of() {
  outcomes_of "$1" | awk -F '\t' -v OFS='\t' '$2 == "skipped" { print $1, $3, $4 }'
}

# The systems of gates where the tests lack facilities of
# tests/facility.hpp, a row each: the system, and the facilities, commas
# between. A gate that runs the tests on one of them takes its row
# (lacking_on); the architectures' own are a column of their table,
# .ci/architectures.
declare -A lacks_on=(
  # AddressSanitizer's shadow memory does not fit the address-space limit
  # of the memory cases.
  [sanitize]=StartInSmallAddressSpace
  # Only root makes a loop device.
  [ordinary-user]=LoopDevice
)

# Sets the array lacking to the facilities $1, commas between ("-": none).
lacking_of() {
  lacking=()
  [[ $1 == - ]] || IFS=, read -r -a lacking <<<"$1"
}

# Sets the array lacking to the facilities of the row $1 of lacks_on; fails
# where there is no such row.
lacking_on() {
  [[ -n ${lacks_on[$1]-} ]] || fail "lacks_on in .ci/lib.sh has no row $1"
  lacking_of "${lacks_on[$1]}"
}

# The line of ctest's in the log $1 that says all the tests passed, as
# "100% tests passed, 0 tests failed out of N"; without it, the gate fails,
# saying that $2 did not print it. The outcomes are those of GoogleTest's
# reports of the run that GTEST_OUTPUT's value $3 named (reports_folder),
# which must give the N tests, each passed or skipped. A test skipped fails
# the gate too: a case skips where the system lacks a facility that it
# needs, and nothing is skipped where CI runs. A gate that knows its system
# cannot give some facilities gives their names $4...: the tests skipped are
# then exactly those that name one of them, at least one for each, and the line
# says how many, and for which: those of a row of lacks_on, or of the
# architecture of a cross gate (.ci/architectures).
tests_passed() {
  local log=$1 what=$2 reports=$3 passed total outcomes name outcome facility reason
  local expected=0 reported=0 skip_lines=() unexpected=() unpassed=() lacking=("${@:4}") unseen=()
  local -A skipped_for=()
  passed=$(grep -m 1 -o -E '100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$log") ||
    fail "$what did not print the tests' pass line"
  total=${passed##* }
  outcomes=$(outcomes_of "$reports")
  while IFS=$'\t' read -r name outcome facility reason; do
    [[ -n $name ]] || continue
    reported=$((reported + 1))
    case $outcome in
    passed) ;;
    skipped)
      skip_lines+=("$name: $reason")
      if [[ " ${lacking[*]} " == *" $facility "* ]]; then
        expected=$((expected + 1))
        skipped_for[$facility]=$((${skipped_for[$facility]-0} + 1))
      else
        unexpected+=("$name: ${facility/#none/no facility named}: $reason")
      fi
      ;;
    *) unpassed+=("$name: $outcome") ;;
    esac
  done <<<"$outcomes"
  ((reported == total)) ||
    fail "$what ran $(counted "$total" test), and GoogleTest's reports of them (GTEST_OUTPUT=$reports) give $reported"
  ((${#unpassed[@]} == 0)) ||
    fail "${unpassed[@]}" "$what passed, but GoogleTest's reports say that the tests above did not"
  if ((${#lacking[@]} == 0)); then
    ((${#skip_lines[@]} == 0)) ||
      fail "${skip_lines[@]}" "$what skipped the $(counted "${#skip_lines[@]}" test) above, each for a facility that the system lacks: give the system what they need"
    echo "$passed"
    return
  fi
  ((${#unexpected[@]} == 0)) ||
    fail "${unexpected[@]}" "$what skipped $(counted "${#skip_lines[@]}" test), of which $expected for lacking ${lacking[*]}; those above for another reason"
  # Each facility that the system is said to lack is one that the probes
  # found lacking there, by a case skipped for it: a facility said to be
  # lacking where none is skipped for it means that the system is not the
  # one the gate meant, or that what it is said to lack is out of date.
  for facility in "${lacking[@]}"; do
    ((${skipped_for[$facility]-0} > 0)) || unseen+=("$facility")
  done
  ((${#unseen[@]} == 0)) ||
    fail "$what skipped no test for lacking ${unseen[*]}, as this gate's system must (it is said to lack ${lacking[*]})"
  echo "$passed, $expected skipped for lacking ${lacking[*]}"
}

# Runs the bats file $1, whose output it shows (on standard error); fails
# unless every test of its plan passed, and prints how many did.
bats_passed() {
  local plan passed
  bats --tap "$1" | tee "$work/bats.log" >&2 || fail "$1 failed (above)"
  plan=$(grep -m 1 -E '^1\.\.[0-9]+$' "$work/bats.log") || fail "bats printed no plan for $1"
  passed=$(grep -c '^ok ' "$work/bats.log" || true)
  ((passed > 0 && passed == ${plan#1..})) || fail "bats passed $passed of $(counted "${plan#1..}" test) of $1"
  echo "bats: $passed of $(counted "${plan#1..}" test) passed"
}

# With the planted change $3 applied to the clone $1, fails unless its bats
# file $2 fails on its case whose name holds $4; prints what it saw.
bats_fails_with() {
  local tree=$1 file=$2 planted=$3 case=$4
  plant "$planted" "$tree"
  if bats --tap "$tree/$file" >"$work/planted.log" 2>&1; then
    fail "with $planted planted, $file passed"
  fi
  grep -E '^not ok [0-9]+ ' "$work/planted.log" | cut -d ' ' -f 4- | grep -F -- "$case" >/dev/null ||
    fail "$(cat "$work/planted.log")" "with $planted planted, $file failed, but not its case '$case...' (above)"
  echo "with ${planted##*/} planted, '$case...' fails"
}

# The tracked C and C++ files of the checkout in the current folder, by any
# of the extensions of either: what the gates' tools of C++ must look at.
tracked_cxx() {
  git ls-files | grep -E '\.(c|cc|cpp|cxx|c\+\+|h|hh|hpp|hxx|h\+\+|ipp|tpp|inl)$' || true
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

# A fresh clone of the checkout, named $1, that the ordinary user owns, in a
# folder of theirs that holds nothing else and goes at the end, so that what
# a build writes beside the clone (a distribution's packages) is its own;
# prints its path.
user_clone() {
  local user folder
  user=$(ordinary_user)
  if ((EUID != 0)); then
    folder=$(mktemp -d -p "$work")
  else
    folder=$(runuser -u "$user" -- mktemp -d)
    cleanup+=("$folder")
  fi
  git clone -q --no-hardlinks "$top" "$folder/$1"
  ((EUID != 0)) || chown -R "$user:" "$folder/$1"
  echo "$folder/$1"
}

# The variables of the project's that pass into another system and to
# another user, where they are set: the build slots' count and folder, the
# cmake-3.20 gate's archive, and the folder where a run records its gates'
# statuses.
passed_on=(INLINE5_BUILD_SLOTS INLINE5_BUILD_SLOT_FOLDER INLINE5_CMAKE_3_20 INLINE5_RUN_RECORD)

# The environment of a login of the user $1, whose home is $2, with the PATH
# $3, as env -i's arguments, a line each: those, LANG=C.UTF-8, and each
# variable of passed_on that is set. No other variable of ours passes.
environment_of() {
  local name
  printf '%s\n' "HOME=$2" "USER=$1" "LOGNAME=$1" "PATH=$3" LANG=C.UTF-8
  for name in "${passed_on[@]}"; do
    [[ -z ${!name-} ]] || printf '%s\n' "$name=${!name}"
  done
}

# Runs the command $2... in the folder $1 as the ordinary user, in the
# environment of a login (environment_of), with the build launchers of
# their clone $1.
as_ordinary_user() {
  local folder=$1 user environment
  shift
  user=$(ordinary_user)
  [[ -x $folder/.ci/build-slot ]] || fail "$folder/.ci/build-slot is missing or not executable"
  mapfile -t environment < <(environment_of "$user" "$(getent passwd "$user" | cut -d: -f6)" "$PATH")
  local run=(env -i -C "$folder" "${environment[@]}"
    "CMAKE_CXX_COMPILER_LAUNCHER=$folder/.ci/build-slot" "CMAKE_CXX_LINKER_LAUNCHER=$folder/.ci/build-slot" "$@")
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
