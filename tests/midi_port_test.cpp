// The port layer driving the real board and USART of a headless machine: the open sequences,
// the failures that leave everything as it was, sends, receive interrupts and the ReceiveRing.
#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <ostream>
#include <vector>

#include "app/app_state.h"
#include "machine/services.h"
#include "midi/midi_drivers.h"
#include "midi/midi_port.h"
#include "tests/support/headless_machine.h"

namespace {

// Does nothing; its address is what counts. A vector that still holds it was left alone or has
// been put back.
void SentinelHandler() {}

// Copies a device log into a vector so that it compares directly with a list of expected bytes.
std::vector<uint8_t> Bytes(const std::deque<uint8_t>& log) { return {log.begin(), log.end()}; }

// Values run upwards and wrap at 128, so they are all MIDI data bytes and never a status.
// Counting(1000, 150) starts at 1000 & 0x7F = 104.
std::vector<uint8_t> Counting(int first, int count) {
  std::vector<uint8_t> bytes(count);
  for (int i = 0; i < count; i++) bytes[i] = (uint8_t)((first + i) & 0x7F);
  return bytes;
}

// Drains the ring up to the -1 that means empty. The values stay ints so that -1 cannot be
// confused with a byte of 0xFF. A check of the ring's count has to come before this call.
std::vector<int> TakeAll() {
  std::vector<int> taken;
  for (int b = ReceiveMidiByte(); b != -1; b = ReceiveMidiByte()) taken.push_back(b);
  return taken;
}

class MidiPortTest : public ::testing::Test {
 protected:
  // The port layer keeps its state in globals such as PortType and ReceiveRing, which outlive a
  // test, so they are reset here. The machine is a member and therefore exists before this body
  // sets vectors. 0x0C serves IRQ 4, the serial port, and 0x0E serves IRQ 6, the board.
  explicit MidiPortTest(MachineConfig config = {}) : headless(std::move(config)) {
    ResetProgramState();
    SetVector(0x0C, SentinelHandler);
    SetVector(0x0E, SentinelHandler);
  }
  Machine& machine() { return headless.machine(); }
  // Lets the devices deliver what was fed, as the main line's next calls would.
  void Settle(uint64_t duration_us = 2000) { headless.Run_us(duration_us); }

