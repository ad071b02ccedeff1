/*
 * Turns tavik.conf and the command line into one HostOptions, through a single table of options
 * whose takers write straight into it. LoadHostSettings has to run before ParseHostOptions: both
 * store through the same takers, so the later one wins. Every accepted setting leaves its place in
 * fromSettings, and the same option on the command line erases it, which is how the play command
 * later tells the two sources apart. A bad setting becomes a warning and the run goes on, while a
 * bad argument stops the parse. RunsHeadless and ChosenClock then settle what the options left
 * open, and HostUsageText prints its option list from the same table.
 */
#include "host/commands/play_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/commands/option_table.h"
#include "host/instrument/fluid_synth.h"
#include "machine/image_volume.h"

namespace {

namespace fs = std::filesystem;

// The "--" before the name matters beyond the command line: ApplyHostSettings looks for it in this
// text and cuts it out, so "bad value for --scale: '9' (expected 1 to 8)" is reported for a
// setting as "bad value for scale: ...".
std::string BadValue(const char* option, const std::string& value, const char* expected) {
  return std::string("bad value for --") + option + ": '" + value + "' (expected " + expected +
         ")";
}

// A whole decimal number within [low, high]; nothing else may follow.
std::optional<long> WholeNumber(const std::string& text, long low, long high) {
  // strtol would skip leading blanks and take a sign, so the first character has to be a digit: "
  // 5", "+5" and "-5" are refused here, as is an empty text.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  // strtol sets errno on overflow but never clears it, so an older error would otherwise refuse a
  // good number.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The end pointer catches trailing text such as "12k", and errno catches a number too large for
  // long, which strtol would return clamped.
  if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

// Seconds with an optional decimal fraction ("90", "2.5", ".25"), to microseconds, above 0.
std::optional<uint64_t> Seconds_us(const std::string& text) {
  // Integer arithmetic throughout, so no rounding creeps in. For "2.5" whole becomes 2, scale_us
  // drops from 1000000 to 100000, fraction_us becomes 5 * 100000, and the total is 2500000.
  uint64_t whole = 0, fraction_us = 0, scale_us = 1000000;
  size_t i = 0;
  bool digits = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    whole = whole * 10 + (text[i] - '0');
    // Tested after each digit, so however long the text is, whole never grows far enough to
    // overflow here or in the multiplication by 1000000 below.
    if (whole > 10'000'000) return std::nullopt;  // over 115 days: surely a mistake
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      scale_us /= 10;
      fraction_us += (text[i] - '0') * scale_us;  // digits past a microsecond add 0
      digits = true;
    }
  }
  // Needing a digit on either side refuses "" and "." but accepts "5." and ".25"; stopping short
  // of the end refuses "2.5s", "1.2.3" and "-1".
  if (!digits || i != text.size()) return std::nullopt;
  uint64_t total_us = whole * 1000000 + fraction_us;
  // Also reached by a fraction below a microsecond: "0.0000004" has only digits that add 0.
  if (total_us == 0) return std::nullopt;
  return total_us;
}

// Checks one drive and adds it to options.drives, returning "" or the line saying what is wrong.
// The drive is added as the last step, so a refused value leaves the list as it was.
std::string ParseDrive(const std::string& value, HostOptions& options) {
  constexpr const char* kExpected = "X=DIR or X=DIR:ro";
  // Three characters are the least that name a folder: "C=" is refused, "C=." is the working
  // directory.
  if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
    return BadValue("drive", value, kExpected);
  DriveMount mount;
  // Upper case makes "c=" and "C=" the same drive for the check on duplicates below, and
  // DosCommandLine compares with 'C' to decide whether the working directory still needs mounting.
  mount.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  std::string folder = value.substr(2);
  // "D=/songs:ro" gives the folder "/songs", write-protected. With nothing before it, ":ro" is
  // itself taken as the folder's name, since cutting it would leave an empty path.
  if (folder.size() > 3 && folder.ends_with(":ro")) {
    mount.readOnly = true;
    folder.resize(folder.size() - 3);
  }
  std::error_code error;
  // A relative folder is fixed against the working directory now, so the mount and the messages
  // about it do not depend on a later change of directory.
  fs::path absolute = fs::absolute(folder, error);
  // A folder that is not there (yet) is a drive with no disk in it: the program meets it as
  // MS-DOS's "drive not ready" through the critical-error vector, and a retry finds the folder
  // once it is made. A file is a disk image, and must mount. Anything else is a mistake.
  std::error_code statError;
  // The image is tried while the options are still being read, so one that cannot be mounted stops
  // the command before a window or a machine exists.
  if (!error && fs::is_regular_file(absolute, statError)) {
    std::string why;
    if (!ImageVolume::Mountable(absolute.string(), why))
      return "--drive " + std::string(1, mount.letter) + ": '" + folder + "' cannot be mounted: " + why;
  } else if (error || (fs::exists(absolute, error) && !fs::is_directory(absolute, error))) {
    // Something that exists but is neither a regular file nor a folder, a device for instance,
    // ends here.
    return "--drive " + std::string(1, mount.letter) + ": '" + folder + "' is not a folder or a disk image";
  }
  // The path is tidied as text, without following links: "/a/./b/../songs/" becomes "/a/songs/",
  // and the next line drops the final slash.
  mount.hostFolder = absolute.lexically_normal().string();
  // The root folder "/" is a slash and nothing else, so it keeps it.
  if (mount.hostFolder.size() > 1 && mount.hostFolder.back() == '/') mount.hostFolder.pop_back();
  for (const DriveMount& other : options.drives)
    if (other.letter == mount.letter)
      return "--drive " + std::string(1, mount.letter) + ": given twice";
  options.drives.push_back(mount);
  return {};
}

