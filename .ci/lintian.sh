# SPDX-License-Identifier: MIT
# Sourced by the gates that run lintian on a package.

# Runs lintian on the package $1 and fails on any error or warning; prints
# what it found: how many of its checks ran on the package (from its debug
# output, so that a lintian that checks nothing cannot pass), and its tags.
lintian_clean() {
  local package=$1 log checks tags
  log=$work/lintian-$(basename "$package").log
  lintian --debug --display-info --color never "$package" >"$log" 2>&1 ||
    fail "$(cat "$log")" "lintian failed on $package"
  checks=$(grep -c -E '^Check [^ ]+ for binary:inline5_[^ ]+ done' "$log" || true)
  tags=$(grep -E '^[EWIPXON]: ' "$log" | grep -v '^N: ' || true)
  ((checks > 0)) || fail "$(cat "$log")" "lintian ran no check on $package"
  if grep -q -E '^[EW]: ' <<<"$tags"; then
    fail "$tags" "lintian found errors or warnings in $package"
  fi
  echo "lintian: $checks checks on $(basename "$package"), no error or warning${tags:+; $(paste -s -d ';' <<<"$tags")}"
}
