// Real-time timer lateness: the machine's IRQ 0 deliveries (counter 0 = 5205 at 2.4576 MHz, a
// busy key-polling main loop) against a bare clock_nanosleep loop at the same period, in the
// same run. Prints p50 / p99 / max lateness in microseconds.
//
//   timer_jitter_bench [seconds]   (default 5 s for each of the two)
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/machine.h"
#include "machine/services.h"

namespace {

constexpr uint16_t kCount = 5205;
constexpr uint64_t kClock_hz = 2457600;

int64_t Now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t Deadline_ns(int64_t start_ns, uint64_t n) {
  return start_ns + static_cast<int64_t>(n * kCount * 1'000'000'000ull / kClock_hz);
}

void Report(const char* name, std::vector<double>& lateness_us) {
  std::sort(lateness_us.begin(), lateness_us.end());
  auto at = [&](double q) { return lateness_us[static_cast<size_t>(q * (lateness_us.size() - 1))]; };
  std::printf("%-26s ticks %6zu  p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", name,
              lateness_us.size(), at(0.5), at(0.99), lateness_us.back());
}

std::vector<double> BareLoop(uint64_t ticks) {
  std::vector<double> lateness_us;
  lateness_us.reserve(ticks);
  int64_t start_ns = Now_ns();
  for (uint64_t n = 1; n <= ticks; ++n) {
    int64_t deadline = Deadline_ns(start_ns, n);
    timespec ts{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
    lateness_us.push_back(static_cast<double>(Now_ns() - deadline) / 1000.0);
  }
  return lateness_us;
}

struct MachineRun {
  Machine* machine = nullptr;
  int64_t hostStart_ns = 0;  // host time of machine time 0
  int64_t load_ns = 0;       // machine time counter 0 was loaded, in ns
  uint64_t ticks = 0;
  uint64_t lastDeadline = 0;
  std::vector<double> lateness_us;
} run;

void ClockInterrupt() {
  ++run.ticks;
  int64_t now = Now_ns();
  // Every deadline is delivered (ticks passed in a stall come one after another), so delivery n
  // belongs to deadline n; lostTicks counts deadlines passed beyond the deliveries, if any.
  int64_t since = now - run.hostStart_ns - run.load_ns;
  uint64_t passed = since <= 0 ? 0 : static_cast<uint64_t>(static_cast<unsigned __int128>(since) * kClock_hz / (kCount * 1'000'000'000ull));
  run.lastDeadline = std::max(run.lastDeadline, passed);
  run.lateness_us.push_back(static_cast<double>(now - run.hostStart_ns - Deadline_ns(run.load_ns, run.ticks)) / 1000.0);
  OutPort(0x00, 0x20);
}

std::vector<double> MachineLoop(uint64_t ticks) {
  MachineConfig config;
  config.clockMode = ClockMode::kReal;
  Machine machine(config);
  run = {};
  run.machine = &machine;
  machine.MakeCurrent();
  // Host time of machine time 0 (to the microsecond the clock reads).
  run.hostStart_ns = Now_ns() - static_cast<int64_t>(machine.clock.HostNow_us()) * 1000;
  run.lateness_us.reserve(ticks);

  SetVector(0x08, ClockInterrupt);
  OutPort(0x77, 0x36);
  OutPort(0x71, kCount & 0xFF);
  OutPort(0x71, kCount >> 8);
  run.load_ns = static_cast<int64_t>(machine.Now_us()) * 1000;
  OutPort(0x02, InPort(0x02) & 0xFE);
  BiosRegisters sense;
  while (run.ticks < ticks) {
    sense.ah = 0x01;
    CallKeyboardBios(sense);
  }
  std::printf("machine: %llu deliveries, %llu deadlines passed, %llu sleeps\n",
              static_cast<unsigned long long>(run.ticks),
              static_cast<unsigned long long>(run.lastDeadline),
              static_cast<unsigned long long>(machine.clock.sleeps()));
  return run.lateness_us;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  uint64_t ticks = static_cast<uint64_t>(seconds * kClock_hz / kCount);
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::printf("period %.1f us, %llu ticks each\n", kCount * 1e6 / kClock_hz,
              static_cast<unsigned long long>(ticks));
  std::vector<double> bare = BareLoop(ticks);
  std::vector<double> machine = MachineLoop(ticks);
  Report("bare clock_nanosleep", bare);
  Report("machine IRQ 0 delivery", machine);
  return 0;
}