// Joins names with ", " between them; an empty list gives "".
std::string Listed(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// The help line of --audio-driver names the drivers this computer's FluidSynth has; it lives as
// long as the program, as the option table's texts do.
const char* AudioDriverHelp() {
  // Option holds a bare pointer to its help, so the text has to outlive every table. Being static,
  // it is put together once, when the first table is built, and later tables point to the same
  // text.
  static const std::string help = "the synth's sound output: " + Listed(SynthAudioDrivers()) +
                                  " (default: jack when a JACK server runs, else " +
                                  FluidSynthDefaultAudioDriver() + ")";
  return help.c_str();
}

// The options of the run itself and of its connections, taking their values into options.
OptionTable RunOptions(HostOptions& options) {
  // The takers hold references into options, so the HostOptions has to outlive the table and stay
  // where it is; the callers here keep their tables local for that reason.
  return {
      {"headless", nullptr, "no window; virtual time unless --clock real", SetFlag(options.headless)},
      {"clock", "real|virtual", "choose the machine clock",
       [&options](const std::string& value) {
         // Left unset when the option is absent, which ChosenClock reads as leave to choose by
         // whether there is a window.
         if (value == "real") options.clock = ClockMode::kReal;
         else if (value == "virtual") options.clock = ClockMode::kVirtual;
         else return BadValue("clock", value, "real or virtual");
         // A lambda's returns must agree on one type, and BadValue gives a std::string, so success
         // is spelled as an empty one rather than "".
         return std::string();
       }},
      {"keys", "FILE", "timed input script; - reads standard input", KeepText(options.keysFile)},
      {"timeout", "S", "end the run after S seconds of machine time (exit code 124)",
       [&options](const std::string& value) {
         std::optional<uint64_t> timeout_us = Seconds_us(value);
         // Zero is refused as well as nonsense, since Seconds_us returns nothing for both.
         if (!timeout_us) return BadValue("timeout", value, "seconds above 0, such as 30 or 2.5");
         options.timeout_us = *timeout_us;
         return std::string();
       }},
      {"screenshot", "FILE", "write the visible screen as PNG at the end",
       KeepText(options.screenshot)},
      {"midi-out", "TARGET", "synth, none, or a MIDI port (name part or number)",
       [&options](const std::string& value) {
         // midiOutGiven tells a target that was named from one that was not. A setting in
         // tavik.conf comes through here too and sets it, so MidiOptions clears both when it
         // leaves a settings file's output out of a virtual-time run.
         options.midiOut = value;
         options.midiOutGiven = true;
         return std::string();
       }},
      {"midi-in", "SOURCE", "a MIDI input port for recording", KeepText(options.midiIn)},
      {"serial", "DEVICE", "connect the RS-232C port to a tty or pty", KeepText(options.serial)},
      {"no-board", nullptr, "no MIDI interface board in the machine", SetFlag(options.noBoard)},
  };
}

// The options of what the run writes and how the synth sounds.
OptionTable OutputOptions(HostOptions& options) {
  return {
      {"midi-log", "FILE", "one line per MIDI message sent or received", KeepText(options.midiLog)},
      {"record-smf", "FILE", "everything sent to the instrument, as a Standard MIDI File",
       KeepText(options.recordSmf)},
      {"render-wav", "FILE", "everything sent to the instrument, played by the synth into a WAV file",
       KeepText(options.renderWav)},
      {"render-tag", "FIELD=TEXT", "a tag of the --render-wav file: title, comment, album or track",
       [&options](const std::string& value) {
         // Splits at the first '=', so "title=A=B" is the field title with the text "A=B". Without
         // any '=' the whole value lands in field and is refused below.
         const size_t equals = value.find('=');
         const std::string field = value.substr(0, equals);
         if (equals == std::string::npos ||
             (field != "title" && field != "comment" && field != "album" && field != "track"))
           return BadValue("render-tag", value, "title=, comment=, album= or track= and a text");
         // Tags add up rather than replace each other: giving title twice keeps both, in the order
         // given. The text may be empty, as in "title=".
         options.renderTags.emplace_back(field, value.substr(equals + 1));
         return std::string();
       }},
      {"soundfont", "FILE", "the synth's sound font (default: tavik.conf's, else the best General MIDI font installed)",
       KeepText(options.soundfont)},
      {"audio-driver", "NAME", AudioDriverHelp(),
       [&options](const std::string& value) {
         // Asked for again when the option is taken, so a name is checked against the drivers
         // present now; it must match exactly, capitals included.
         std::vector<std::string> drivers = SynthAudioDrivers();
         if (std::find(drivers.begin(), drivers.end(), value) == drivers.end())
           return BadValue("audio-driver", value, ("one of " + Listed(drivers)).c_str());
         options.audioDriver = value;
         return std::string();
       }},
      {"audio-buffer", "FRAMES", "the synth's sound output buffer, in frames of 44.1 kHz (default 256: "
       "two periods of 128, 5.8 ms); more when the sound crackles",
       [&options](const std::string& value) {
         // The range fits an int, so the cast below loses nothing, and it stays above 0, the
         // values MidiOptions passes on.
         std::optional<long> frames = WholeNumber(value, 32, 16384);
         if (!frames) return BadValue("audio-buffer", value, "frames, 32 to 16384");
         options.audioBuffer_frames = static_cast<int>(*frames);
         return std::string();
       }},
  };
}

// The options of the machine, the window and the command's own.
OptionTable MachineOptions(HostOptions& options) {
  return {
      {"drive", "X=DIR[:ro]", "mount a host folder or disk image as drive X (:ro write-protects it)",
       [&options](const std::string& value) { return ParseDrive(value, options); }},
      {"timer-clock", "MHZ", "the interval timer's input clock: 2.4576 (default) or 1.9968",
       [&options](const std::string& value) {
         // Compared as text, not as a number: "2.45760" is refused.
         if (value == "2.4576") options.timerClock19968 = false;
         else if (value == "1.9968") options.timerClock19968 = true;
         else return BadValue("timer-clock", value, "2.4576 or 1.9968");
         return std::string();
       }},
      {"memory", "KB", "far memory for the program (default 512)",
       [&options](const std::string& value) {
         std::optional<long> kb = WholeNumber(value, 1, 65536);
         if (!kb) return BadValue("memory", value, "kilobytes, 1 to 65536");
         options.memoryKb = static_cast<uint32_t>(*kb);
         return std::string();
       }},
      {"kanji-font", "FILE", "the 16-dot JIS font", KeepText(options.kanjiFont)},
      {"lang", "ja|en", "the program's language (default: the locale's, English unless ja)",
       [&options](const std::string& value) {
         if (value != "ja" && value != "en") return BadValue("lang", value, "ja or en");
         options.language = value;
         return std::string();
       }},
      {"scale", "N", "window size: N times 640 x 480, the monitor's 4:3 shape (default 2)",
       [&options](const std::string& value) {
         std::optional<long> scale = WholeNumber(value, 1, 8);
         if (!scale) return BadValue("scale", value, "1 to 8");
         options.scale = static_cast<int>(*scale);
         return std::string();
       }},
      {"fullscreen", nullptr, "fill the screen with the window", SetFlag(options.fullscreen)},
      {"list-ports", nullptr, "list MIDI ports and exit", SetFlag(options.listPorts)},
      {"help", nullptr, "show this text and exit", SetFlag(options.help)},
      {"version", nullptr, "show the version and exit", SetFlag(options.version)},
  };
}

// The play command's options, in the order --help lists them.
OptionTable PlayOptions(HostOptions& options) {
  // The parts are appended in the order --help shows them, so moving an entry changes the help but
  // not the parse. Copied takers still refer to the same options.
  OptionTable table = RunOptions(options);
  for (OptionTable part : {OutputOptions(options), MachineOptions(options)})
    table.insert(table.end(), part.begin(), part.end());
  return table;
}

// The play command reads --name=VALUE and --name VALUE, refuses an empty value, and ends its
// options at a lone "--" (a DOS argument never begins with "--", so options may stand anywhere).
constexpr OptionGrammar kPlayGrammar = {
    .valueAfterEquals = true,
    .emptyValueRefused = true,
    .singleDashOption = false,
    .doubleDashEnds = true,
    .unknownHint = " (see tavik --help)",
    .needsValue = [](const Option& option) {
      // For --scale this reads "option --scale needs a value (N)". It may be called only for an
      // option that takes a value, since a flag's value name is null and cannot be appended.
      return std::string("option --") + option.name + " needs a value (" + option.value + ")";
    },
};

}  // namespace

