/*
 * Opens the MIDI ports, synth and sound fonts chosen in the host panel without holding up the
 * machine. Choose queues a task, and the worker runs it through Make, which opens the new part,
 * puts it in made_, wakes the machine and saves the setting. Poll then swaps the part into the
 * MIDI host on the main line and queues the old one to be finished by the worker. The queues, the
 * names in use and the status text are shared under mutex_, which is let go during slow work and
 * calls to wake_.
 */
#include "host/commands/host_choices.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "host/capture/atomic_file.h"
#include "host/commands/midi_setup.h"
#include "host/instrument/rtmidi_ports.h"
#include "host/instrument/soundfont_lookup.h"
#include "host/run/host_settings.h"

namespace fs = std::filesystem;

namespace {

// tavik's own ports (its input, its probes) are no instrument to choose.
bool OwnPort(const std::string& name) { return name.rfind("tavik", 0) == 0; }

std::vector<std::string> PortNames(bool outputs) {
  std::vector<std::string> names;
  for (const MidiPortEntry& port : EnumerateMidiPorts(outputs).ports)
    if (!OwnPort(port.name)) names.push_back(port.name);
  return names;
}

std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

HostChoices::HostChoices(MidiHost& midi, InUse inUse, SynthAudio audio, fs::path settingsFile,
                         std::function<void()> wake)
    : midi_(midi), audio_(std::move(audio)), settingsFile_(std::move(settingsFile)), wake_(std::move(wake)),
      inUse_(std::move(inUse)), worker_([this] { Work(); }) {}

HostChoices::~HostChoices() { Stop(); }

// Can be called again, as the destructor does after an earlier Stop: the second time the worker is
// no longer joinable. It must not run on the worker, which cannot join itself.
void HostChoices::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  if (worker_.joinable()) worker_.join();
}

HostPanelChoices HostChoices::Choices() {
  HostPanelChoices choices;
  choices.outputs = {"synth"};
  for (std::string& name : PortNames(true)) choices.outputs.push_back(std::move(name));
  choices.outputs.push_back("none");
  choices.inputs = {"none"};
  for (std::string& name : PortNames(false)) choices.inputs.push_back(std::move(name));
  for (const InstalledSoundfont& font : InstalledSoundfonts()) choices.soundfonts.push_back(font.path);
  // Taken only now, so that listing ports and fonts above does not keep the worker or the main
  // line waiting.
  std::lock_guard lock(mutex_);
  choices.output = inUse_.output;
  choices.input = inUse_.input;
  choices.soundfont = inUse_.soundfont;
  choices.status = status_;
  return choices;
}

void HostChoices::Choose(HostPanelSection section, const std::string& value) {
  {
    std::lock_guard lock(mutex_);
    // Set before the task is queued, so that the worker's result cannot be overwritten by this
    // text.
    status_ = "opening " + FileName(value) + " ...";
  }
  Later([this, section, value] { Make(section, value); });
}

void HostChoices::Later(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    tasks_.push_back(std::move(task));
  }
  work_.notify_one();
}

// Runs the tasks one at a time in the order queued, so two saves never rewrite the settings file
// at once. After Stop it still empties the queue before it returns.
void HostChoices::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopped, and nothing is left to finish
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run without the lock, since the tasks lock mutex_ themselves and it is not recursive.
    task();
  }
}

// On the worker.
void HostChoices::Make(HostPanelSection section, const std::string& value) {
  std::string soundfont, output;
  {
    std::lock_guard lock(mutex_);
    soundfont = inUse_.soundfont;
    output = inUse_.output;
  }
  if (section == HostPanelSection::kOutput) return MakeOutput(value, soundfont);
  if (section == HostPanelSection::kSoundfont) {
    // Checked before anything changes: a font with a problem leaves the present one in use and the
    // settings as they were.
    const std::string problem = SoundfontFileProblem(value);
    if (!problem.empty()) {
      std::lock_guard lock(mutex_);
      status_ = problem;
      return;
    }
    // The synth in use plays the new font at once; a port keeps playing, the synth takes the
    // font when it is chosen.
    if (output == "synth") return MakeOutput("synth", value);
    {
      std::lock_guard lock(mutex_);
      inUse_.soundfont = value;
    }
    return Save("soundfont", value, "the synth's sound font: " + FileName(value));
  }
  auto made = std::make_unique<Made>();
  made->input = true;
  std::string error;
  // For "none" the port stays null and is still handed on, so that Poll replaces the present input
  // with nothing.
  if (value != "none") made->port = OpenInput(value, made->name, error);
  if (value != "none" && !made->port) {
    std::lock_guard lock(mutex_);
    status_ = error;
    return;
  }
  if (value == "none") made->name = "none";
  // Copied here because made is moved away below, and the main line may take it at any time after
  // that.
  const std::string name = made->name;
  {
    std::lock_guard lock(mutex_);
    made_.push_back(std::move(made));
  }
  // After the push, so the poll it brings about finds the new part, and outside the lock, which
  // that poll takes.
  wake_();
  // No input is saved as an empty value, while MakeOutput saves the word "none" for no output.
  Save("midi-in", value == "none" ? "" : name, "MIDI in: " + name);
}

