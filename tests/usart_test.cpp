// The 8251A USART as the program's port accesses see it: mode and command bytes, status, the
// line's bit rate from counter 2, and the pace of bytes both ways.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>

#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {

// Stands in for the serial line with no timing of its own: DrainAt appends everything waiting in
// one go and ignores the time it is given, so spacing seen between received bytes comes from the
// USART.
class FakeLine : public ByteStream {
 public:
  void WriteAt(uint64_t, uint8_t byte) override { written.push_back(byte); }
  bool DrainAt(uint64_t, std::vector<uint8_t>& out) override {
    if (arriving.empty()) return false;
    out.insert(out.end(), arriving.begin(), arriving.end());
    arriving.clear();
    return true;
  }
  std::vector<uint8_t> written;
  std::vector<uint8_t> arriving;
};

// Sets counter 2 to a square wave with a 16-bit divisor, low byte first, then the USART. The order
// matters: a mode byte is accepted only after a reset, so three zeros and the internal reset 0x40
// come before it. Command 0x35 then enables transmitter and receiver and clears the error flags.
void Program(uint8_t divisor, uint8_t mode) {
  OutPort(0x77, 0xB6);
  OutPort(0x75, divisor);
  OutPort(0x75, 0);
  for (uint8_t b : {0x00, 0x00, 0x00, 0x40}) OutPort(0x32, b);
  OutPort(0x32, mode);
  OutPort(0x32, 0x35);
}

// The expected rate is clock / divisor / factor, the factor coming from the mode's low two bits (2
// is 16, 3 is 64): 2457600 / 5 / 16 = 30720. Mode 0x4E makes a 10-bit character, 325520 ns with
// the fraction dropped; 0xDE adds parity and a second stop bit, so 12 bits take 390625 ns.
struct RateCase {
  const char* name;
  bool clock19968;
  uint8_t divisor;
  uint8_t mode;
  uint32_t bitRate;
  uint64_t character_ns;
};

// Shown by its name, so test listings stay one short line.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class UsartRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(UsartRateTest, TheLineRunsAtTheClockOverDivisorAndFactor) {
  const RateCase& c = GetParam();
  MachineConfig config;
  config.timerClock19968 = c.clock19968;
  HeadlessMachine headless(config);
  Program(c.divisor, c.mode);
  EXPECT_EQ(headless.machine().usart.BitRate(), c.bitRate);
  EXPECT_EQ(headless.machine().usart.CharacterTime_ns(), c.character_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsartRateTest,
    ::testing::Values(RateCase{"Midi24576", false, 5, 0x4E, 30720, 325520},
                      RateCase{"Midi19968", true, 4, 0x4E, 31200, 320512},
                      RateCase{"TwoStopBitsAndParity", false, 5, 0xDE, 30720, 390625},
                      RateCase{"Factor64", false, 1, 0x4F, 38400, 260416}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Usart, ModeThenCommandAfterTheThreeDummyBytesAndInternalReset) {
  HeadlessMachine headless;
  Usart& usart = headless.machine().usart;
  Program(5, 0x4E);
  EXPECT_EQ(usart.mode(), 0x4E) << "the zeros went as a synchronous mode and its sync bytes";
  EXPECT_TRUE(usart.transmitterOn());
  EXPECT_TRUE(usart.receiverOn());
  // The mask keeps transmitter ready (0x01), receiver ready (0x02), transmitter empty (0x04) and
  // break (0x40).
  EXPECT_EQ(InPort(0x32) & 0x47, 0x05) << "ready and empty, nothing received, no break";
  OutPort(0x32, 0x40);
  EXPECT_FALSE(usart.transmitterOn()) << "internal reset: back to expecting a mode";
  OutPort(0x30, 0x90);
  EXPECT_TRUE(headless.midiOut.bytes.empty()) << "a reset transmitter sends nothing";
}

TEST(Usart, TheTransmitterHoldsOneByteBehindTheOneGoingOut) {
  HeadlessMachine headless;
  Program(5, 0x4E);
  uint64_t character_us = headless.machine().usart.CharacterTime_ns() / 1000;
  OutPort(0x30, 0x90);
  EXPECT_EQ(InPort(0x32) & 0x05, 0x01) << "ready again, not empty";
  OutPort(0x30, 0x3C);
  EXPECT_EQ(InPort(0x32) & 0x01, 0) << "holding register full";
  // The 2 us make up for the fraction lost in dividing down to 325 us; without them the character
  // would still be going out.
  headless.Run_us(character_us + 2);
  EXPECT_EQ(InPort(0x32) & 0x05, 0x01);
  headless.Run_us(character_us + 2);
  EXPECT_EQ(InPort(0x32) & 0x05, 0x05) << "both out";
  EXPECT_EQ(headless.midiOut.Values(), (std::vector<uint8_t>{0x90, 0x3C}));
}

TEST(Usart, ReceivedBytesComeAtTheLineRateAndRaiseIrq4WhenEnabled) {
  FakeLine line;
  MachineConfig config;
  config.serial = &line;
  HeadlessMachine headless(config);
  Machine& machine = headless.machine();
  Program(5, 0x4E);
  uint64_t character_us = machine.usart.CharacterTime_ns() / 1000;

  // Both bytes are offered together, so the second one's delay shows the receiver's pacing.
  line.arriving = {0x90, 0x3C};
  machine.Wake();
  headless.Run_us(10);
  EXPECT_EQ(machine.pic.pending() & 0x10, 0) << "port 0x35 bit 0 is still clear";
  // The first byte is still unread here, so enabling the interrupt late must still raise the
  // request.
  OutPort(0x35, 0x01);
  EXPECT_EQ(InPort(0x35), 0x01) << "port 0x35 reads back";
  headless.Run_us(10);
  EXPECT_NE(machine.pic.pending() & 0x10, 0);
  ASSERT_NE(InPort(0x32) & 0x02, 0);
  EXPECT_EQ(InPort(0x30), 0x90);
  EXPECT_EQ(InPort(0x32) & 0x02, 0) << "the next byte is still on the line";
  // No extra margin is needed, as the earlier 10 us runs already count towards the second
  // character.
  headless.Run_us(character_us);
  ASSERT_NE(InPort(0x32) & 0x02, 0);
  EXPECT_EQ(InPort(0x30), 0x3C);

  OutPort(0x30, 0xFC);
  EXPECT_EQ(line.written, (std::vector<uint8_t>{0xFC})) << "with a serial line, bytes go there";
  EXPECT_TRUE(headless.midiOut.bytes.empty());
}

}  // namespace