// Reads the command line over whatever options already holds, so defaults and settings survive
// wherever no argument replaces them. Whatever is not an option goes to options.programArguments
// for the DOS command line. On false, options may be partly changed, as the arguments before the
// bad one have been taken.
bool ParseHostOptions(const std::vector<std::string>& arguments, HostOptions& options,
                      std::string& error) {
  // An option given on the command line overrides what tavik.conf said of it.
  OptionTable table = PlayOptions(options);
  for (Option& option : table) {
    // Name and taker are captured by value because this very member is being replaced; a reference
    // to option.take would make the new taker call itself.
    option.take = [&options, name = std::string(option.name), take = option.take](const std::string& value) {
      // With "midi-out" set in tavik.conf and given again here, the erased entry makes MidiOptions
      // treat the output as the command line's, which a run in virtual time keeps.
      options.fromSettings.erase(name);
      return take(value);
    };
  }
  return ParseOptions(table, kPlayGrammar, arguments, options.programArguments, error);
}

// Each key must be spelled as its option in the table, because ApplyHostSettings matches them by
// name and passes over one it cannot find.
const std::vector<std::string>& HostSettingKeys() {
  static const std::vector<std::string> keys = {"soundfont",    "midi-out", "midi-in", "audio-driver",
                                                "audio-buffer", "scale",    "fullscreen", "lang"};
  return keys;
}

