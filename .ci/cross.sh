# shellcheck shell=bash
# SPDX-License-Identifier: MIT
#
# Sourced by the cross gate of .ci/gates/, with a row of .ci/architectures
# as arguments (a Debian architecture, its GNU triplet, its word size, its
# byte order, the package that runs its programs here and what the tests
# lack there): builds the program and its tests for that
# architecture by Debian's cross compiler (cmake/debian-cross.cmake), with
# GoogleTest built for it from /usr/src/googletest, runs the tests through
# the emulator, and checks the program beyond them: the C library as its one
# shared library, and a pair read at an offset beyond 4 GiB of a file.
# Debian 12's gcc-12-TRIPLET conflicts with gcc-multilib, which other
# projects' builds may want installed: where g++-12-TRIPLET is not installed,
# its package and gcc-12-TRIPLET's are fetched by apt and unpacked here, not
# installed (the rest of the toolchain is, by the gate's needs line).
# shellcheck source=.ci/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake ninja ctest readelf apt-get dpkg-deb jq

arch=$1 triplet=$2 bits=$3 order=$4 runner=$5
lacking_of "$6"
# The gate of the architecture, which its messages name.
gate=$gate-$arch
# Two compiles at once, each in a build slot; four tests at once, since
# some of them wait (a read held for a second under strace, a time-out),
# and tests side by side overlap their waits.
jobs=2
test_jobs=4
started=$SECONDS

tree=$(clone "$gate")
compiler=$(command -v "$triplet-g++-12" || true)
if [[ -z $compiler ]]; then
  # The compiler's own files, beside those of the installed packages that
  # it finds by its relative paths: the target's libraries and headers.
  unpacked=$work/compiler
  mkdir -p "$unpacked"
  (cd "$work" && apt-get -q -o APT::Sandbox::User=root download "gcc-12-$triplet" "g++-12-$triplet") \
    >"$work/apt.log" 2>&1 || fail "$(cat "$work/apt.log")" "apt-get could not fetch g++-12-$triplet (above)"
  for package in "$work"/g*-12-"$triplet"_*.deb; do
    dpkg-deb -x "$package" "$unpacked"
  done
  libexec=$unpacked/usr/lib/gcc-cross/$triplet/12
  for file in "/usr/lib/gcc-cross/$triplet/12"/*; do
    [[ -e $libexec/${file##*/} ]] || ln -s "$file" "$libexec/"
  done
  ln -s "/usr/$triplet" "$unpacked/usr/$triplet"
  compiler=$unpacked/usr/bin/$triplet-g++-12
  [[ -x $compiler ]] || fail "g++-12-$triplet has no $triplet-g++-12"
fi
toolchain=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/debian-cross.cmake"
  -DINLINE5_TRIPLET="$triplet" -DINLINE5_CROSS_CXX="$compiler" -DCMAKE_BUILD_TYPE=Release)

# GoogleTest for the target, from Debian's source of it, at -Og as the
# tests' own code is built (tests/CMakeLists.txt): in about half the time of
# the Release build's -O3, and the tests wait for the program, not for it.
gtest=$work/gtest
{ cmake -S /usr/src/googletest -B "$work/gtest-build" "${toolchain[@]}" -DBUILD_GMOCK=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE='-Og -DNDEBUG' -DCMAKE_INSTALL_PREFIX="$gtest" &&
  cmake --build "$work/gtest-build" -j "$jobs" &&
  cmake --install "$work/gtest-build"; } >"$work/gtest.log" 2>&1 ||
  fail "$(tail -n 40 "$work/gtest.log")" "GoogleTest did not build for $arch (above)"
config=$(dirname "$(find "$gtest" -name GTestConfig.cmake -print -quit)")

# The program and its tests, as the test preset builds them (warnings are
# errors), and nothing else.
build=$work/build
{ cmake -S "$tree" -B "$build" "${toolchain[@]}" -DINLINE5_GTEST="$gtest" -DGTest_DIR="$config" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DBUILD_TESTING=ON &&
  cmake --build "$build" -j "$jobs" --target inline5 inline5_tests; } >"$work/build.log" 2>&1 ||
  fail "$(tail -n 40 "$work/build.log")" "the program or its tests did not build for $arch (above)"
built=$((SECONDS - started))

