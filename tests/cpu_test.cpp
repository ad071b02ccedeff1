// Delivery of interrupts at interruptible points: the vector table, the interrupt flag, and
// handlers that never nest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {

// Handlers append to this shared list as they run, so its contents show which interrupts were
// delivered and in what order. A test installs handlers with SetVector, makes a request pending
// with Raise, then calls a service such as InPort, since delivery happens at those calls and not
// at the moment of Raise. IRQ n goes through vector 0x08 + n, so IRQ 0 uses 0x08 and IRQ 6 uses
// 0x0E. Handlers that return finish with EndOfInterrupt, which lets the interrupt controller pass
// on later requests.
std::vector<std::string> trace;

void EndOfInterrupt() { OutPort(0x00, 0x20); }

void TimerSeesFlag() {
  trace.push_back(Machine::Current().cpu.interruptFlag() ? "timer: flag set" : "timer: flag clear");
  EndOfInterrupt();
}

// Makes IRQ 6 pending and then keeps making interruptible points: IRQ 6 must wait.
void TimerRaisesMidi() {
  trace.push_back("timer in");
  Machine::Current().pic.Raise(6);
  for (int i = 0; i < 10; ++i) InPort(0x02);
  EnableInterrupts();  // sti inside a handler: still no nesting
  InPort(0x02);
  trace.push_back("timer out");
  EndOfInterrupt();
}

void Midi() {
  trace.push_back("midi");
  EndOfInterrupt();
}

int CriticalHandler(uint16_t, uint16_t) { return kCriticalFail; }

class CpuTest : public ::testing::Test {
 protected:
  // The list is global and outlives each test, so it is emptied here; the machine is a member and
  // starts fresh.
  void SetUp() override {
    trace.clear();
    OutPort(0x02, 0x00);  // every line enabled
  }
  Machine& machine() { return headless.machine(); }
  HeadlessMachine headless;
};

TEST_F(CpuTest, NeverSetVectorsReadNull) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(GetVector(static_cast<uint8_t>(v)), nullptr) << v;
  SetVector(0x08, Midi);
  EXPECT_EQ(GetVector(0x08), &Midi);
  SetVector(0x08, nullptr);
  EXPECT_EQ(GetVector(0x08), nullptr);
}

TEST_F(CpuTest, CriticalErrorVectorIsNotInTheTable) {
  EXPECT_EQ(GetCriticalErrorVector(), nullptr);
  SetCriticalErrorVector(CriticalHandler);
  EXPECT_EQ(GetCriticalErrorVector(), &CriticalHandler);
  EXPECT_EQ(GetVector(0x24), nullptr);
}

TEST_F(CpuTest, HandlerRunsWithFlagClearAndFlagComesBack) {
  SetVector(0x08, TimerSeesFlag);
  machine().pic.Raise(0);
  InPort(0x02);
  EXPECT_EQ(trace, std::vector<std::string>{"timer: flag clear"});
  EXPECT_TRUE(machine().cpu.interruptFlag());
  EXPECT_FALSE(machine().cpu.inHandler());
}

TEST_F(CpuTest, HandlersNeverNest) {
  SetVector(0x08, TimerRaisesMidi);
  SetVector(0x0E, Midi);
  machine().pic.Raise(0);
  InPort(0x02);
  EXPECT_EQ(trace, (std::vector<std::string>{"timer in", "timer out"}));
  // IRQ 6 stayed pending through the whole timer handler, and takes a further interruptible point
  // after its return to be delivered.
  InPort(0x02);
  EXPECT_EQ(trace, (std::vector<std::string>{"timer in", "timer out", "midi"}));
}

TEST_F(CpuTest, InterruptsWaitWhileDisabledAndComeAtEnable) {
  SetVector(0x0E, Midi);
  DisableInterrupts();
  machine().pic.Raise(6);
  for (int i = 0; i < 10; ++i) InPort(0x02);
  BiosRegisters r;
  r.ah = 0x01;
  // The key sense call is an interruptible point too, yet it must hold the request back while the
  // flag is clear.
  CallKeyboardBios(r);
  EXPECT_TRUE(trace.empty());
  EnableInterrupts();
  EXPECT_EQ(trace, std::vector<std::string>{"midi"}) << "sti is itself an interruptible point";
}

TEST_F(CpuTest, EveryServiceIsAnInterruptiblePoint) {
  SetVector(0x0E, Midi);
  struct Case {
    const char* name;
    void (*call)();
  };
  const Case cases[] = {
      {"InPort", [] { InPort(0x00); }},
      {"OutPort", [] { OutPort(0x44, 0); }},
      {"key sense", [] {
         BiosRegisters r;
         r.ah = 0x01;
         CallKeyboardBios(r);
       }},
      {"key group", [] {
         BiosRegisters r;
         r.ah = 0x04;
         CallKeyboardBios(r);
       }},
      {"DOS", [] { DosGetDrive(); }},
      {"console", [] { ConsoleWrite(""); }},
      {"sti", [] { EnableInterrupts(); }},
  };
  for (const Case& c : cases) {
    trace.clear();
    // Raising again on each pass works only because Midi ended the previous interrupt.
    machine().pic.Raise(6);
    c.call();
    EXPECT_EQ(trace, std::vector<std::string>{"midi"}) << c.name;
  }
  trace.clear();
  machine().pic.Raise(6);
  GraphicsPlane(0xA800);  // plain memory: not a point
  EXPECT_TRUE(trace.empty());
}

TEST_F(CpuTest, RequestWithEmptyVectorIsDroppedAndDoesNotBlockOthers) {
  SetVector(0x0E, Midi);
  machine().pic.Raise(0);  // vector 0x08 never set
  InPort(0x02);
  // IRQ 0 outranks IRQ 6, so an in-service bit left by the dropped request would hold IRQ 6 back.
  EXPECT_EQ(machine().pic.inService(), 0);
  machine().pic.Raise(6);
  InPort(0x02);
  EXPECT_EQ(trace, std::vector<std::string>{"midi"});
}

// EndRun leaves by throwing RunEnded, so no end of interrupt is sent and the flag must be restored
// during unwinding.
void TimerEndsRun() { Machine::Current().EndRun(124); }

TEST_F(CpuTest, RunEndedInsideAHandlerLeavesTheCpuUsable) {
  SetVector(0x08, TimerEndsRun);
  machine().pic.Raise(0);
  EXPECT_THROW(InPort(0x02), RunEnded);
  EXPECT_TRUE(machine().cpu.interruptFlag());
  EXPECT_FALSE(machine().cpu.inHandler());
}

}  // namespace