// Puts each setting through its option's own taker, so a setting and an argument obey the same
// limits. A refused one adds a warning and leaves the option's value alone, and the rest still
// apply. If a key comes twice, the later value and its line replace the earlier.
void ApplyHostSettings(HostSettings& settings, HostOptions& options) {
  OptionTable table = PlayOptions(options);
  for (const HostSetting& setting : settings.settings) {
    const auto option = std::find_if(table.begin(), table.end(),
                                     [&](const Option& o) { return setting.key == o.name; });
    if (option == table.end()) continue;  // the reader keeps to HostSettingKeys()
    std::string problem;
    // A flag's taker can only switch it on, so "yes" calls it and "no" needs its own branch, which
    // clears fullscreen directly.
    if (option->value == nullptr) {
      std::optional<bool> on = SwitchValue(setting.value);
      if (!on) problem = "bad value for " + setting.key + ": '" + setting.value + "' (expected yes or no)";
      else if (*on) problem = option->take("");
      else if (setting.key == "fullscreen") options.fullscreen = false;
    } else if (setting.key == "soundfont") {
      // The value goes through PathOf before it is kept. This branch comes before the test for an
      // empty value, so an empty sound font is handed on rather than warned about.
      problem = option->take(settings.PathOf(setting.value));
    } else if (setting.value.empty()) {
      // ParseOptions refuses empty values for the command line, but settings do not pass through
      // it, so the same rule is applied here.
      problem = "no value for " + setting.key;
    } else {
      problem = option->take(setting.value);
    }
    if (problem.empty()) {
      // Recorded only after the taker accepts, so fromSettings never names a line whose value was
      // refused.
      options.fromSettings[setting.key] = settings.Where(setting.line);
    } else {
      // The option table's own words, but for a setting rather than an option.
      if (size_t at = problem.find("--" + setting.key); at != std::string::npos) problem.erase(at, 2);
      // The line number is kept beside the text for LoadHostSettings to sort by.
      settings.warnings.emplace_back(setting.line, settings.Where(setting.line) + ": " + problem);
    }
  }
}

// Without a display a run is headless even if nobody asked for it, and so, through ChosenClock, in
// virtual time unless --clock says otherwise.
bool RunsHeadless(const HostOptions& options, bool displayAvailable) {
  return options.headless || !displayAvailable;
}

