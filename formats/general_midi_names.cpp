/*
 * Decides whether a name is only a stock instrument label by comparing it with two fixed tables.
 * The name and each table entry go through the same reduction, Plain, so that case, spacing and a
 * final number do not matter. The match is on the whole reduced text, so "Piano Sonata" is not
 * taken for "Piano". No state is kept between calls.
 */
#include "formats/general_midi_names.h"

#include <array>
#include <string_view>

namespace {

// General MIDI Level 1, programs 1..128.
constexpr std::array<std::string_view, 128> kProgramNames = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)",
    "Electric Guitar (clean)", "Electric Guitar (muted)", "Overdriven Guitar",
    "Distortion Guitar", "Guitar harmonics",
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass",
    "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2",
    "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
    "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute",
    "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
    "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
    "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bag pipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
    "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};

// The families of eight programs each, and the plain names a track of one is often given.
constexpr std::string_view kFamilyNames[] = {
    "Piano", "Chromatic Percussion", "Organ", "Guitar", "Bass", "Strings", "Ensemble", "Brass",
    "Reed", "Pipe", "Synth Lead", "Synth Pad", "Synth Effects", "Ethnic", "Percussive",
    "Sound Effects", "Drums", "Percussion", "Untitled",
};

// ASCII letters in lower case, runs of blanks as one, no blanks at the ends; a number at the end
// (after a blank, "-" or "#", or none) goes.
std::string Plain(const std::string& name) {
  // The result serves only for comparison. "Piano #2" becomes "piano #2", loses the 2, then the
  // "#" and the blank, and ends as "piano".
  std::string plain;
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '_') {
      // Adding a blank only after a non-blank drops leading blanks and joins runs, underscores and
      // tabs included.
      if (!plain.empty() && plain.back() != ' ') plain += ' ';
      continue;
    }
    // Only A to Z change; other bytes, such as those of non-ASCII text, pass as they are.
    plain += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  size_t end = plain.size();
  while (end > 0 && plain[end - 1] >= '0' && plain[end - 1] <= '9') --end;
  // Separators go only when digits were removed, so a name that ends in "-" or "#" without a
  // number keeps it.
  if (end < plain.size()) {
    while (end > 0 && (plain[end - 1] == ' ' || plain[end - 1] == '-' || plain[end - 1] == '#')) --end;
    plain.resize(end);
  }
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return plain;
}

}  // namespace

// Compares with every program name, then every family name, reducing each entry anew on each call.
bool IsPlaceholderTitle(const std::string& name) {
  const std::string plain = Plain(name);
  // A name of nothing but a number, such as "12", is also empty by now and counts as a
  // placeholder.
  if (plain.empty()) return true;
  // The table side must be reduced as well, because some entries end in a number: "Synth Bass 1"
  // becomes "synth bass", which "Synth Bass 3" then matches. A number inside stays, as in "Lead 1
  // (square)".
  for (std::string_view known : kProgramNames)
    if (plain == Plain(std::string(known))) return true;
  // This table catches shorter names that are no program, such as "Drums 2" or "Untitled-1".
  for (std::string_view known : kFamilyNames)
    if (plain == Plain(std::string(known))) return true;
  return false;
}
