// The MIDI interface board as the program's port accesses see it.
#include <gtest/gtest.h>

#include <ostream>

#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {

constexpr uint16_t kData = 0xE0D0, kStatus = 0xE0D2;

// One port access and what a read must answer (-1: a write, nothing to check).
struct Step {
  bool write;
  uint16_t port;
  uint8_t value;
};
Step Out(uint16_t port, uint8_t value) { return {true, port, value}; }
Step In(uint16_t port, uint8_t expected) { return {false, port, expected}; }

struct BoardCase {
  const char* name;
  bool present;
  bool neverAcknowledgeUart;
  std::vector<Step> steps;
  std::vector<uint8_t> sent;  // what reaches the instrument
};

// Shown by its name, so test listings stay one short line.
void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

class Mpu401Test : public ::testing::TestWithParam<BoardCase> {};

TEST_P(Mpu401Test, AnswersAsTheBoardWould) {
  const BoardCase& c = GetParam();
  MachineConfig config;
  config.boardPresent = c.present;
  config.boardNeverAcknowledgesUart = c.neverAcknowledgeUart;
  HeadlessMachine headless(config);
  for (size_t i = 0; i < c.steps.size(); i++) {
    const Step& s = c.steps[i];
    if (s.write) {
      OutPort(s.port, s.value);
    } else {
      EXPECT_EQ(InPort(s.port), s.value) << "step " << i;
    }
  }
  EXPECT_EQ(headless.midiOut.Values(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mpu401Test,
    ::testing::Values(
        BoardCase{"ResetAndUartModeAreAcknowledged", true, false,
                  {In(kStatus, 0x80), Out(kStatus, 0xFF), In(kStatus, 0x00), In(kData, 0xFE),
                   In(kStatus, 0x80), Out(kStatus, 0x3F), In(kStatus, 0x00), In(kData, 0xFE),
                   In(kStatus, 0x80), Out(kData, 0x90), Out(kData, 0x3C), Out(kData, 0x40)},
                  {0x90, 0x3C, 0x40}},
        BoardCase{"DataOutsideUartModeGoesNowhere", true, false,
                  {Out(kData, 0x90), Out(kStatus, 0x3F), In(kData, 0xFE), Out(kData, 0xF8),
                   Out(kStatus, 0xFF), In(kData, 0xFE), Out(kData, 0xFC)},
                  {0xF8}},
        BoardCase{"AResetForgetsWhatWaited", true, false,
                  {Out(kStatus, 0xFF), Out(kStatus, 0xFF), In(kData, 0xFE), In(kStatus, 0x80)},
                  {}},
        BoardCase{"AbsentReadsAllOnesAndAcknowledgesNothing", false, false,
                  {In(kStatus, 0xFF), Out(kStatus, 0xFF), In(kStatus, 0xFF), In(kData, 0xFF),
                   Out(kStatus, 0x3F), Out(kData, 0x90)},
                  {}},
        BoardCase{"TheHookAcknowledgesTheResetOnly", true, true,
                  {Out(kStatus, 0xFF), In(kData, 0xFE), Out(kStatus, 0x3F), In(kStatus, 0x80),
                   Out(kData, 0x90)},
                  {0x90}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mpu401Input, BytesFromTheInstrumentWaitAndRaiseIrq6InUartModeOnly) {
  HeadlessMachine headless;
  Machine& machine = headless.machine();
  headless.midiIn.Feed({0x90});
  headless.Run_us(100);
  EXPECT_EQ(InPort(kStatus), 0x80) << "outside UART mode nothing is taken";
  EXPECT_EQ(machine.pic.pending() & 0x40, 0);

  OutPort(kStatus, 0x3F);
  EXPECT_EQ(InPort(kData), 0xFE);
  headless.midiIn.Feed({0x3C, 0x40});
  headless.Run_us(1000);  // three bytes down the cable: 640 us
  EXPECT_NE(machine.pic.pending() & 0x40, 0) << "IRQ 6 requested";
  std::vector<uint8_t> got;
  while (!(InPort(kStatus) & 0x80)) got.push_back(InPort(kData));
  EXPECT_EQ(got, (std::vector<uint8_t>{0x90, 0x3C, 0x40})) << "in arrival order";
}

// An instrument that keeps sending while nothing listens (before UART mode) fills the waiting
// bytes only up to their limit: what comes past it is lost, the oldest still come first.
TEST(Mpu401Input, WhileNothingListensTheWaitingBytesStopAtTheirLimit) {
  HeadlessMachine headless;
  Machine& machine = headless.machine();
  std::vector<uint8_t> clock(MidiInQueue::kMaxWaiting - 1, 0xF8);
  machine.MidiIn(machine.Now_us(), std::vector<uint8_t>{0x90});
  machine.MidiIn(machine.Now_us(), clock);
  machine.MidiIn(machine.Now_us(), std::vector<uint8_t>{0xFE, 0xFE, 0xFE});
  headless.Run_us(100);
  EXPECT_EQ(machine.midiIn.size(), MidiInQueue::kMaxWaiting);
  OutPort(kStatus, 0x3F);
  EXPECT_EQ(InPort(kData), 0xFE);
  headless.Run_us(400);
  ASSERT_FALSE(InPort(kStatus) & 0x80);
  EXPECT_EQ(InPort(kData), 0x90) << "the oldest byte comes first";
}

// Bytes handed over for a time still to come wait for it, then come down the cable one every
// 320 us.
TEST(Mpu401Input, BytesComeAtTheTimeTheyCarryThenAtTheCablesPace) {
  HeadlessMachine headless;
  Machine& machine = headless.machine();
  OutPort(kStatus, 0x3F);
  EXPECT_EQ(InPort(kData), 0xFE);
  const uint64_t due_us = machine.Now_us() + 5000;
  const uint8_t bytes[] = {0x90, 0x3C, 0x40};
  machine.MidiIn(due_us, bytes);
  std::vector<uint64_t> arrived_us;
  while (arrived_us.size() < 3 && machine.Now_us() < due_us + 5000) {
    if (!(InPort(kStatus) & 0x80)) {  // a status read is an interruptible point of 1 us
      arrived_us.push_back(machine.Now_us());
      InPort(kData);
    }
  }
  ASSERT_EQ(arrived_us.size(), 3u);
  EXPECT_GE(arrived_us[0], due_us);
  EXPECT_LE(arrived_us[0], due_us + 3);
  EXPECT_NEAR(double(arrived_us[1] - arrived_us[0]), 320, 3);
  EXPECT_NEAR(double(arrived_us[2] - arrived_us[1]), 320, 3);
}

TEST(Mpu401Output, BytesCarryTheMachineTimeTheyWereWrittenAt) {
  HeadlessMachine headless;
  OutPort(kStatus, 0x3F);
  headless.Run_us(5000);
  uint64_t before_us = headless.machine().Now_us();
  OutPort(kData, 0xFE);
  ASSERT_EQ(headless.midiOut.bytes.size(), 1u);
  EXPECT_GE(headless.midiOut.bytes[0].first, before_us);
  EXPECT_LE(headless.midiOut.bytes[0].first, before_us + 2);
}

}  // namespace