// An explicit --clock wins in both directions: --headless --clock real runs in real time without a
// window. Needs the answer of RunsHeadless, not the bare option, or a missing display would be
// overlooked.
ClockMode ChosenClock(const HostOptions& options, bool headless) {
  if (options.clock) return *options.clock;
  return headless ? ClockMode::kVirtual : ClockMode::kReal;
}

// Only the list of host options comes from the table; the usage lines, program options, keys and
// examples are written out here and have to be changed by hand along with what they describe.
std::string HostUsageText() {
  std::string text =
      "usage: tavik [HOST OPTIONS] PATH-OR-SONG-FILE [/OPTIONS]\n"
      "       tavik import [--title T] [--subtitle S] [--drums] FILE.mid... DEST\n"
      "       tavik export [--format mid|wav|flac|ogg] [--to DIR] [--jobs N] [--force] SOURCE...\n"
      "\n"
      "Plays and records the songs of a folder (or plays one song file) on a MIDI instrument.\n"
      "A host path in the program's arguments becomes a DOS path on a drive that holds it.\n"
      "\n"
      "host options (--opt VALUE or --opt=VALUE):\n";
  // The table needs some HostOptions for its takers to refer to, but listing the options calls
  // none of them.
  HostOptions unused;
  text += OptionList(PlayOptions(unused));
  text +=
      "\n"
      "program options: /In connection (0 board, 3 RS-232C), /Cnn channel 1-16,\n"
      "/Gn screen 0-2, /An auto-play mode 0-4 (default 1: a folder plays at once; /A0 waits),\n"
      "/ON record monitor, /K keep tempo, key and volume from song to song\n"
      "\n"
      "keys: Enter or P play, Space pause, Esc stop / key menu, Page Up/Down previous/next song,\n"
      "Up/Down sound, Left/Right rewind/fast-forward, F1 F2 channel, F5 F6 tempo, F7 F8 key,\n"
      "F9 F10 volume, 1-9 mute a part, A auto-play mode, R record, T titles, D folders, Q quit;\n"
      "while playing [ ] set a loop's start and end (at bar markers), \\ clears it, W waits for\n"
      "you to play each note of a muted part; in the title editor Backspace deletes the\n"
      "character before the cursor, Delete the one under it\n"
      "\n"
      "examples:\n"
      "  tavik ~/songs                               play a folder through the built-in synth\n"
      "  tavik --midi-out 0 --midi-in 0 ~/songs /A0  a MIDI piano (see --list-ports); R records\n"
      "  tavik --serial /dev/ttyUSB0 ~/songs /I3     an instrument on a serial cable\n"
      "  tavik --headless --record-smf song.mid PIANO001.FIL    one song to a MIDI file\n"
      "\n"
      "Settings files, in ~/.config/tavik/ ($XDG_CONFIG_HOME/tavik/) first, then beside the\n"
      "executable: TAVIK.TNF sound names, TAVIK.PAL colours, TAVIK.INI MIDI set-up bytes.\n"
      "~/.config/tavik/tavik.conf holds host options for every launch (soundfont = FILE, midi-out =\n"
      "PORT ...), read before the command line; F12 in the window chooses the ports and font and\n"
      "saves them there.\n"
      "The language follows the locale (LC_ALL, LC_MESSAGES, LANG): ja... Japanese, else English.\n"
      "In the window: F11 full screen; the mouse clicks the panel's buttons and turns values, and\n"
      "a click or a drag on the progress bar moves the song there (to a bar marker if it has any).\n"
      "The whole guide: man tavik, or README.md.\n"
      "\n"
      "A headless run in virtual time (without --midi-in or --serial) whose program waits for a\n"
      "key once the key script is done ends after a minute of machine time in which nothing is\n"
      "played (exit code 124, as --timeout).\n";
  return text;
}

// Fills options from the settings file and appends its warnings without printing them;
// RunPlayCommand shows them once the command line has been accepted, and not at all for --help or
// --version.
void LoadHostSettings(HostOptions& options, std::vector<std::string>& warnings) {
  std::optional<fs::path> file = HostSettingsFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  // Having no place to look for settings is no error: the defaults stand.
  if (!file) return;
  HostSettings settings = ReadHostSettings(*file, HostSettingKeys());
  ApplyHostSettings(settings, options);
  // Warnings already in settings from the reading come before those ApplyHostSettings adds, so
  // they are merged into file order; the stable sort keeps two about the same line in the order
  // they were found.
  std::stable_sort(settings.warnings.begin(), settings.warnings.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [line, text] : settings.warnings) warnings.push_back(std::move(text));
}