# The binary is the target's.
header=$(readelf -h "$build/inline5")
{ grep -q "Class: *ELF$bits\$" <<<"$header" && grep -q "Data: *2's complement, $order endian" <<<"$header"; } ||
  fail "$header" "the program is not a $bits-bit $order-endian binary, as $arch's are"
machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
# Its one shared library is the C library, as bench/startup checks natively:
# libc.so.6, and on some architectures the C library's own dynamic loader,
# which runs every program already (where the stack protector's guard is a
# variable of the loader's rather than a thread's: ARM, MIPS, RISC-V).
libraries=$(readelf -d "$build/inline5" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | paste -s -d ' ')
loader=$(readelf -l "$build/inline5" | sed -n 's/.*\[Requesting program interpreter: \(.*\)\]$/\1/p')
[[ $libraries == libc.so.6 || $libraries == "libc.so.6 ${loader##*/}" ]] ||
  fail "on $arch the program needs the shared libraries: $libraries (libc.so.6 is wanted, and at most its loader ${loader##*/})"

# The tests, through the emulator; the program they start too.
emulated=$build/tests/inline5-emulated
[[ -x $emulated ]] || fail "the build made no $emulated to run the program through the emulator"
through=$(sed -n "s|^exec \(.*\) '$build/inline5' .*|\1|p" "$emulated" | tr -d "'")
echo "the program runs through: $through"
# By a program of the package that the row names: qemu-user's, or the
# dynamic loader of Debian's cross C library.
dpkg-query -S "${through%% *}" 2>/dev/null | grep "^$runner: " >/dev/null ||
  fail "on $arch the program runs through ${through:-nothing}, not by a program of $runner, as .ci/architectures has it"
# The quick start's example, the last command of its build line as the one
# reader of the documents gives it, run first through the emulator: the
# tests then compare what it prints with what the README says
# (Figures/QuickStartLine).
example=$("$tree/tests/read-document" "$tree/README.md" 'Quick start' | sed -n 2p)
example=${example##*&& }
[[ $example == *build/inline5* ]] || fail "README.md: the quick start's build line does not end by running build/inline5: $example"
line=$(bash -c "${example//build\/inline5/\"\$0\"}" "$emulated" 2>&1) ||
  fail "the quick start's example, $example, failed through the emulator: $line"
reports=$(reports_folder "$work/reports")
INLINE5_UNDER_TEST=$emulated GTEST_OUTPUT=$reports ctest --test-dir "$build" -V -j "$test_jobs" --no-tests=error \
  >"$work/ctest.log" 2>&1 || fail "$(grep -E -A 30 '^[0-9]+: \[  FAILED  \]|\*\*\*(Failed|Timeout)' "$work/ctest.log" | sed -n 1,120p)
$(sed -n '/tests passed/,$p' "$work/ctest.log")" "the tests failed on $arch (above)"
summary=$(tests_passed "$work/ctest.log" "ctest on $arch" "$reports" "${lacking[@]}")
total=${summary#*out of }
total=${total%%,*}
skips=$(skips_of "$reports")
skipped=0
[[ -z $skips ]] || skipped=$(wc -l <<<"$skips")
ran=$((total - skipped))
[[ -z $skips ]] || cut -f 1,3 <<<"$skips" | sed "s/^/skipped on $arch: /; s/\t/: /"
lacked=$(cut -f 2 <<<"$skips" | sort -u | paste -s -d ' ')
tested=$((SECONDS - started - built))

# Beyond the tests: a pair at 5 GiB into a file, which on a 32-bit system
# only a 64-bit file offset reaches, and the offset set back after it.
big=$work/big
printf '1 2-3 4,rest\n' | dd of="$big" bs=1 seek=$((5 << 30)) status=none
rest=$({ dd bs=1 skip=$((5 << 30)) count=0 status=none && "$emulated" && "$emulated" && cat; } <"$big" 2>&1) ||
  fail "$rest" "on $arch the program failed on a pair 5 GiB into a file"
[[ $rest == $'1 2\n-3 4\n,rest' ]] ||
  fail "on $arch a pair 5 GiB into a file gave: $rest"

pass "$arch ($machine, $bits-bit, $order-endian): $(counted "$ran" test) ran, $ran passed, $skipped skipped${lacked:+ (lacking $lacked)} of $total; needs $libraries; a pair 5 GiB into a file read and the offset set back; built in $built s, tested in $tested s"
