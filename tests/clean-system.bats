#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
#
# The way into CI's clean system, .ci/in-clean-system, as CI=true bash
# .ci/run takes it, on stand-in gates: a copy of .ci/ but its gates, in a
# tree of its own whose .ci/gates/ holds gates that pass, fail, or
# tell what they see, and whose prerequisites script installs nothing. It
# needs what the way in needs: root, and the system that mmdebstrap makes
# (kept in the cache folder, so made once).

setup() {
  tree=$BATS_TEST_TMPDIR/tree
  mkdir -p "$tree/.ci/gates"
  # Every file of .ci/ but the gates: the runner, the way in, and theirs.
  find "$BATS_TEST_DIRNAME/../.ci" -maxdepth 1 -type f -exec cp -p {} "$tree/.ci/" \;
  printf '#!/bin/bash\n' >"$tree/prerequisites"
  git init -q "$tree"
}

# A stand-in gate $1 that runs the bash code $2.
gate() {
  printf '#!/usr/bin/env bash\n# checks: %s\n# needs:\n%s\n' "what $1 checks" "$2" >"$tree/.ci/gates/$1"
}

# CI=true bash .ci/run with the variables $@ set as well, fd 3 closed so
# that nothing left running holds bats up; a run that has not ended within
# 600 s is stopped (status 124).
run_in_ci() {
  run timeout 600 env -u INLINE5_CLEAN_SYSTEM CI=true "$@" bash "$tree/.ci/run" 3>&-
}

@test "a gate failing in the clean system fails the run through the way in, and names it" {
  gate sound 'echo sound'
  gate failing "echo 'failing: what it found'; exit 3"
  run_in_ci
  [[ $status == 1 ]]
  [[ $output == *'==== failing: FAILED (status 3) in '* ]]
  [[ $output == *'==== sound: passed in '* ]]
  [[ ${lines[-1]} == 'inline5: 1 of 2 gates failed: failing' ]]
}

@test "the run says that it is in the clean system, and its gates are: a system of its own, its processes its own, the checkout read-only" {
  # This machine has bats (it runs this test); the clean system has what
  # the gates' needs lines name, and they name nothing here.
  gate where 'echo "where: $(tr "\0" " " </proc/1/cmdline)"
    ! command -v bats
    ! touch "$0.written" 2>/dev/null'
  run_in_ci
  [[ $status == 0 ]]
  [[ ${lines[0]} == 'ci: in the clean system that .ci/in-clean-system made: Debian GNU/Linux 12 (bookworm)' ]]
  [[ $output == *$'\nwhere: bash .ci/run \n'* ]]
  [[ ${lines[-1]} == 'inline5: the 1 gate passed' ]]
}

@test "only the variables that the way in names pass in" {
  gate environment 'echo "names: $(env -0 | tr "\0\n" "\n " | sed "s/=.*//" | sort | tr "\n" " ")"
    echo "values: $CI $HOME $INLINE5_CLEAN_SYSTEM $INLINE5_BUILD_SLOTS $LANG $LOGNAME $USER"'
  run_in_ci LEAKED=yes INLINE5_LEAKED=yes INLINE5_BUILD_SLOTS=2 HOME=/nonexistent LANG=C USER=nobody
  [[ $status == 0 ]]
  [[ $output == *$'\nnames: CI HOME INLINE5_BUILD_SLOTS INLINE5_BUILD_SLOT_FOLDER INLINE5_CLEAN_SYSTEM LANG LOGNAME OLDPWD PATH PWD SHLVL USER _ \n'* ]]
  [[ $output == *$'\nvalues: true /root bookworm 2 C.UTF-8 root root\n'* ]]
}
