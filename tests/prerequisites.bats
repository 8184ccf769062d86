#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
#
# The prerequisites script, run as a user runs it, with stand-ins on PATH for
# what it asks and runs: dpkg-query (which packages are in which state), id
# (who runs it), sudo and apt-get (each call noted, and whether it works).
# Nothing is installed. Each case checks the status, the output and what the
# script ran.

setup() {
  stand_ins=$BATS_TEST_TMPDIR/bin
  calls=$BATS_TEST_TMPDIR/calls
  mkdir "$stand_ins"
  : >"$calls"
  # The tools the script uses besides these, and nothing else of the system.
  for tool in bash env grep sort cat; do
    ln -s "$(command -v "$tool")" "$stand_ins/$tool"
  done
  export CALLS=$calls STATES=$BATS_TEST_TMPDIR/states UID_OF_CALLER=1000
  : >"$STATES"
  # dpkg-query -W -f=FORMAT PACKAGE: the package's status from the states
  # file ("PACKAGE STATUS" lines), as dpkg-query prints it.
  stand_in dpkg-query '
    status=$(sed -n "s/^${3} //p" "$STATES")
    [[ -n $status ]] || { echo "dpkg-query: no packages found matching $3" >&2; exit 1; }
    printf "%s\n" "$status"'
  stand_in id '[[ $1 == -u ]] && echo "$UID_OF_CALLER"'
  stand_in apt-get 'echo "apt-get $*" >>"$CALLS"; exit "${APT_STATUS:-0}"'
  ln -s "$(command -v sed)" "$stand_ins/sed"
  script=$BATS_TEST_DIRNAME/../prerequisites
}

# A stand-in command $1 that runs the bash code $2.
stand_in() {
  printf '#!/bin/bash\n%s\n' "$2" >"$stand_ins/$1"
  chmod +x "$stand_ins/$1"
}

# sudo that runs what it is given (as root); that refuses the user, as real
# sudo does one in no sudoers file (sudo -v included); or that lets the user
# in (sudo -v) but refuses each command, as for one whose sudoers entry names
# other commands; each call noted.
sudo_that() {
  case $1 in
  works) stand_in sudo 'echo "sudo $*" >>"$CALLS"; [[ $1 == -v ]] || UID_OF_CALLER=0 exec "$@"' ;;
  refuses) stand_in sudo 'echo "sudo $*" >>"$CALLS"
      echo "Sorry, user $USER may not run sudo on this host." >&2; exit 1' ;;
  refuses-commands) stand_in sudo 'echo "sudo $*" >>"$CALLS"; [[ $1 == -v ]] && exit 0
      echo "Sorry, user $USER is not allowed to execute '"'"'$*'"'"' as root on this host." >&2; exit 1' ;;
  esac
}

# Packages in their states: installed ones, and others as "PACKAGE=STATUS".
given_installed() {
  local package
  for package; do
    case $package in
    *=*) echo "${package%%=*} ${package#*=}" >>"$STATES" ;;
    *) echo "$package install ok installed" >>"$STATES" ;;
    esac
  done
}

run_prerequisites() {
  run env PATH="$stand_ins" bash "$script" "$@"
}

@test "no word: usage, status 2, nothing run" {
  run_prerequisites
  [[ $status == 2 ]]
  [[ $output == 'usage: bash prerequisites build|test|package|doc|PACKAGE...' ]]
  [[ ! -s $CALLS ]]
}

@test "each list installed: nothing run, nothing said" {
  given_installed g++ cmake ninja-build make gzip libgtest-dev strace \
    dpkg-dev file binutils man-db
  for word in build test package doc; do
    run_prerequisites "$word"
    [[ $status == 0 && -z $output ]]
  done
  [[ ! -s $CALLS ]]
}

