// Bytes a second through each MIDI path: the program's sends through the board and the USART
// (in host time and in machine time), the board's receive handler into the ReceiveRing, the
// host's writers, and a pty with a reader at its other end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/app_state.h"
#include "host/capture/midi_log.h"
#include "host/commands/midi_setup.h"
#include "midi/midi_port.h"
#include "machine/machine.h"
#include "tests/support/raw_pty.h"

namespace {

// A machine in virtual time with a sink that only counts and an input the benchmark feeds.
class CountingSink : public MidiSink {
 public:
  void SendByte(uint64_t, uint8_t) override { ++count; }
  uint64_t count = 0;
};
// The sink is declared before the machine, so it is destroyed after it and the pointer passed in
// the config stays valid for the machine's whole life.
struct BenchMachine {
  BenchMachine() {
    MachineConfig config;
    config.drives.push_back({'C', "/tmp", true});
    config.midiOut = &out;
    machine = std::make_unique<Machine>(config);
    machine->MakeCurrent();
  }
  CountingSink out;
  std::unique_ptr<Machine> machine;
};

std::string TempPath(const char* name) { return std::string("/tmp/tavik-bench-") + name; }

// Reports two rates for the same sends: SetBytesProcessed divides the bytes by host time, the
// counter divides them by the time that passed on the machine's own clock. The start is read after
// the port is open, so opening it costs neither rate.
void SendThrough(benchmark::State& state, int portType) {
  BenchMachine headless;
  ResetProgramState();
  if (OpenMidiPort(portType) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  uint64_t bytes = 0;
  uint64_t start_us = headless.machine->Now_us();
  for (auto _ : state) {
    // The mask keeps each byte in 0 to 127, so the stream holds data bytes only and no status
    // byte; one batch is that range sent twice.
    for (int i = 0; i < 256; i++) SendMidiByte((uint8_t)(i & 0x7F));
    bytes += 256;
  }
  double machine_s = (headless.machine->Now_us() - start_us) / 1e6;
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["machine_bytes_per_s"] = bytes / machine_s;
}

void BM_BoardSend(benchmark::State& state) { SendThrough(state, 0); }
void BM_SerialSend(benchmark::State& state) { SendThrough(state, 3); }
BENCHMARK(BM_BoardSend);
BENCHMARK(BM_SerialSend);

void BM_BoardReceive(benchmark::State& state) {
  BenchMachine headless;
  ResetProgramState();
  OpenMidiPort(0);
  std::vector<uint8_t> burst(200);
  for (int i = 0; i < 200; i++) burst[i] = (uint8_t)(i & 0x7F);
  uint64_t bytes = 0;
  for (auto _ : state) {
    // Each iteration hands in one burst and ends only when all 200 bytes have been taken, so no
    // byte is left over for the next one.
    headless.machine->MidiIn(headless.machine->Now_us(), burst);
    int taken = 0;
    while (taken < 200) {
      if (ReceiveMidiByte() >= 0) {
        taken++;
      } else {
        // A negative result means no byte is ready yet; the machine has to move on before the next
        // try.
        headless.machine->InterruptiblePoint(1);
      }
    }
    bytes += 200;
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_BoardReceive);

void BM_HostWriters(benchmark::State& state) {
  MidiHostOptions options;
  options.midiLog = TempPath("midi.log");
  options.recordSmf = TempPath("out.mid");
  std::string error;
  auto host = OpenMidiHost(options, error);
  uint64_t time_us = 0, bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < 64; i++) {
      time_us += 1000;
      host->sink()->SendByte(time_us, 0x90);
      host->sink()->SendByte(time_us, (uint8_t)(0x30 + (i & 0x1F)));
      host->sink()->SendByte(time_us, 0x40);
    }
    bytes += 192;
  }
  host->Close(time_us);
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_HostWriters);

// The MIDI log into a file, as a virtual-time run writes it (a line at a time, flushed by its
// own thread), against its reference: the same lines printed into a plain stdio file.
void BM_MidiLogLines(benchmark::State& state) {
  std::string error;
  std::unique_ptr<MidiLog> log = MidiLog::Create(TempPath("lines.log"), error);
  MidiMessage note;
  note.sent = {0x90, 0x3C, 0x40};
  uint64_t time_us = 0;
  for (auto _ : state) log->out().Message(time_us += 1000, note);
  log->Finish();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MidiLogLines);

void BM_MidiLogLinesReference(benchmark::State& state) {
  std::FILE* file = std::fopen(TempPath("reference.log").c_str(), "w");
  const uint8_t note[] = {0x90, 0x3C, 0x40};
  uint64_t time_us = 0;
  for (auto _ : state) {
    std::fprintf(file, "%llu %s", static_cast<unsigned long long>(time_us += 1000), "out");
    for (uint8_t byte : note) std::fprintf(file, " %02x", byte);
    std::fputc('\n', file);
  }
  std::fclose(file);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MidiLogLinesReference);

void BM_SerialPty(benchmark::State& state) {
  int master = -1, slave = -1;
  std::string name;
  if (!OpenRawPty(master, slave, name)) {
    state.SkipWithError("no pty");
    return;
  }
  MidiHostOptions options;
  options.serial = name;
  std::string error;
  auto host = OpenMidiHost(options, error);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> received{0};
  std::thread reader([&] {
    uint8_t buffer[4096];
    while (!stop) {
      pollfd fds = {master, POLLIN, 0};
      if (poll(&fds, 1, 20) > 0) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) received += uint64_t(n);
      }
    }
  });
  ByteStream* line = host->serial();
  uint64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < 256; i++) line->WriteAt(sent, (uint8_t)i);
    sent += 256;
  }
  while (received < sent) usleep(1000);
  stop = true;
  reader.join();
  host.reset();
  close(master);
  close(slave);
  state.SetBytesProcessed(int64_t(sent));
}
BENCHMARK(BM_SerialPty)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
