// SPDX-License-Identifier: MIT
//
// Standard input and output whose open file other processes share, and
// direct I/O (O_DIRECT) on them: a run changes no flag of standard input's
// open file but direct I/O, a read that another holder's direct I/O makes
// fail is made again, and an output that refuses the line is a write error.

#include "harness.hpp"

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace inline5_test {
namespace {

// Where the run reads with direct I/O: a file of the temporary folder, whose
// file system may not require aligned direct I/O (tmpfs does not), or a loop
// device of 512-byte blocks, which does.
enum class Medium { File, Device };

// What another holder of standard input's open file does while the run holds
// its first read, once the run has turned direct I/O off: sets O_NONBLOCK, or
// direct I/O on again, as a second run does when it ends.
struct HolderCase {
  const char *name;
  Medium medium;
  int set;           // the flag the other holder sets
  const char *error; // injected into the held read as well, or none
  Outcome outcome;
  off_t left_at;
};

void PrintTo(const HolderCase &tested, std::ostream *os) {
  *os << tested.name << ": standard input open for direct I/O on a "
      << (tested.medium == Medium::File ? "file" : "loop device")
      << ", another holder sets "
      << (tested.set == O_DIRECT ? "O_DIRECT" : "O_NONBLOCK")
      << " while the run holds its first read, which fails with "
      << (tested.error == nullptr ? "nothing" : tested.error);
}

class OtherHolder : public testing::TestWithParam<HolderCase> {
protected:
  void SetUp() override {
    INLINE5_NEED(Facility::Strace);
    INLINE5_NEED(GetParam().medium == Medium::File ? Facility::DirectIo
                                                   : Facility::LoopDevice);
  }
};

// What standard input holds; the run finds it off any block boundary.
constexpr const char *kHeld = "1 2-3 4\n";
constexpr off_t kStart = 3;

TEST_P(OtherHolder, KeepsItsFlagsAndDirectIoDoesNotFailTheRun) {
  const HolderCase &tested = GetParam();
  const NamedFile file(kHeld);
  const Stream input =
      tested.medium == Medium::File
          ? opened(file.path.c_str(), O_RDONLY | O_DIRECT)
          : block_device_holding(kHeld, LogicalBlock::Small, O_DIRECT);
  const int fd = input.fd.fd;
  ASSERT_EQ(lseek(fd, kStart, SEEK_SET), kStart);
  std::atomic<bool> ended{false};
  std::thread holder([&] {
    int flags = 0;
    while (!ended && ((flags = fcntl(fd, F_GETFL)) & O_DIRECT) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
      (void)fcntl(fd, F_SETFL, flags | tested.set);
    }
  });
  std::string held = "delay_enter=1000000:when=1";
  if (tested.error != nullptr) {
    held += std::string(":error=") + tested.error;
  }
  const Outcome outcome =
      run(input, {.under = traced(path_of(fd), "^read$", held)});
  ended = true;
  holder.join();
  EXPECT_EQ(outcome, tested.outcome);
  EXPECT_EQ(fcntl(fd, F_GETFL) & (O_DIRECT | O_NONBLOCK), O_DIRECT | tested.set)
      << "the flags of O_DIRECT and O_NONBLOCK after the run";
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), tested.left_at);
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, OtherHolder,
    testing::Values(
        HolderCase{"KeepsAFlagSetMeanwhile", Medium::File, O_NONBLOCK, nullptr,
                   written("-3 4\n"), kStart + 4},
        HolderCase{"FailedRunKeepsAFlagSetMeanwhile",
                   Medium::File,
                   O_NONBLOCK,
                   "EIO",
                   {"", "inline5: read error: Input/output error\n", 1},
                   kStart},
        HolderCase{"BlockDeviceReadAgainWhereDirectIoIsSetOnUnderTheRun",
                   Medium::Device, O_DIRECT, nullptr, written("-3 4\n"),
                   kStart + 4},
        HolderCase{"FileReadAgainWhereDirectIoIsSetOnUnderTheRun", Medium::File,
                   O_DIRECT, nullptr, written("-3 4\n"), kStart + 4}),
    case_name<HolderCase>);

// Standard output open for direct I/O on a block device, which refuses a
// write of four bytes: a write error, and nothing written.
TEST(Inline5, DirectIoBlockDeviceOutputRefusesTheLine) {
  INLINE5_NEED(Facility::LoopDevice);
  const Stream output =
      block_device_holding("", LogicalBlock::Small, O_WRONLY | O_DIRECT);
  EXPECT_EQ(run(pipe_holding("3 4\n"), output),
            (Outcome{"", "inline5: write error: Invalid argument\n", 1}));
  const Stream device = opened(path_of(output.fd.fd).c_str(), O_RDONLY);
  EXPECT_EQ(read_rest(device.fd.fd), std::string(kDeviceSize, '\n'));
}

} // namespace
} // namespace inline5_test
