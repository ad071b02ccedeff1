// The 8259 as the program sees it through ports 0x00 and 0x02: latching, the mask, EOI, and the
// vectors of the machine's three lines.
#include <gtest/gtest.h>

#include <vector>

#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {

std::vector<int> delivered;  // IRQ numbers in the order their handlers ran

void Irq0() { delivered.push_back(0); }
void Irq4() { delivered.push_back(4); }
void Irq6() { delivered.push_back(6); }
void Irq0WithEoi() {
  delivered.push_back(0);
  OutPort(0x00, 0x20);
}

class PicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    delivered.clear();
    SetVector(0x08, Irq0);
    SetVector(0x0C, Irq4);
    SetVector(0x0E, Irq6);
  }
  Pic& pic() { return headless.machine().pic; }
  HeadlessMachine headless;
};

TEST_F(PicTest, ResetMaskLeavesTheProgramsLinesMasked) {
  uint8_t mask = InPort(0x02);
  EXPECT_EQ(mask, 0x7D);
  EXPECT_TRUE(mask & 0x01) << "timer line masked until the program enables it";
  EXPECT_TRUE(mask & 0x10);
  EXPECT_TRUE(mask & 0x40);
  OutPort(0x02, 0xA5);
  EXPECT_EQ(InPort(0x02), 0xA5);
}

TEST_F(PicTest, EachLineRunsItsOwnVector) {
  struct Case {
    int irq;
    uint8_t enable;  // the mask with only this line clear
  };
  for (Case c : {Case{0, 0xFE}, Case{4, 0xEF}, Case{6, 0xBF}}) {
    delivered.clear();
    OutPort(0x02, c.enable);
    pic().Raise(c.irq);
    InPort(0x02);
    ASSERT_EQ(delivered, std::vector<int>{c.irq}) << "IRQ " << c.irq;
    OutPort(0x00, 0x20);
  }
}

TEST_F(PicTest, RequestIsLatchedOnceWhilePending) {
  DisableInterrupts();
  OutPort(0x02, 0xFE);
  pic().Raise(0);
  pic().Raise(0);  // the second tick arrives while the first still waits: lost
  EnableInterrupts();
  OutPort(0x00, 0x20);
  InPort(0x02);
  InPort(0x02);
  EXPECT_EQ(delivered, std::vector<int>{0});
}

TEST_F(PicTest, MaskedRequestWaitsAndComesWhenUnmasked) {
  OutPort(0x02, 0xFF);
  pic().Raise(6);
  for (int i = 0; i < 5; ++i) InPort(0x02);
  EXPECT_TRUE(delivered.empty());
  OutPort(0x02, 0xBF);
  InPort(0x02);
  EXPECT_EQ(delivered, std::vector<int>{6});
}

TEST_F(PicTest, InServiceBlocksUntilEndOfInterrupt) {
  OutPort(0x02, 0xAE);  // IRQ 0, 4, 6 enabled
  pic().Raise(4);
  InPort(0x02);
  ASSERT_EQ(delivered, std::vector<int>{4});  // no EOI from this handler

  pic().Raise(4);
  pic().Raise(6);
  InPort(0x02);
  InPort(0x02);
  EXPECT_EQ(delivered, std::vector<int>{4}) << "same and lower priority wait for the EOI";

  pic().Raise(0);
  InPort(0x02);
  EXPECT_EQ(delivered, (std::vector<int>{4, 0})) << "a higher priority line still comes";

  OutPort(0x00, 0x20);  // ends IRQ 0, the highest in service; IRQ 4 is still in service
  InPort(0x02);
  EXPECT_EQ(delivered, (std::vector<int>{4, 0}));
  EXPECT_EQ(pic().inService(), 0x10);

  OutPort(0x00, 0x20);  // ends IRQ 4: the waiting 4 comes first, then 6 after its EOI
  InPort(0x02);
  OutPort(0x00, 0x20);
  InPort(0x02);
  EXPECT_EQ(delivered, (std::vector<int>{4, 0, 4, 6}));
}

TEST_F(PicTest, OnlyAnEoiForTheLineEndsIt) {
  OutPort(0x02, 0xFE);
  pic().Raise(0);
  InPort(0x02);
  // A rotate command, a no-op, OCW3, an initialization word, a specific EOI of another line.
  for (uint8_t command : {0x00, 0x40, 0x0B, 0x11, 0x61}) OutPort(0x00, command);
  EXPECT_EQ(pic().inService(), 0x01);
  EXPECT_EQ(InPort(0x00), 0x01) << "OCW3 0x0B reads the in-service register";
  OutPort(0x00, 0x0A);
  EXPECT_EQ(InPort(0x00), 0x00) << "OCW3 0x0A reads the request register";
  OutPort(0x00, 0x60);
  EXPECT_EQ(pic().inService(), 0x00);
}

TEST_F(PicTest, HandlerThatSendsEoiTakesEveryTick) {
  SetVector(0x08, Irq0WithEoi);
  OutPort(0x02, 0xFE);
  for (int i = 0; i < 3; ++i) {
    pic().Raise(0);
    InPort(0x02);
  }
  EXPECT_EQ(delivered, (std::vector<int>{0, 0, 0}));
}

}  // namespace
