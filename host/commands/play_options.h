// The play command's host options (they begin with "--"), read through its option table
// (host/commands/option_table.h), and the program's own arguments, which pass through unchanged
// and in order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/run/host_settings.h"
#include "machine/machine.h"

struct HostOptions {
  bool headless = false;
  std::optional<ClockMode> clock;  // --clock; unset: real with a window, virtual without
  std::string keysFile;            // --keys ("-" = standard input)
  uint64_t timeout_us = 0;         // --timeout, 0 = none
  std::string screenshot;          // --screenshot at the end of the run

  std::string midiOut;  // --midi-out
  bool midiOutGiven = false;
  std::string midiIn;
  std::string serial;
  bool noBoard = false;
  std::string midiLog, recordSmf, renderWav, soundfont;
  // --render-tag FIELD=TEXT, in order: tags of the --render-wav file (title, comment, album, track)
  std::vector<std::pair<std::string, std::string>> renderTags;
  std::string audioDriver;     // --audio-driver; empty: the one chosen for this computer
  int audioBuffer_frames = 0;  // --audio-buffer; 0: the synth's default

  std::vector<DriveMount> drives;  // --drive, absolute folders (a missing one: no disk)
  bool timerClock19968 = false;
  uint32_t memoryKb = 512;
  std::string kanjiFont;
  std::string language;  // --lang ja|en; empty: the locale's
  int scale = 2;
  bool fullscreen = false;

  bool listPorts = false;
  bool help = false;
  bool version = false;

  std::vector<std::string> programArguments;  // everything that is not a host option

  // The options whose values came from tavik.conf and were not given again on the command
  // line, each with "FILE line N": such a value that cannot be had is a warning, not an error.
  std::map<std::string, std::string> fromSettings;
};

// The options tavik.conf may set: the long names of what a launch chooses (its ports, sound
// font, sound output, window and language).
const std::vector<std::string>& HostSettingKeys();
// Takes each setting through the option table, as if it came first on the command line; a
// switch takes yes or no. A value the table refuses is a warning line, and is left out.
void ApplyHostSettings(HostSettings& settings, HostOptions& options);
// The user's tavik.conf (HostSettingsFile), read and applied; its warnings in the file's order.
void LoadHostSettings(HostOptions& options, std::vector<std::string>& warnings);

// Parses the arguments after the command's name. On an unknown option or a bad value returns
// false with error set to one line (without the "tavik: " prefix and without a line end).
bool ParseHostOptions(const std::vector<std::string>& arguments, HostOptions& options,
                      std::string& error);

// Headless when asked, or when there is no display to open a window on.
bool RunsHeadless(const HostOptions& options, bool displayAvailable);
// The clock asked for, else real time with a window and virtual time without.
ClockMode ChosenClock(const HostOptions& options, bool headless);

// The usage text of --help: the command line and every host option with a line each.
std::string HostUsageText();

