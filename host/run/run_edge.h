// The host's side of the machine's input door for one run: every input source (a key script, a
// window, a MIDI port) polled as one, with the bytes they hand the machine kept as received; a request from another thread or a signal handler that the run end;
// and the policy that ends a headless run in which nothing can happen any more.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/host_interfaces.h"

class Machine;

class RunEdge : public InputSource {
 public:
  // The machine the run's requests wake (Machine::Wake). Before any RequestEnd.
  void Attach(Machine& machine) { machine_ = &machine; }
  void Add(InputSource* source) { sources_.push_back(source); }

  // Ends the run (code 124, one reason line) once the program has waited for a key this long
  // of machine time while nothing else happened: no input source is live, no key repeats, no
  // clock interrupt ran, no byte went to the instrument and the picture on the screen stayed
  // the same. A song that plays or records runs the clock interrupt, however long its rest and
  // whatever its screen shows, and so is never idle; a menu waiting for a key that cannot come
  // (its clock line masked) is. 0: never.
  // A pause looks to the machine like a rest (the clock runs, nothing is sent or drawn), so a
  // run in which only the clock has run for longer than any song can play ends too.
  void EndWhenIdle(uint64_t idle_us, uint64_t longestPlay_us = kLongestPlay_us) {
    idle_us_ = idle_us;
    longestPlay_us_ = longestPlay_us;
  }
  // The longest a song can play: 32767 s of song time, at the slowest tempo step (half speed).
  static constexpr uint64_t kLongestPlay_us = uint64_t{2} * 32767 * 1'000'000;
  // The run's MIDI output, watched: a byte sent is something happening.
  MidiSink* WatchOutput(MidiSink* out);
  // Where the bytes that the sources hand the machine from the instrument are kept as
  // received (the MIDI log), with the time they were handed over at.
  void KeepReceived(MidiSink* received) { received_ = received; }

  // From any thread, and from a signal handler (an atomic store and a futex wake, both
  // async-signal-safe): the run ends with this code at the machine's next interruptible point,
  // as when a window is closed. The first request wins.
  void RequestEnd(int code);
  // From any thread or a signal handler: the machine polls the run's input sources at its next
  // interruptible point (and a sleeping real-time clock returns).
  void Wake();

  void Poll(uint64_t now_us, InputSink& machine) override;
  uint64_t NextDue_us() const override;
  bool Live() const override;

  static constexpr const char* kIdleReason =
      "the program waits for a key that can no longer come (no window, the key script is done) "
      "and nothing else happens";

 private:
  class WatchedSink : public MidiSink {
   public:
    WatchedSink(RunEdge& edge, MidiSink* next) : edge_(edge), next_(next) {}
    void SendByte(uint64_t time_us, uint8_t byte) override {
      edge_.lastOutput_us_ = time_us;
      next_->SendByte(time_us, byte);
    }
    void Close(uint64_t time_us) override { next_->Close(time_us); }

   private:
    RunEdge& edge_;
    MidiSink* next_;
  };
  // What the sources see of the machine: the machine itself, with the bytes it is handed kept.
  class Door : public InputSink {
   public:
    Door(InputSink& machine, MidiSink* received) : machine_(machine), received_(received) {}
    void Key(const KeyEvent& key) override { machine_.Key(key); }
    void MidiIn(uint64_t time_us, std::span<const uint8_t> bytes) override {
      if (received_ != nullptr)
        for (uint8_t byte : bytes) received_->SendByte(time_us, byte);
      machine_.MidiIn(time_us, bytes);
    }
    bool KeyBufferFull() const override { return machine_.KeyBufferFull(); }
    void Screenshot(const std::string& file) override { machine_.Screenshot(file); }
    [[noreturn]] void EndRun(int code, const char* reason) override {
      machine_.EndRun(code, reason);
      std::abort();  // EndRun throws RunEnded; it never comes back
    }
    MachineActivity Activity() const override { return machine_.Activity(); }
    void Screen(ScreenSnapshot& screen) const override { machine_.Screen(screen); }

   private:
    InputSink& machine_;
    MidiSink* received_;
  };
  void CheckIdle(uint64_t now_us, InputSink& machine);

  Machine* machine_ = nullptr;
  MidiSink* received_ = nullptr;
  std::vector<InputSource*> sources_;
  std::unique_ptr<WatchedSink> watched_;
  std::atomic<int> endCode_{-1};
  uint64_t idle_us_ = 0;
  uint64_t longestPlay_us_ = kLongestPlay_us;
  uint64_t idleCheck_us_ = 0;
  uint64_t lastOutput_us_ = 0;
  uint64_t lastScreen_us_ = 0;         // when the picture last changed
  uint64_t lastClock_us_ = 0;          // when the clock interrupt was last seen running
  uint64_t seenClockInterrupts_ = 0;
  uint64_t seenScreenChanges_ = UINT64_MAX;
  std::unique_ptr<ScreenSnapshot> seenScreen_, screen_;
};
