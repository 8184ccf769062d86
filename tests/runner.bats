#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
#
# .ci/run, the runner of the gates, as a user runs it, on stand-in gates: a
# copy of it in a tree of its own whose .ci/gates/ holds gates that pass,
# fail with a status, are ended by a signal or hang, and whose prerequisites
# script notes what it was asked to install and installs nothing. Each case
# checks the status, the verdict on each gate and the run's last line.

setup() {
  tree=$BATS_TEST_TMPDIR/tree
  mkdir -p "$tree/.ci/gates"
  cp "$BATS_TEST_DIRNAME/../.ci/run" "$tree/.ci/run"
  printf '#!/bin/bash\necho "$*" >"%s"\n' "$BATS_TEST_TMPDIR/installed" >"$tree/prerequisites"
  git init -q "$tree"
}

# A stand-in gate $1 that needs the packages $2 and runs the bash code $3;
# each run of it is noted in the file ran.$1.
gate() {
  printf '#!/usr/bin/env bash\n# checks: %s\n# needs: %s\necho "$$" >>%q\n%s\n' \
    "what $1 checks" "$2" "$BATS_TEST_TMPDIR/ran.$1" "$3" >"$tree/.ci/gates/$1"
}

# .ci/run with the arguments $@, outside CI (whose path is another, below),
# with fd 3 closed so that no gate left running holds bats up; a run that has
# not ended within 300 s is stopped (status 124), so that a runner that waits
# for ever fails instead.
run_ci() {
  run timeout 300 env -u CI -u INLINE5_CLEAN_SYSTEM bash "$tree/.ci/run" "$@" 3>&-
}

# .ci/run with the arguments $@ as CI runs it, CI=true, on this machine.
run_as_ci() {
  run timeout 300 env -u INLINE5_CLEAN_SYSTEM CI=true bash "$tree/.ci/run" "$@" 3>&-
}

# A stand-in .ci/in-clean-system that notes its arguments in the file
# entered, runs the bash code $1 and ends with the status $2: the run "in the
# clean system" is .ci/run again, as the real one runs it there.
way_in() {
  printf '#!/usr/bin/env bash
echo "$*" >%q
status=0
%s
exit %s
' \
    "$BATS_TEST_TMPDIR/entered" "$1" "$2" >"$tree/.ci/in-clean-system"
}
in_the_system='INLINE5_CLEAN_SYSTEM=stand-in bash "$(dirname "$0")/run" "$@" || status=$?'

# How many times the gate $1 ran.
runs_of() {
  if [[ -f $BATS_TEST_TMPDIR/ran.$1 ]]; then wc -l <"$BATS_TEST_TMPDIR/ran.$1"; else echo 0; fi
}

@test "every gate passes: status 0, each shown once as passed, all at once" {
  # Each waits for the other to have begun: they run at the same time.
  gate first '' 'for _ in {1..300}; do [[ -f '"$BATS_TEST_TMPDIR"'/ran.second ]] && break; sleep 0.1; done
    [[ -f '"$BATS_TEST_TMPDIR"'/ran.second ]]; echo "first: the last line"'
  gate second '' 'for _ in {1..300}; do [[ -f '"$BATS_TEST_TMPDIR"'/ran.first ]] && break; sleep 0.1; done
    [[ -f '"$BATS_TEST_TMPDIR"'/ran.first ]]; echo "second: the last line"'
  run_ci
  [[ $status == 0 ]]
  [[ $(grep -c '^==== first: passed in ' <<<"$output") == 1 ]]
  [[ $(grep -c '^==== second: passed in ' <<<"$output") == 1 ]]
  [[ $output == *$'\nfirst              first: the last line\nsecond             second: the last line\n'* ]]
  [[ ${lines[-1]} == 'inline5: all 2 gates passed' ]]
  [[ $(runs_of first) == 1 && $(runs_of second) == 1 ]]
}

@test "one gate: its count in the singular, passing or failing" {
  gate alone '' 'echo alone'
  run_ci alone
  [[ $status == 0 ]]
  [[ ${lines[-1]} == 'inline5: the 1 gate passed' ]]
  gate alone '' 'echo alone; exit 1'
  run_ci alone
  [[ $status == 1 ]]
  [[ ${lines[-1]} == 'inline5: 1 of 1 gate failed: alone' ]]
}

@test "a gate failing with any status: the run goes on, fails, and names it" {
  for code in 1 2 3 100 126 127 255; do
    gate sound '' 'echo sound'
    gate failing '' "echo 'failing: what it found'; exit $code"
    run_ci
    [[ $status == 1 ]]
    [[ $output == *"==== failing: FAILED (status $code) in "* ]]
    [[ $output == *'==== sound: passed in '* ]]
    [[ ${lines[-1]} == 'inline5: 1 of 2 gates failed: failing' ]]
  done
}

