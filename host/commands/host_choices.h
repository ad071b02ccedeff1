// What the window's host panel (F12) chooses from and what a choice does, for one run with a
// window: the MIDI output (the synth or a port), the MIDI input and the synth's sound font.
//
// Three threads meet here. The window's thread asks for the choices and makes a choice; a worker
// of this object's own opens the port or loads the font (which takes long enough that the main
// line must not wait for it) and saves the choice in tavik.conf; the machine's main line, at its
// next poll (this is one of the run's input sources), puts what the worker made in the old
// part's place in the run's MIDI host, so the machine's timing is never held up. The old part
// goes back to the worker to be finished.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/instrument/synth_audio.h"
#include "host/run/midi_host.h"
#include "host/window/host_panel.h"
#include "machine/host_interfaces.h"

class HostChoices : public HostPanelSource, public InputSource {
 public:
  struct InUse {
    std::string output;     // "none", "synth" or the port's name
    std::string input;      // "none" or the port's name
    std::string soundfont;  // the synth's
  };
  // midi: the run's (used on the main line only); wake: makes a sleeping machine poll, from any
  // thread; settingsFile: the tavik.conf that choices are saved in.
  HostChoices(MidiHost& midi, InUse inUse, SynthAudio audio, std::filesystem::path settingsFile,
              std::function<void()> wake);
  ~HostChoices() override;  // Stop()
  // The run is over: the worker finishes what it holds and ends; wake is called no more, and a
  // later choice is not made.
  void Stop();
  HostChoices(const HostChoices&) = delete;
  HostChoices& operator=(const HostChoices&) = delete;

  // HostPanelSource, on the window's thread.
  HostPanelChoices Choices() override;
  void Choose(HostPanelSection section, const std::string& value) override;

  // InputSource, on the main line: what the worker made takes its place.
  void Poll(uint64_t now_us, InputSink& machine) override;
  bool Live() const override { return false; }  // a run never waits for a choice

 private:
  struct Made {
    bool output = false, input = false;
    std::unique_ptr<MidiMessageSink> instrument;
    std::unique_ptr<ArrivingBytes> port;
    std::string name;
  };
  void Work();
  void Make(HostPanelSection section, const std::string& value);
  void MakeOutput(const std::string& target, const std::string& soundfont);
  void Save(const std::string& key, const std::string& value, const std::string& done);
  void Later(std::function<void()> task);

  MidiHost& midi_;
  const SynthAudio audio_;
  const std::filesystem::path settingsFile_;
  const std::function<void()> wake_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable work_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::unique_ptr<Made>> made_;  // waiting for the main line, in the order made
  InUse inUse_;
  std::string status_;
  bool stop_ = false;
  std::thread worker_;  // last: started when everything above is there
};
