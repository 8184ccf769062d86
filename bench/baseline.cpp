// SPDX-License-Identifier: MIT
//
// The floor for bench/startup: the least a program that reads the pair with
// one scanf and writes it with one printf can cost. It checks nothing and
// handles no fault; it is built with the same compiler and flags as inline5
// and is never installed.

#include <cstdio>

int main() {
  int first = 0;
  int second = 0;
  // Taken into a variable only because the fortified scanf must not have its
  // result dropped; it is not looked at.
  const int assigned = std::scanf("%d %d", &first, &second);
  static_cast<void>(assigned);
  static_cast<void>(std::printf("%d %d\n", first, second));
  return 0;
}
