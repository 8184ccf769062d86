# shellcheck shell=bash
# SPDX-License-Identifier: MIT
#
# Sourced by the bare-system gate of .ci/gates/, with a row of
# .ci/releases as arguments, a Debian release's codename and number: on a
# minimal system of that release, made anew by mmdebstrap (its minbase
# variant: the packages of priority required, and apt) with a clone of the
# checkout in it, each workflow of prerequisites as the README gives it, as
# an ordinary user after bash prerequisites as root; then the package
# installed, its manual page and its removal (.ci/bare-system-workflows).
# Each step's line in the log names the release. The packages that apt
# fetches there are kept in the cache folder, a folder for each release,
# for the next run.
# shellcheck source=.ci/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
release=$1 number=$2
# The gate of the release, which its messages name; the README's statements
# name the gate of every release.
family=$gate
gate=$gate-$release
need mmdebstrap

tree=$(clone inline5)
# The system runs the workflows with the build slots' folder of this one
# mounted in it, at its own path.
INLINE5_BUILD_SLOT_FOLDER=$("$build_slot" --folder)
mapfile -t environment < <(environment_of root /root /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
enter=$(printf '%q ' bash "$top/.ci/enter-system")\"\$1\"$(printf ' %q' --bind "$INLINE5_BUILD_SLOT_FOLDER" -- \
  env -i "${environment[@]}" bash /tmp/bare-system-workflows "$release")
reports=$(reports_folder "$work/reports")
cached_packages "$ci_cache/apt/$release"
# dpkg need not sync what it writes on a system that goes at the end.
mmdebstrap --variant=minbase --quiet --dpkgopt=force-unsafe-io "${mmdebstrap_take[@]}" \
  --customize-hook="copy-in '$tree' /tmp" \
  --customize-hook="copy-in '$tree/.ci/bare-system-workflows' /tmp" \
  --customize-hook="$enter" "${mmdebstrap_keep[@]}" \
  --customize-hook="copy-out /tmp/test-workflow.log '$work'" \
  --customize-hook="copy-out /tmp/reports '$work'" \
  "$release" /dev/null 2>&1 | tee "$work/bare.log" || {
  grep -q "^== $release: bash prerequisites build\$" "$work/bare.log" ||
    fail "mmdebstrap could not make a minimal $release: its reason is above"
  fail "a workflow failed on a minimal $release (above)"
}
mapfile -t results < <(grep -E "^$release (build|test|package|installed|manual|removed): ." "$work/bare.log")
((${#results[@]} == 6)) || fail 'not every workflow passed (above)'
# The versions that the README gives for the release, as "Debian 13 has GCC
# 14, CMake 3.31 and GoogleTest 1.16" in a statement that this gate shows,
# are those of the release's packages, each up to where the README stops.
read -r _ found _ gcc _ cmake _ gtest < <(sed -n "s/^$release toolchain: //p" "$work/bare.log") ||
  fail "the workflows on a minimal $release did not say its toolchain's versions"
[[ ${found%:} == "$number" ]] ||
  fail "the minimal $release is Debian ${found%:}, not $number as .ci/releases has it"
# The README's statements whose shown-by comment names this gate, from the
# one reader of the documents: only this gate has the release's packages to
# compare their versions with. (grep reads all that the reader writes: it
# stops at no first match, which would close the pipe under it.)
promised=$("$top/tests/read-document" --shown-by "gate $family" "$top/README.md" |
  grep -oE "Debian $number has GCC [0-9]+(\.[0-9]+)*, CMake [0-9]+(\.[0-9]+)* and GoogleTest [0-9]+(\.[0-9]+)*") ||
  fail "README.md does not say which GCC, CMake and GoogleTest Debian $number has, in the statements that this gate shows"
promised=${promised%%$'\n'*}
read -r _ _ _ _ gcc_given _ cmake_given _ _ gtest_given <<<"${promised//,/}"
for pair in "GCC $gcc $gcc_given" "CMake $cmake $cmake_given" "GoogleTest $gtest $gtest_given"; do
  read -r name have given <<<"$pair"
  [[ $have == "$given" || $have == "$given".* ]] ||
    fail "README.md says that Debian $number has $name $given; its $release has $name $have"
done
# someone cannot make a loop device: the block-device cases skip.
lacking_on ordinary-user
tests_passed "$work/test-workflow.log" "the test workflow on a minimal $release" \
  "$reports" "${lacking[@]}" >/dev/null
pass "on a minimal $release: ${results[*]#"$release "}; GCC $gcc, CMake $cmake and GoogleTest $gtest, as README.md gives them"
