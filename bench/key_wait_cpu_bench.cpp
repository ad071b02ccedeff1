// CPU time of a program loop that waits for a key in real time: the empty key sense of the
// keyboard BIOS, polled for 10 s of machine time (getrusage), with the timer running as it does
// during playback.
//
//   key_wait_cpu_bench [seconds]   (default 10)
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"
#include "machine/services.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

uint64_t ticks = 0;
void ClockInterrupt() {
  ++ticks;
  OutPort(0x00, 0x20);
}

void Measure(const char* name, bool withTimer, double seconds) {
  MachineConfig config;
  config.clockMode = ClockMode::kReal;
  Machine machine(config);
  machine.MakeCurrent();
  ticks = 0;
  if (withTimer) {
    SetVector(0x08, ClockInterrupt);
    OutPort(0x77, 0x36);
    OutPort(0x71, 0x55);
    OutPort(0x71, 0x14);
    OutPort(0x02, InPort(0x02) & 0xFE);
  }
  uint64_t end_us = machine.Now_us() + static_cast<uint64_t>(seconds * 1e6);
  double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  uint64_t polls = 0;
  BiosRegisters sense;
  while (machine.Now_us() < end_us) {  // ReadKey until a key comes (none does)
    sense.ah = 0x01;
    CallKeyboardBios(sense);
    ++polls;
  }
  double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  std::printf("%-22s wall %6.2f s  cpu %6.3f s  = %5.2f %% of a core  polls %9llu  sleeps %7llu"
              "  timer ticks %6llu\n",
              name, wall, cpu, 100.0 * cpu / wall, static_cast<unsigned long long>(polls),
              static_cast<unsigned long long>(machine.clock.sleeps()),
              static_cast<unsigned long long>(ticks));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  Measure("key wait", false, seconds);
  Measure("key wait + timer", true, seconds);
  return 0;
}