// On the worker: the output opened, handed to the main line, and the choice saved.
void HostChoices::MakeOutput(const std::string& target, const std::string& soundfont) {
  auto made = std::make_unique<Made>();
  made->output = true;
  made->name = "none";
  std::string error;
  if (target != "none") made->instrument = OpenOutput(target, soundfont, audio_, made->name, error);
  if (target != "none" && !made->instrument) {
    std::lock_guard lock(mutex_);
    status_ = error;
    return;
  }
  const std::string name = made->name;
  {
    std::lock_guard lock(mutex_);
    made_.push_back(std::move(made));
    // The font is noted here, but the output's name only in Poll, once the instrument has really
    // been replaced.
    if (target == "synth") inUse_.soundfont = soundfont;
  }
  wake_();
  Save("midi-out", name, "MIDI out: " + (target == "synth" ? "synth, " + FileName(soundfont) : name));
  // A second key needs a second Save, which reads the file again and so keeps the midi-out line
  // just written.
  if (target == "synth") Save("soundfont", soundfont, "MIDI out: synth, " + FileName(soundfont));
}

void HostChoices::Poll(uint64_t now_us, InputSink& machine) {
  (void)machine;
  std::deque<std::unique_ptr<Made>> ready;
  {
    std::lock_guard lock(mutex_);
    if (made_.empty()) return;
    // Takes the whole queue at once, so the lock is not held while parts are replaced; of two
    // choices made since the last poll, the later one ends up in use.
    ready.swap(made_);
  }
  for (std::unique_ptr<Made>& made : ready) {
    // Shared pointers, because the task below is kept in a std::function, which needs a callable
    // that can be copied.
    std::shared_ptr<MidiMessageSink> oldInstrument;
    std::shared_ptr<ArrivingBytes> oldPort;
    if (made->output) oldInstrument = midi_.ReplaceInstrument(now_us, std::move(made->instrument), made->name);
    if (made->input) oldPort = midi_.ReplaceInput(std::move(made->port));
    {
      std::lock_guard lock(mutex_);
      if (made->output) inUse_.output = made->name;
      if (made->input) inUse_.input = made->name;
    }
    // Finishing a port waits for its last messages to leave; not on the main line.
    Later([oldInstrument, oldPort, now_us] {
      if (oldInstrument) oldInstrument->Finish(now_us);
    });
  }
}

// On the worker: tavik.conf with the key's line rewritten, saved whole or not at all.
void HostChoices::Save(const std::string& key, const std::string& value, const std::string& done) {
  std::error_code fsError;
  // A settings file that is a symbolic link is resolved first, so the replacing save lands on its
  // target and the link stays.
  fs::path file = fs::exists(settingsFile_, fsError) ? fs::canonical(settingsFile_, fsError) : settingsFile_;
  if (fsError) file = settingsFile_;
  std::stringstream text;
  // A file that does not exist yet leaves text empty, and the new file starts with this setting.
  if (std::ifstream in(file); in) text << in.rdbuf();
  const std::string updated = HostSettingsTextWith(text.str(), key, value);
  std::string error;
  // The result is not looked at here: if the folder could not be made, the open below fails and
  // gives the error.
  fs::create_directories(file.parent_path(), fsError);
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool saved = false;
  if (folder >= 0) {
    // Lives in this block so that it is gone before the descriptor it was given is closed.
    const FolderSaves saves(folder);
    saved = saves.Save(file.filename().string(), std::vector<uint8_t>(updated.begin(), updated.end()),
                       Overwrite::kReplace, error) &&
            saves.Finish(error);
  }
  if (folder >= 0) ::close(folder);
  if (folder < 0) error = "cannot open the folder " + file.parent_path().string();
  std::lock_guard lock(mutex_);
  status_ = saved ? done + "; saved in " + file.string() : done + "; not saved: " + error;
}
