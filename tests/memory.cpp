// SPDX-License-Identifier: MIT
//
// A number longer than the memory the process may use.

#include "harness.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/resource.h>

namespace inline5_test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define INLINE5_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INLINE5_SANITIZED 1
#endif
#endif

struct MemoryCase {
  const char *name;
  std::string_view before; // the input before the run of digits
  char digit;
};

class DigitRunBeyondMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(DigitRunBeyondMemory, IsAReadErrorAndNoLine) {
#ifdef INLINE5_SANITIZED
  GTEST_SKIP() << "a small address-space limit stops the sanitizer runtime "
                  "itself before the program runs";
#endif
  constexpr rlim_t kLimit = rlim_t{16} << 20U;
  std::string input(GetParam().before);
  input.append(std::size_t{2} * kLimit, GetParam().digit);
  input.append(" 5 6\n");
  const Descriptor file = file_holding(input);
  Child setup;
  setup.in = Stream::Given;
  setup.given_input = file.fd;
  setup.address_space = kLimit;
  EXPECT_EQ(run("", setup),
            (Outcome{"", "inline5: read error: Cannot allocate memory\n", 1}));
}

INSTANTIATE_TEST_SUITE_P(Inline5, DigitRunBeyondMemory,
                         testing::Values(MemoryCase{"FirstNumber", "", '9'},
                                         MemoryCase{"SecondNumber", "7 ", '9'},
                                         MemoryCase{"LeadingZeros", "", '0'}),
                         case_name<MemoryCase>);

} // namespace
} // namespace inline5_test