@test "a package in any state but installed is missing; held or to be removed is installed" {
  given_installed g++ cmake gzip 'ninja-build=hold ok installed' 'make=deinstall ok installed' \
    'libgtest-dev=deinstall ok config-files' 'strace=install ok half-configured'
  UID_OF_CALLER=0
  run_prerequisites test
  [[ $status == 0 ]]
  [[ $output == 'prerequisites: installing libgtest-dev strace' ]]
  [[ $(cat "$CALLS") == "apt-get update -q
apt-get install -y -q --no-install-recommends libgtest-dev strace" ]]
}

@test "as root: apt-get refreshes the lists and installs what is missing, once each" {
  given_installed cmake make gzip
  UID_OF_CALLER=0
  run_prerequisites build test package tree
  [[ $status == 0 ]]
  [[ $output == 'prerequisites: installing binutils dpkg-dev file g++ libgtest-dev ninja-build strace tree' ]]
  [[ $(cat "$CALLS") == "apt-get update -q
apt-get install -y -q --no-install-recommends binutils dpkg-dev file g++ libgtest-dev ninja-build strace tree" ]]
}

@test "doc: man-db alone, the build's packages missing or not" {
  given_installed g++ cmake
  UID_OF_CALLER=0
  run_prerequisites doc
  [[ $status == 0 ]]
  [[ $output == 'prerequisites: installing man-db' ]]
  [[ $(cat "$CALLS") == "apt-get update -q
apt-get install -y -q --no-install-recommends man-db" ]]
}

@test "as root, apt-get failing: status 1, and it says so" {
  given_installed g++ cmake make gzip
  UID_OF_CALLER=0
  export APT_STATUS=100
  run_prerequisites build
  [[ $status == 1 ]]
  [[ ${lines[-1]} == 'prerequisites: apt-get could not install ninja-build (above)' ]]
}

@test "a user with sudo: sudo runs apt-get" {
  given_installed g++ cmake make gzip
  sudo_that works
  run_prerequisites build
  [[ $status == 0 ]]
  [[ $output == 'prerequisites: installing ninja-build' ]]
  [[ $(cat "$CALLS") == "sudo -v
sudo apt-get update -q
apt-get update -q
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ninja-build
apt-get install -y -q --no-install-recommends ninja-build" ]]
}

@test "a user whom sudo refuses: its refusal, no word of installing, status 1, and the command to run as root" {
  given_installed g++ cmake make gzip
  sudo_that refuses
  run_prerequisites build
  [[ $status == 1 ]]
  [[ $output == "Sorry, user $USER may not run sudo on this host.
prerequisites: sudo refused (above); missing ninja-build; as root, run:
  apt-get update && apt-get install --no-install-recommends ninja-build" ]]
  [[ $(cat "$CALLS") == 'sudo -v' ]]
}

@test "a user whom sudo lets in but refuses apt-get: status 1, and the command to run as root" {
  given_installed g++ cmake make gzip
  sudo_that refuses-commands
  run_prerequisites build
  [[ $status == 1 ]]
  [[ ${lines[0]} == 'prerequisites: installing ninja-build' ]]
  [[ ${lines[-3]} == "Sorry, user $USER is not allowed to execute 'apt-get update -q' as root on this host." ]]
  [[ ${lines[-2]} == 'prerequisites: sudo could not install ninja-build; as root, run:' ]]
  [[ ${lines[-1]} == '  apt-get update && apt-get install --no-install-recommends ninja-build' ]]
  [[ $(cat "$CALLS") == 'sudo -v
sudo apt-get update -q' ]]
}

@test "a user without sudo: status 1, and the command to run as root; nothing run" {
  given_installed g++ make gzip
  run_prerequisites build
  [[ $status == 1 ]]
  [[ $output == 'prerequisites: missing cmake ninja-build; as root, run:
  apt-get update && apt-get install --no-install-recommends cmake ninja-build' ]]
  [[ ! -s $CALLS ]]
}

@test "not a Debian system: the packages to install, status 0, nothing run" {
  rm "$stand_ins/dpkg-query"
  run_prerequisites build
  [[ $status == 0 ]]
  [[ $output == 'prerequisites: not a Debian system; install these yourself: g++ cmake ninja-build make gzip' ]]
  [[ ! -s $CALLS ]]
}