@test "a gate ended by a signal: the run fails, and names it and the signal" {
  for signal in PIPE TERM KILL SEGV INT HUP; do
    gate sound '' 'echo sound'
    gate ended '' "kill -$signal \$\$"
    run_ci
    [[ $status == 1 ]]
    [[ $output == *"==== ended: FAILED (status $((128 + $(kill -l "$signal"))): ended by SIG$signal) in "* ]]
    [[ ${lines[-1]} == 'inline5: 1 of 2 gates failed: ended' ]]
  done
}

@test "a gate that does not end: stopped at the limit with what it started, the run fails and names it" {
  gate sound '' 'echo sound'
  gate hung '' "echo 'hung: waiting'; sleep 1000 & echo \$! >$BATS_TEST_TMPDIR/child; wait"
  INLINE5_GATE_LIMIT=10 run_ci
  [[ $status == 1 ]]
  [[ $output == *'==== hung: FAILED (stopped: not ended within 10 s) in '* ]]
  [[ $output == *$'\nhung               hung: waiting\n'* ]]
  [[ ${lines[-1]} == 'inline5: 1 of 2 gates failed: hung' ]]
  # Gone, or a zombie that no one has waited for, once the signal has reached
  # it: on a busy machine that may come after the run has ended. A minute is
  # a ceiling.
  child=$(cat "$BATS_TEST_TMPDIR/child")
  for ((tries = 0; tries < 600; tries++)); do
    [[ $(ps -o stat= -p "$child" || true) == [^Z]* ]] || break
    sleep 0.1
  done
  [[ $(ps -o stat= -p "$child" || true) != [^Z]* ]]
}

@test "gates named: only those run, and what they need is installed first" {
  gate first 'tree jq' 'echo first'
  gate second 'bats' 'echo second'
  gate third 'valgrind' 'echo third'
  run_ci third first
  [[ $status == 0 ]]
  [[ ${lines[-1]} == 'inline5: all 2 gates passed' ]]
  [[ $(runs_of first) == 1 && $(runs_of second) == 0 && $(runs_of third) == 1 ]]
  [[ $(cat "$BATS_TEST_TMPDIR/installed") == 'test package valgrind tree jq' ]]
}

@test "a name that is no gate: status 2, it says so, nothing installed or run" {
  gate first '' 'echo first'
  for name in firs ../run '' first/; do
    run_ci first "$name"
    [[ $status == 2 ]]
    [[ $output == "ci: no gate $name (bash .ci/run --list)" ]]
  done
  [[ $(runs_of first) == 0 && ! -f $BATS_TEST_TMPDIR/installed ]]
}

@test "no gate at all: status 2, it says so, nothing installed" {
  run_ci
  [[ $status == 2 ]]
  [[ $output == 'ci: .ci/gates/ holds no gate' ]]
  [[ ! -f $BATS_TEST_TMPDIR/installed ]]
}

