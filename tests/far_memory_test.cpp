// Far memory: a pool with the --memory limit, and the start-up's song buffer sizes under it.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/directory_layout.h"
#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {


TEST(FarMemoryTest, AllocationFailsOnlyPastTheLimit) {
  MachineConfig config;
  config.memoryKb = 64;
  HeadlessMachine headless(config);
  uint8_t* a = DosAllocateFar(40 * 1024);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(DosAllocateFar(24 * 1024 + 1), nullptr);
  uint8_t* b = DosAllocateFar(24 * 1024);  // exactly what is left
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(DosAllocateFar(1), nullptr);
  DosFreeFar(a);
  EXPECT_NE(DosAllocateFar(40 * 1024), nullptr) << "a freed block is given back to the pool";
  DosFreeFar(b);
  DosFreeFar(b);        // freed twice: no effect
  DosFreeFar(nullptr);  // nothing
  EXPECT_EQ(headless.machine().farMemory.used(), 40u * 1024);
}

TEST(FarMemoryTest, BlockRunsStraightAcross64KbAndStartsZeroed) {
  HeadlessMachine headless;
  uint8_t* block = DosAllocateFar(5 * 65536);
  ASSERT_NE(block, nullptr);
  for (uint32_t i = 0; i < 5 * 65536; i += 4096) ASSERT_EQ(block[i], 0);
  block[65535] = 0x12;
  block[65536] = 0x34;  // the next segment, right after
  EXPECT_EQ(block[65535] | block[65536] << 8, 0x3412);
  std::memset(block, 0xAA, 5 * 65536);
  EXPECT_EQ(block[5 * 65536 - 1], 0xAA);
}

TEST(FarMemoryTest, SongBufferTakesTheLargestSizeThatFits) {
  // The directory image first, then 5, 4, 3, 2, 1 times 64 KB until one fits.
  struct Case {
    uint32_t memoryKb;
    uint32_t songBuffer;  // 0: none fits
  };
  for (Case c : {Case{512, 327680}, Case{325, 262144}, Case{200, 196608}, Case{70, 65536},
                 Case{64, 0}}) {
    MachineConfig config;
    config.memoryKb = c.memoryKb;
    HeadlessMachine headless(config);
    ASSERT_NE(DosAllocateFar(kDirectoryBytes), nullptr) << c.memoryKb;
    uint32_t got = 0;
    for (uint32_t n = 5; n >= 1 && got == 0; --n) {
      if (DosAllocateFar(n * 65536) != nullptr) got = n * 65536;
    }
    EXPECT_EQ(got, c.songBuffer) << c.memoryKb << " KB";
  }
}

}  // namespace
