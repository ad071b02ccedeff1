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