@test "--list: each gate and what it checks, nothing installed or run" {
  gate first '' 'echo first'
  gate second '' 'echo second'
  run_ci --list
  [[ $status == 0 ]]
  [[ $output == "first              what first checks
second             what second checks" ]]
  [[ $(runs_of first) == 0 && ! -f $BATS_TEST_TMPDIR/installed ]]
}

@test "CI=true: the gates run through .ci/in-clean-system, given the run's arguments, and the run says where" {
  gate first '' 'echo first'
  gate second '' 'echo second'
  way_in "$in_the_system" '"$status"'
  run_as_ci first
  [[ $status == 0 ]]
  [[ $(cat "$BATS_TEST_TMPDIR/entered") == first ]]
  [[ ${lines[0]} == 'ci: in the clean system that .ci/in-clean-system made: '?* ]]
  [[ ${lines[-1]} == 'inline5: the 1 gate passed' ]]
  [[ $(runs_of first) == 1 && $(runs_of second) == 0 ]]
  # Without CI=true, on this machine as it is.
  rm "$BATS_TEST_TMPDIR/entered"
  for ci in '' false; do
    run timeout 300 env -u INLINE5_CLEAN_SYSTEM CI=$ci bash "$tree/.ci/run" first 3>&-
    [[ $status == 0 && ! -e $BATS_TEST_TMPDIR/entered ]]
    [[ $output != *'in the clean system'* ]]
  done
  [[ $(runs_of first) == 3 ]]
}

@test "CI=true: a gate failing in the clean system fails the run, also where the way in ends with 0" {
  gate sound '' 'echo sound'
  gate failing '' "echo 'failing: what it found'; exit 3"
  way_in "$in_the_system" '"$status"'
  run_as_ci
  [[ $status == 1 ]]
  [[ $output == *'==== failing: FAILED (status 3) in '* ]]
  [[ ${lines[-1]} == 'inline5: 1 of 2 gates failed: failing' ]]
  # A way in that loses the run's status.
  way_in "$in_the_system" 0
  run_as_ci
  [[ $status == 1 ]]
  [[ $output == *$'\ninline5: .ci/in-clean-system ended with status 0, but the run in the clean system recorded 2 of 2 gates, with the statuses below (and seconds): the way into the clean system is at fault\nfailing 3 '* ]]
}

@test "CI=true: a way in that runs no gate, or fewer, fails the run; its own status is the run's" {
  gate first '' 'echo first'
  gate second '' 'echo second'
  way_in 'true' 0
  run_as_ci
  [[ $status == 1 ]]
  [[ ${lines[-1]} == 'inline5: .ci/in-clean-system ended with status 0, but the run in the clean system recorded 0 of 2 gates, with the statuses below (and seconds): the way into the clean system is at fault' ]]
  [[ $(runs_of first) == 0 && $(runs_of second) == 0 ]]
  way_in 'INLINE5_CLEAN_SYSTEM=stand-in bash "$(dirname "$0")/run" first' 0
  run_as_ci
  [[ $status == 1 ]]
  [[ $output == *'recorded 1 of 2 gates, with the statuses below (and seconds): the way into the clean system is at fault'$'\n''first 0 '* ]]
  way_in 'echo "in-clean-system: no system"' 5
  run_as_ci
  [[ $status == 5 ]]
  [[ $output == 'in-clean-system: no system' ]]
}

@test "a gate of a table: a gate for each row, named by it and run with its fields, which its needs name; the file's name runs them all; each gate runs once" {
  gate plain '' 'echo plain'
  printf '# a table\nalpha 1 one\n\n  beta 2 two\n' >"$tree/.ci/variants"
  printf '#!/usr/bin/env bash\n# checks: %s\n# needs: %s\n# rows: .ci/variants\necho "$*" >>%q\necho "varied: $1"\n[[ $1 != beta ]]\n' \
    'variant $1, number $2 ($3)' 'jq tool-$3' "$BATS_TEST_TMPDIR/ran.varied" >"$tree/.ci/gates/varied"
  run_ci --list
  [[ $status == 0 ]]
  [[ $output == "plain              what plain checks
varied-alpha       variant alpha, number 1 (one)
varied-beta        variant beta, number 2 (two)" ]]
  run_ci varied-alpha
  [[ $status == 0 ]]
  [[ $(cat "$BATS_TEST_TMPDIR/ran.varied") == 'alpha 1 one' ]]
  [[ $output == *$'\nvaried-alpha       varied: alpha\n'* ]]
  [[ ${lines[-1]} == 'inline5: the 1 gate passed' ]]
  rm "$BATS_TEST_TMPDIR/ran.varied"
  run_ci varied
  [[ $status == 1 ]]
  [[ $(sort "$BATS_TEST_TMPDIR/ran.varied") == $'alpha 1 one\nbeta 2 two' ]]
  [[ $output == *'==== varied-alpha: passed in '* && $output == *'==== varied-beta: FAILED (status 1) in '* ]]
  [[ ${lines[-1]} == 'inline5: 1 of 2 gates failed: varied-beta' ]]
  [[ $(runs_of plain) == 0 && $(cat "$BATS_TEST_TMPDIR/installed") == 'test package jq tool-one jq tool-two' ]]
  # Named by its file and by its row, or twice: each runs once.
  rm "$BATS_TEST_TMPDIR/ran.varied"
  run_ci varied-beta varied plain plain
  [[ $status == 1 ]]
  [[ $(sort "$BATS_TEST_TMPDIR/ran.varied") == $'alpha 1 one\nbeta 2 two' && $(runs_of plain) == 1 ]]
  [[ ${lines[-1]} == 'inline5: 1 of 3 gates failed: varied-beta' ]]
  for name in varied-gamma varied- alpha; do
    run_ci "$name"
    [[ $status == 2 && $output == "ci: no gate $name (bash .ci/run --list)" ]]
  done
  printf '# no row\n' >"$tree/.ci/variants"
  run_ci plain
  [[ $status == 2 && $output == "ci: .ci/gates/varied: its rows' table .ci/variants has no row" ]]
  rm "$tree/.ci/variants"
  run_ci plain
  [[ $status == 2 && $output == "ci: .ci/gates/varied: its rows' table .ci/variants is not there" ]]
}
