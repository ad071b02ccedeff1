// The program's exit: handlers in reverse order, each once, then ProgramExit with the code.
#include <gtest/gtest.h>

#include <string>

#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {

std::string ran;

void First() { ran += "1"; }
void Second() { ran += "2"; }
void ExitsAgain() {
  ran += "x";
  DosExit(7);
}

TEST(ExitHandlersTest, HandlersRunInReverseThenTheProgramEnds) {
  HeadlessMachine headless;
  ran.clear();
  DosAtExit(First);
  DosAtExit(Second);
  DosAtExit(First);
  try {
    DosExit(3);
    FAIL() << "DosExit returned";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 3);
  }
  EXPECT_EQ(ran, "121");
}

TEST(ExitHandlersTest, HandlerThatExitsAgainDoesNotRunTwice) {
  HeadlessMachine headless;
  ran.clear();
  DosAtExit(First);
  DosAtExit(ExitsAgain);
  DosAtExit(Second);
  try {
    DosExit(0);
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 7);  // the inner exit ends the program
  }
  EXPECT_EQ(ran, "2x1");
}

int ticks = 0;
void CountTick() {
  ++ticks;
  OutPort(0x00, 0x20);
}
// Half a second of machine time in DOS calls, with interrupts allowed: a running clock would tick.
void SpendsTime() {
  ran += "t";
  for (int i = 0; i < 25000; ++i) {
    DosGetDrive();
    EnableInterrupts();
  }
}
void WaitsForAKey() {
  ran += "k";
  BiosRegisters registers;
  CallKeyboardBios(registers);
  ran += "!";
}

// After a run ended from outside, the program's exit handlers run while nothing else happens:
// the clock's ticks are not taken, and a handler that waits for a key is cut short there (those
// registered before it still do not run, the key never comes). The run's own code stands; an
// end with 0 takes the code a handler exits with.
TEST(ExitHandlersTest, AfterTheRunEndedHandlersRunAloneAndMayGiveTheCode) {
  struct Case {
    const char* what;
    std::vector<void (*)()> handlers;  // in the order of registration
    int runCode, expectedCode;
    const char* expectedRan;
  };
  const Case cases[] = {
      {"window closed, a handler exits with 7", {First, ExitsAgain, SpendsTime}, 0, 7, "tx1"},
      {"signalled, a handler exits with 7", {First, ExitsAgain}, 143, 143, "x1"},
      {"a handler waits for a key", {First, WaitsForAKey, Second}, 124, 124, "2k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessMachine headless;
    ran.clear();
    ticks = 0;
    OutPort(0x77, 0x36);
    OutPort(0x71, 0x55);
    OutPort(0x71, 0x14);
    SetVector(0x08, CountTick);
    OutPort(0x02, InPort(0x02) & 0xFE);
    headless.Run_us(10'000);
    ASSERT_GT(ticks, 0) << "the clock runs";
    for (void (*handler)() : c.handlers) DosAtExit(handler);
    const int before = ticks;
    try {
      headless.machine().EndRun(c.runCode);
    } catch (const RunEnded& ended) {
      EXPECT_EQ(headless.machine().RunExitHandlersAfterEnd(ended.code), c.expectedCode);
    }
    EXPECT_EQ(ran, c.expectedRan);
    EXPECT_EQ(ticks, before);
  }
}

TEST(ExitHandlersTest, IgnoreBreakSetsTheFlagForTheHost) {
  HeadlessMachine headless;
  EXPECT_FALSE(headless.machine().exitHandlers.breakIgnored);
  DosIgnoreBreak();
  EXPECT_TRUE(headless.machine().exitHandlers.breakIgnored);
}

TEST(ExitHandlersTest, ProgramPathComesFromTheConfig) {
  MachineConfig config;
  config.programPath = "A:\\BIN\\TAVIK";
  HeadlessMachine headless(config);
  EXPECT_STREQ(DosProgramPath(), "A:\\BIN\\TAVIK");
}

}  // namespace