  HeadlessMachine headless;
};

// ---- The board ----------------------------------------------------------------------------------

TEST_F(MidiPortTest, BoardOpenResetsTwiceEntersUartModeAndInstallsTheHandler) {
  ASSERT_EQ(OpenMidiPort(0), 0);
  EXPECT_EQ(PortType, 0);
  EXPECT_EQ(Bytes(machine().mpu.commandLog()), (std::vector<uint8_t>{0xFF, 0xFF, 0x3F}));
  EXPECT_TRUE(machine().mpu.uartMode());
  EXPECT_EQ(GetVector(0x0E), MidiInterfaceReceiveHandler);
  // A mask bit of 0 lets the interrupt through, and IRQ 6 is bit 0x40.
  EXPECT_EQ(InPort(0x02) & 0x40, 0) << "IRQ 6 enabled";
  EXPECT_EQ(GetVector(0x0C), SentinelHandler) << "the RS-232C vector is not touched";

  uint64_t before_us = machine().Now_us();
  for (uint8_t b : {0x90, 0x3C, 0x40}) SendMidiByte(b);
  ASSERT_EQ(headless.midiOut.Values(), (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
  for (const auto& [time_us, byte] : headless.midiOut.bytes) {
    EXPECT_GE(time_us, before_us);
    EXPECT_LT(time_us, before_us + 100) << "an always-ready board takes bytes at once";
  }

  // This takes the whole receive path: cable, board, IRQ 6, the handler, the ring and then
  // ReceiveMidiByte. Three bytes need 960 us at 320 us each, well within the default wait of 2000
  // us.
  headless.midiIn.Feed({0x80, 0x3C, 0x00});
  Settle();
  EXPECT_EQ(TakeAll(), (std::vector<int>{0x80, 0x3C, 0x00}));
}

struct BoardFailure {
  const char* name;
  bool present;
  bool neverAcknowledge;
  int strayBytes;  // bytes from the instrument that wait while the open wants its acknowledge
};

// Shown by its name, so test listings stay one short line.
void PrintTo(const BoardFailure& c, std::ostream* os) { *os << c.name; }

class BoardOpenFailureTest : public ::testing::TestWithParam<BoardFailure> {};

// Nothing was open before, so PortType has to read -1 afterwards, and the vector and the whole
// mask byte have to match what they were.
TEST_P(BoardOpenFailureTest, FailsAndLeavesEverythingAsItWas) {
  const BoardFailure& c = GetParam();
  MachineConfig config;
  config.boardPresent = c.present;
  config.boardNeverAcknowledgesUart = c.neverAcknowledge;
  HeadlessMachine headless(config);
  ResetProgramState();
  SetVector(0x0E, SentinelHandler);
  // Taken before the open so that the full byte can be compared, not just the bit of IRQ 6.
  uint8_t maskBefore = InPort(0x02);
  // Stray bytes reach the data port once the board is in UART mode, before the acknowledge wait.
  headless.midiIn.Feed(Counting(0x10, c.strayBytes));

  EXPECT_EQ(OpenMidiPort(0), -1);
  EXPECT_EQ(PortType, -1);
  EXPECT_EQ(GetVector(0x0E), SentinelHandler);
  EXPECT_EQ(InPort(0x02), maskBefore);
  if (c.neverAcknowledge) {
    // The reset drain, the readiness checks and then exactly 4000 empty polls; each stray byte
    // costs one more poll that found it and does not count.
    uint64_t polls = headless.machine().mpu.statusReads();
    // With ten stray bytes the count has to lie between 4010 and 4015, and without any between
    // 4000 and 4005. The margin of 5 is for the reads outside the acknowledge wait.
    EXPECT_GE(polls, 4000u + c.strayBytes);
    EXPECT_LE(polls, 4000u + c.strayBytes + 5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardOpenFailureTest,
    ::testing::Values(BoardFailure{"Absent", false, false, 0},
                      BoardFailure{"NeverAcknowledgesUartMode", true, true, 0},
                      // Ten bytes come down the cable (320 us each) within the 4000 polls' wait.
                      BoardFailure{"StrayBytesDoNotShortenTheWait", true, true, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// Subtracting two runs cancels the reads that both make, so this comparison needs no margin.
TEST(MidiPortStrayBytes, ExactlyThePollsThatFoundNothingCount) {
  // The same open with and without stray bytes: the difference is one poll a byte, no fewer.
  auto pollsWith = [](int strays) {
    MachineConfig config;
    config.boardNeverAcknowledgesUart = true;
    HeadlessMachine headless(config);
    ResetProgramState();
    headless.midiIn.Feed(Counting(0, strays));
    // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
    // lambda that returns a number.
    EXPECT_EQ(OpenMidiPort(0), -1);
    return headless.machine().mpu.statusReads();
  };
  EXPECT_EQ(pollsWith(10), pollsWith(0) + 10);
}

// The last command is a reset, which takes the board out of UART mode. A mask bit of 1 shuts IRQ 6
// off again.
TEST_F(MidiPortTest, BoardCloseRestoresTheVectorMasksIrq6AndResetsTheBoard) {
  ASSERT_EQ(OpenMidiPort(0), 0);
  EXPECT_EQ(CloseMidiPort(), 0);
  EXPECT_EQ(GetVector(0x0E), SentinelHandler);
  EXPECT_NE(InPort(0x02) & 0x40, 0);
  EXPECT_FALSE(machine().mpu.uartMode());
  EXPECT_EQ(machine().mpu.commandLog().back(), 0xFF);
}

TEST_F(MidiPortTest, ABoardThatStopsAnsweringCannotHangASendOrTheClose) {
  ASSERT_EQ(OpenMidiPort(0), 0);
  // The first false takes the board away while the connection still counts as open, so the send
  // and the close below both wait for a board that cannot become ready.
  machine().mpu.Reset(false, false, &headless.midiOut, &machine().midiIn);  // the board is gone
  uint64_t before_us = machine().Now_us();
  SendMidiByte(0x90);
  EXPECT_TRUE(headless.midiOut.bytes.empty()) << "the byte is dropped at the bound";
  EXPECT_LT(machine().Now_us() - before_us, 100'000u);
  // The failed reset shows in the result, but it must not stop the close from restoring the
  // vector; otherwise interrupts would still lead to the handler.
  EXPECT_EQ(CloseMidiPort(), -1) << "the board never became ready for its reset";
  EXPECT_EQ(GetVector(0x0E), SentinelHandler) << "the handler is taken out all the same";
}

// ---- The RS-232C port ---------------------------------------------------------------------------

struct SerialClock {
  const char* name;
  bool clock19968;
  // The rate is the timer clock divided by this and by 16: 2457600 / 5 / 16 = 30720 and 1996800 /
  // 4 / 16 = 31200. No whole divisor comes closer to MIDI's 31250 bit/s with either clock.
  uint16_t divisor;
  uint32_t bitRate;
};

// Shown by its name, so test listings stay one short line.
void PrintTo(const SerialClock& c, std::ostream* os) { *os << c.name; }

class SerialOpenTest : public ::testing::TestWithParam<SerialClock> {};

TEST_P(SerialOpenTest, ProgramsTheUsartAndSendsStopFirst) {
  const SerialClock& c = GetParam();
  MachineConfig config;
  config.timerClock19968 = c.clock19968;
  HeadlessMachine headless(config);
  ResetProgramState();
  SetVector(0x0E, SentinelHandler);
  Machine& machine = headless.machine();

  ASSERT_EQ(OpenMidiPort(3), 0);
  EXPECT_EQ(PortType, 3);
  EXPECT_EQ(machine.pit.counter2(), c.divisor);
  EXPECT_EQ(machine.usart.BitRate(), c.bitRate);
  // The order is essential. The zero bytes bring the USART to a known state, whatever it was
  // waiting for, and 0x40 resets it. Only after a reset is the next byte taken as the mode, here
  // 0x4E, and the one after it as the command, 0x35, which turns on transmitter and receiver.
  EXPECT_EQ(Bytes(machine.usart.controlLog()),
            (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x40, 0x4E, 0x35}));
  EXPECT_TRUE(machine.usart.transmitterOn());
  EXPECT_TRUE(machine.usart.receiverOn());
  ASSERT_FALSE(headless.midiOut.bytes.empty());
  EXPECT_EQ(headless.midiOut.bytes.front().second, 0xFC);
  EXPECT_EQ(GetVector(0x0C), SerialReceiveHandler);
  EXPECT_EQ(GetVector(0x0E), SentinelHandler);
  // The two enables have opposite senses: in the mask at port 0x02 a 0 lets IRQ 4 through, while
  // at port 0x35 a 1 turns the receive-ready interrupt on. Reception needs both.
  EXPECT_EQ(InPort(0x02) & 0x10, 0) << "IRQ 4 enabled";
  EXPECT_EQ(InPort(0x35) & 0x01, 1) << "receive-ready interrupt on";
  EXPECT_TRUE(machine.mpu.commandLog().empty()) << "the board is not touched";
}

INSTANTIATE_TEST_SUITE_P(Clocks, SerialOpenTest,
                         ::testing::Values(SerialClock{"Clock24576", false, 5, 30720},
                                           SerialClock{"Clock19968", true, 4, 31200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MidiPortTest, SerialSendsAtOnceWhenReadyAndNeverFasterThanTheLine) {
  ASSERT_EQ(OpenMidiPort(3), 0);
  // The open has already sent a stop byte. The wait lets it leave the transmitter, so the next
  // send finds it ready, and the clear takes it out of the record.
  Settle(5000);
  headless.midiOut.bytes.clear();
  uint64_t before_us = machine().Now_us();
  SendMidiByte(0x90);
  ASSERT_EQ(headless.midiOut.bytes.size(), 1u);
  EXPECT_LE(headless.midiOut.bytes[0].first - before_us, 3u) << "no countdown when ready";

  for (int i = 0; i < 40; i++) SendMidiByte((uint8_t)i);
  const auto& sent = headless.midiOut.bytes;
  ASSERT_EQ(sent.size(), 41u);
  // Ten bits at 30720 bit/s take 325.5 us, which the whole-number division cuts to 325.
  uint64_t character_us = machine().usart.CharacterTime_ns() / 1000;  // 325 at 30720 bit/s
  // Bytes are compared two apart because a USART can hold one byte while it shifts another out, so
  // neighbours may lie closer together than a character time.
  for (size_t i = 2; i < sent.size(); i++) {
    EXPECT_GE(sent[i].first - sent[i - 2].first, character_us) << "byte " << i;
  }
}

TEST_F(MidiPortTest, SerialReceivesThroughIrq4AndCloseTurnsItOff) {
  ASSERT_EQ(OpenMidiPort(3), 0);
  headless.midiIn.Feed({0x90, 0x40, 0x7F, 0x80, 0x40, 0x00});
  // Six characters take just under 2 ms at this rate, so 5 ms is enough for all of them.
  Settle(5000);
  EXPECT_EQ(TakeAll(), (std::vector<int>{0x90, 0x40, 0x7F, 0x80, 0x40, 0x00}));

  EXPECT_EQ(CloseMidiPort(), 0);
  EXPECT_EQ(GetVector(0x0C), SentinelHandler);
  EXPECT_NE(InPort(0x02) & 0x10, 0);
  EXPECT_EQ(InPort(0x35) & 0x01, 0);
  headless.midiIn.Feed({0x90, 0x41, 0x7F});
  Settle(5000);
  EXPECT_EQ(ReceiveMidiByte(), -1) << "nothing reaches the ring after the close";
}

// ---- The layer itself ---------------------------------------------------------------------------

TEST_F(MidiPortTest, AnUnknownTypeTouchesNoHardware) {
  // A serial connection is opened first so that the refused type has something it could disturb.
  // The control log must not grow, and the connection must stay the current one.
  ASSERT_EQ(OpenMidiPort(3), 0);
  auto controlBytes = machine().usart.controlLog().size();
  EXPECT_EQ(OpenMidiPort(1), -1);
  EXPECT_EQ(PortType, 3);
  EXPECT_EQ(machine().usart.controlLog().size(), controlBytes);
  EXPECT_TRUE(machine().mpu.commandLog().empty());
}

// With nothing open there is no earlier handler to put back, so the close reports -1 and both
// sentinels stay.
TEST_F(MidiPortTest, CloseWithNothingOpenChangesNoVector) {
  EXPECT_EQ(CloseMidiPort(), -1);
  EXPECT_EQ(GetVector(0x0C), SentinelHandler);
  EXPECT_EQ(GetVector(0x0E), SentinelHandler);
  SendMidiByte(0x90);
  EXPECT_TRUE(headless.midiOut.bytes.empty()) << "no connection, nothing sent";
}

// The board is tried first, and its failure leaves PortType at -1 so that type 3 can be opened
// next. Trying the board again while the serial port is open fails without closing it.
TEST_F(MidiPortTest, BoardFailureThenSerialIsTheStartUpFallback) {
  machine().mpu.Reset(false, false, &headless.midiOut, &machine().midiIn);  // --no-board
  EXPECT_EQ(OpenMidiPort(0), -1);
  EXPECT_EQ(PortType, -1);
  EXPECT_EQ(OpenMidiPort(3), 0);
  EXPECT_EQ(PortType, 3);
  SendMidiByte(0xB0);
  // The last byte is checked because the open has already put a stop byte in front of it.
  EXPECT_EQ(headless.midiOut.bytes.back().second, 0xB0);
  EXPECT_EQ(OpenMidiPort(0), -1);
  EXPECT_EQ(PortType, 3) << "a failed open leaves the connection that was open";
}

// Comparing the whole mask shows that the other seven interrupts keep their setting.
TEST_F(MidiPortTest, EnableAndDisableIrqChangeOneMaskBit) {
  uint8_t before = InPort(0x02);
  DisableIrq(0);
  EXPECT_EQ(InPort(0x02), before | 0x01);
  EnableIrq(0);
  EXPECT_EQ(InPort(0x02), before & ~0x01);
}

// ---- The ReceiveRing, filled by the board's handler ---------------------------------------------

class ReceiveRingTest : public MidiPortTest {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no ring test runs without
  // an open board.
  void SetUp() override { ASSERT_EQ(OpenMidiPort(0), 0); }
  // The bytes come down the cable one every 320 us; the test waits until the last has come.
  void Arrive(const std::vector<uint8_t>& bytes) {
    // The wait grows with the count: 300 bytes get 2000 + 96000 us.
    headless.midiIn.Feed(bytes);
    Settle(2000 + 320 * bytes.size());
  }
};

// Port accesses move the machine's clock, so an unchanged time shows that the answer came from the
// ring's own state.
TEST_F(ReceiveRingTest, EmptyRingAnswersAtOnce) {
  uint64_t before_us = machine().Now_us();
  EXPECT_EQ(ReceiveMidiByte(), -1);
  EXPECT_EQ(machine().Now_us(), before_us) << "an empty ring is seen without a machine call";
}

// When the ring is full the new bytes are lost, not the old ones: the last 44 of the 300 are gone
// and the count stays at 256.
TEST_F(ReceiveRingTest, ThreeHundredArrivingKeepTheFirst256InOrder) {
  Arrive(Counting(0, 300));
  EXPECT_EQ(ReceiveRing.count, 256);
  std::vector<uint8_t> first = Counting(0, 256);
  EXPECT_EQ(TakeAll(), std::vector<int>(first.begin(), first.end()));
}

// Taking 100 leaves 156 old bytes at places 0 to 155. Of the 150 that follow, 100 fit and 50 are
// dropped, so place 155 holds the last old byte, 127, and place 156 the first new one, 104.
TEST_F(ReceiveRingTest, TakingHundredFromAFullRingMakesRoomForExactlyHundred) {
  Arrive(Counting(0, 256));
  for (int i = 0; i < 100; i++) ASSERT_EQ(ReceiveMidiByte(), i & 0x7F);
  Arrive(Counting(1000, 150));
  EXPECT_EQ(ReceiveRing.count, 256);
  std::vector<int> taken = TakeAll();
  ASSERT_EQ(taken.size(), 256u);
  std::vector<uint8_t> expectedTail = Counting(1000, 100);
  EXPECT_EQ(taken[155], (100 + 155) & 0x7F) << "the old bytes first";
  EXPECT_EQ(std::vector<int>(taken.begin() + 156, taken.end()),
            std::vector<int>(expectedTail.begin(), expectedTail.end()));
}

// The first 250 bytes leave both positions at 250. Six of the next ten fill the end of the array
// and four go to its start. Equal positions fit a full ring as well as an empty one, so the count
// has to tell them apart.
TEST_F(ReceiveRingTest, PositionsWrapFromTheLastByteToTheFirst) {
  Arrive(Counting(0, 250));
  EXPECT_EQ(TakeAll().size(), 250u);
  Arrive(Counting(50, 10));  // bytes 250..255 and 0..3 of the array
  EXPECT_EQ(ReceiveRing.writePosition, 4);
  std::vector<uint8_t> expected = Counting(50, 10);
  EXPECT_EQ(TakeAll(), std::vector<int>(expected.begin(), expected.end()));
  EXPECT_EQ(ReceiveRing.readPosition, 4);
  EXPECT_EQ(ReceiveRing.count, 0);
}

// The byte sent afterwards shows that the ring still works after being cleared and that none of
// the twenty old bytes comes out before it.
TEST_F(ReceiveRingTest, ClearEmptiesTheRing) {
  Arrive(Counting(0, 20));
  ClearReceiveRing();
  EXPECT_EQ(ReceiveMidiByte(), -1);
  Arrive({0x42});
  EXPECT_EQ(ReceiveMidiByte(), 0x42);
}

}  // namespace
