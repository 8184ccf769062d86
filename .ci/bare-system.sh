# shellcheck shell=bash
# SPDX-License-Identifier: MIT
#
# Sourced by each bare-system gate of .ci/gates/, with the Debian release
# (its codename: bookworm, trixie) as argument: on a minimal system of that
# release, made anew by mmdebstrap (its minbase variant: the packages of
# priority required, and apt) with a clone of the checkout in it, each
# workflow of prerequisites as the README gives it, as an ordinary user
# after bash prerequisites as root; then the package installed, its manual
# page and its removal. Each step's line in the log names the release. The
# packages that apt fetches there are kept in the cache folder, a folder
# for each release, for the next run.
# shellcheck source=.ci/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
release=$1
need mmdebstrap

tree=$(clone inline5)
# The release is the first line of the script; the rest is as it stands.
{ printf 'release=%q\n' "$release" && cat; } >"$work/workflows" <<'WORKFLOWS'
set -euo pipefail
useradd --create-home --user-group someone
mv /tmp/inline5 ~someone/inline5
chown -R someone: ~someone/inline5
# Its compilers take the build slots of the machine around it, whose folder
# is mounted at the launcher's own place, by the launcher of the clone.
export CMAKE_CXX_COMPILER_LAUNCHER=/home/someone/inline5/.ci/build-slot
export CMAKE_CXX_LINKER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER
unset INLINE5_BUILD_SLOT_FOLDER
as_someone() { runuser -u someone -- bash -c 'cd ~/inline5 && '"$1"; }
# The workflow $2 as someone, on a system with the list $1 and nothing more;
# the last line of its output that matches $3 is shown.
workflow() {
  echo "== $release: bash prerequisites $1"
  (cd ~someone/inline5 && bash prerequisites "$1") >/tmp/prerequisites.log 2>&1 ||
    { cat /tmp/prerequisites.log; exit 1; }
  echo "== $release: $2"
  as_someone "$2" >/tmp/workflow.log 2>&1 || { tail -n 80 /tmp/workflow.log; exit 1; }
  echo "$release $1: $(grep -E "$3" /tmp/workflow.log | tail -n 1)"
}
workflow build "cmake --workflow --preset default && printf '007 +4\n' | build/inline5" '^7 4$'
workflow test 'cmake --workflow --preset test' '^100% tests passed'
cp /tmp/workflow.log /tmp/test-workflow.log
# The release's compiler, CMake and GoogleTest, which the README names.
echo "$release toolchain: Debian $(. /etc/os-release && echo "$VERSION_ID"):" \
  "GCC $(g++ -dumpfullversion) CMake $(cmake --version | sed -n '1s/^cmake version //p')" \
  "GoogleTest $(dpkg-query -W -f='${Version}' libgtest-dev | sed 's/-[^-]*$//')"
# The test list out again, and what it alone brought.
apt-get purge -q -y --autoremove libgtest-dev strace >/dev/null
workflow package 'cmake --workflow --preset package' 'package: .* generated'
# The package installed and removed as root, as the README has it.
(cd ~someone/inline5 && apt-get install -q -y ./build/inline5_*.deb) >/tmp/install.log 2>&1 ||
  { cat /tmp/install.log; exit 1; }
echo "$release installed: $(printf '007 +4\n' | inline5)"
# The manual page of the package, with what the doc list brings.
(cd ~someone/inline5 && bash prerequisites doc) >/tmp/doc.log 2>&1 || { cat /tmp/doc.log; exit 1; }
as_someone 'man inline5' >/tmp/man.log 2>&1 || { cat /tmp/man.log; exit 1; }
echo "$release manual: $(awk 'after_name && sub(/^ +inline5 - /, "inline5 - ") { print; exit } { after_name = $0 == "NAME" }' /tmp/man.log)"
apt-get remove -q -y inline5 >/tmp/remove.log 2>&1 || { cat /tmp/remove.log; exit 1; }
if command -v inline5; then echo 'apt-get remove left inline5'; exit 1; fi
echo "$release removed: no inline5"
WORKFLOWS
mkdir "$work/bare-build"
# The system $1 runs the workflows with the build slots' folder of this one
# mounted in it, where mmdebstrap's root or unshare mode lets it mount.
slots=${INLINE5_BUILD_SLOT_FOLDER:-/run/lock/inline5-builds}
"$build_slot" true
cat >"$work/enter" <<ENTER
inside=\$1/run/lock/inline5-builds
mkdir -p "\$inside"
mount --bind '$slots' "\$inside" ||
  echo 'bare-system: the build slots of the machine cannot be mounted in the new system: its builds have slots of their own'
status=0
chroot "\$1" bash /tmp/workflows || status=\$?
! mountpoint -q "\$inside" || umount "\$inside"
exit "\$status"
ENTER
cached_packages "$ci_cache/apt/$release"
# dpkg need not sync what it writes on a system that goes at the end.
mmdebstrap --variant=minbase --quiet --dpkgopt=force-unsafe-io "${mmdebstrap_take[@]}" \
  --customize-hook="copy-in '$tree' /tmp" \
  --customize-hook="copy-in '$work/workflows' /tmp" \
  --customize-hook="bash '$work/enter' \"\$1\"" "${mmdebstrap_keep[@]}" \
  --customize-hook="copy-out /tmp/test-workflow.log '$work'" \
  --customize-hook="copy-out /home/someone/inline5/build-test/Testing '$work/bare-build'" \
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
read -r _ number _ gcc _ cmake _ gtest < <(sed -n "s/^$release toolchain: //p" "$work/bare.log") ||
  fail "the workflows on a minimal $release did not say its toolchain's versions"
number=${number%:}
# The README's statements whose shown-by comment names this gate, from the
# one reader of the documents: only this gate has the release's packages to
# compare their versions with. (grep reads all that awk writes: it stops at
# no first match, which would close the pipe under awk.)
promised=$("$top/tests/read-document" "$top/README.md" |
  awk -F '\t' -v gate="gate $gate" '$1 == "statement" { said[$2] = $5 }
    $1 == "shown-by" { n = split($4, names, / *, */); for (i = 1; i <= n; i++) if (names[i] == gate) shown[$2] = 1 }
    END { for (s in shown) print said[s] }' |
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
tests_passed "$work/test-workflow.log" "the test workflow on a minimal $release" \
  "$work/bare-build" LoopDevice >/dev/null
pass "on a minimal $release: ${results[*]#"$release "}; GCC $gcc, CMake $cmake and GoogleTest $gtest, as README.md gives them"
