// The host's MIDI side without a MIDI system: messages assembled from bytes, the MIDI log, the
// MIDI file, received bytes, and the bad cases that end a run before it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "host/commands/midi_setup.h"
#include "host/instrument/rtmidi_ports.h"
#include "formats/midi_messages.h"
#include "tests/support/headless_machine.h"

namespace {

// Gives two lowercase digits a byte with one space between and none at either end, so {0x90, 0x3C}
// becomes "90 3c" and an empty list gives an empty string. The expected texts of the tests and the
// lines of the MIDI log have the same form.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  // A space, two digits and the terminating zero fill these four bytes exactly.
  char digits[4];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, text.empty() ? "%02x" : " %02x", b);
    text += digits;
  }
  return text;
}

// A file that cannot be opened reads as empty text, so a log that was never written shows as a
// mismatch in the comparison and not as an error here.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The two lists run in parallel: entry n of both describes the same message. The name becomes part
// of the test's own name, where GoogleTest takes letters, digits and underscores, so it must have
// no spaces.
struct AssemblyCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::string> sent;  // each message's bytes as they came
  std::vector<std::string> full;  // each with its status, as a port takes it
};

// Shown by its name, so test listings stay one short line.
void PrintTo(const AssemblyCase& c, std::ostream* os) { *os << c.name; }

class MidiAssemblyTest : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(MidiAssemblyTest, BytesBecomeMessagesByTheStatusRules) {
  const AssemblyCase& c = GetParam();
  MidiAssembler assembler;
  std::vector<std::string> sent, full;
  // One assembler serves the whole case, because running status and half-built messages live on
  // between calls. A byte that completes nothing makes no call back. The texts are made inside the
  // callback, so nothing relies on the message after it returns.
  for (uint8_t b : c.bytes) {
    assembler.Push(b, [&](const MidiMessage& m) {
      sent.push_back(Hex(m.sent));
      full.push_back(Hex(m.Full()));
    });
  }
  EXPECT_EQ(sent, c.sent);
  EXPECT_EQ(full, c.full);
}

// With running status 3E 40 is sent as two bytes, but its full form borrows the 90 before it. F8
// comes out at once, ahead of the note it interrupts, and that note still completes. F6 clears the
// status, so the 3C and 40 after it come out as single bytes with nothing to add. A new status
// drops what is half built: 90 3C followed by 80 leaves no trace of the 90.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiAssemblyTest,
    ::testing::Values(
        AssemblyCase{"NoteOnAndRunningStatus",
                     {0x90, 0x3C, 0x40, 0x3E, 0x40, 0x3C, 0x00},
                     {"90 3c 40", "3e 40", "3c 00"},
                     {"90 3c 40", "90 3e 40", "90 3c 00"}},
        AssemblyCase{"OneDataByteMessages",
                     {0xC0, 0x05, 0x06, 0xD1, 0x40},
                     {"c0 05", "06", "d1 40"},
                     {"c0 05", "c0 06", "d1 40"}},
        AssemblyCase{"RealTimeInsideAMessage",
                     {0x90, 0x3C, 0xF8, 0x40, 0xFE},
                     {"f8", "90 3c 40", "fe"},
                     {"f8", "90 3c 40", "fe"}},
        AssemblyCase{"SystemExclusiveToItsEnd",
                     {0xF0, 0x43, 0x10, 0x4C, 0xF7, 0xB0, 0x40, 0x7F},
                     {"f0 43 10 4c f7", "b0 40 7f"},
                     {"f0 43 10 4c f7", "b0 40 7f"}},
        AssemblyCase{"SystemCommonEndsRunningStatus",
                     {0x90, 0x3C, 0x40, 0xF6, 0x3C, 0x40},
                     {"90 3c 40", "f6", "3c", "40"},
                     {"90 3c 40", "f6", "3c", "40"}},
        AssemblyCase{"AnUnfinishedMessageGivesWayToTheNext",
                     {0x90, 0x3C, 0x80, 0x3C, 0x00},
                     {"80 3c 00"},
                     {"80 3c 00"}}),
    [](const auto& info) { return std::string(info.param.name); });

class MidiHostFiles : public ::testing::Test {
 protected:
  std::unique_ptr<MidiHost> Open(MidiHostOptions options) {
    std::string error;
    auto host = OpenMidiHost(options, error);
    // This reports the reason but does not stop the calling test, so callers assert on the
    // returned host again before they use it.
    EXPECT_TRUE(host) << error;
    return host;
  }
  // GoogleTest builds a new fixture for each test, so no log or MIDI file carries over. The host
  // is a local of the test body and is gone before the folder is.
  TempFolder folder;
};

TEST_F(MidiHostFiles, TheLogHasOneLineAMessageBothWays) {
  MidiHostOptions options;
  options.midiLog = (folder.path() / "midi.log").string();
  auto host = Open(options);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->outputName(), "none") << "virtual time plays into nothing by default";

  MidiSink* sink = host->sink();
  for (uint8_t b : {0x90, 0x3C, 0x40}) sink->SendByte(2500123, b);
  // These two bytes lean on the 90 sent before. The log keeps them as they were sent, "3e 40",
  // without the status filled in.
  for (uint8_t b : {0x3E, 0x40}) sink->SendByte(2600000, b);
  // Received bytes enter through a sink of their own and are marked "in". The FE after the
  // complete note becomes a second line with the same time.
  for (uint8_t b : {0x90, 0x40, 0x7F, 0xFE}) host->received()->SendByte(2700000, b);
  sink->SendByte(2800000, 0xFC);
  // The log is read back after the close, whose time adds no line of its own.
  host->Close(3000000);

  EXPECT_EQ(ReadText(folder.path() / "midi.log"),
            "2500123 out 90 3c 40\n"
            "2600000 out 3e 40\n"
            "2700000 in 90 40 7f\n"
            "2700000 in fe\n"
            "2800000 out fc\n");
}

// In real time with no port named the synth is the default; a computer without a sound card
// still runs, with one warning and the output dropped, and the log goes on.
TEST_F(MidiHostFiles, ASynthWithoutSoundOutputWarnsOnceAndTheRunGoesOn) {
  if (std::filesystem::exists("/dev/snd")) GTEST_SKIP() << "this computer has a sound card";
  MidiHostOptions options;
  options.realTime = true;
  options.audio.driver = "alsa";
  options.midiLog = (folder.path() / "midi.log").string();
  // Capturing has to begin before the host opens, since the warning comes during opening, and it
  // ends before the first assertion can leave the test.
  testing::internal::CaptureStderr();
  std::string error;
  auto host = OpenMidiHost(options, error);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(host) << error;
  EXPECT_EQ(host->outputName(), "none");
  // Searching backwards from position 0 can match at the very start alone, so this checks a
  // prefix. The newline count below then proves that the warning is a single line.
  EXPECT_EQ(err.rfind("tavik: warning: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  for (uint8_t b : {0x90, 0x3C, 0x40}) host->sink()->SendByte(1000, b);
  host->Close(2000);
  EXPECT_EQ(ReadText(folder.path() / "midi.log"), "1000 out 90 3c 40\n");
}

TEST_F(MidiHostFiles, TheMidiFileHoldsWhatWasSentInMachineTime) {
  MidiHostOptions options;
  options.recordSmf = (folder.path() / "out.mid").string();
  auto host = Open(options);
  ASSERT_TRUE(host);
  MidiSink* sink = host->sink();
  for (uint8_t b : {0x90, 0x3C, 0x40}) sink->SendByte(1000, b);  // tick 10
  for (uint8_t b : {0x3C, 0x00}) sink->SendByte(51000, b);       // tick 510 = delta 500
  sink->SendByte(60000, 0xF8);                                    // not for a file
  // The close sets the time of the end-of-track event. Its delta counts from the last event in the
  // file, 1010 - 510 = 500 ticks, because the F8 at 60000 is left out and does not move the
  // starting point.
  host->Close(101000);                                            // tick 1010

  std::vector<uint8_t> file = folder.Read("out.mid");
  // A quarter of 500000 µs divided into 5000 ticks makes a tick 100 µs, so time 1000 is tick 10,
  // the 0x0A before the first note. A delta of 500 needs two bytes: 3 * 128 + 116, written 0x83
  // 0x74. The track length 21 is the sum of its events, 7 + 4 + 5 + 5.
  std::vector<uint8_t> expected = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x13, 0x88,  // format 0, 1 track, 5000/quarter
      'M', 'T', 'r', 'k', 0, 0, 0, 21,
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                // 500000 µs a quarter
      0x0A, 0x90, 0x3C, 0x40,
      0x83, 0x74, 0x90, 0x3C, 0x00,                            // delta 500, status written out
      0x83, 0x74, 0xFF, 0x2F, 0x00};                           // end of track at the close
  EXPECT_EQ(file, expected);
}

struct BadOption {
  const char* name;
  MidiHostOptions options;
  // A piece of the message is enough, so the wording around it can change without touching the
  // case.
  const char* errorPart;
};

// Shown by its name, so test listings stay one short line.
void PrintTo(const BadOption& c, std::ostream* os) { *os << c.name; }

class MidiHostBadOptions : public ::testing::TestWithParam<BadOption> {};

// A refusal gives no host and fills the error with text that has no line break in it.
TEST_P(MidiHostBadOptions, RefusedWithOneLine) {
  std::string error;
  auto host = OpenMidiHost(GetParam().options, error);
  EXPECT_FALSE(host);
  EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// Choosing an output takes two fields, the port and outGiven, while the input below is set by its
// name alone.
MidiHostOptions Out(const char* port) {
  MidiHostOptions o;
  o.out = port;
  o.outGiven = true;
  return o;
}
MidiHostOptions In(const char* port) {
  MidiHostOptions o;
  o.in = port;
  return o;
}
MidiHostOptions Serial(const char* device) {
  MidiHostOptions o;
  o.serial = device;
  return o;
}
MidiHostOptions Log(const char* path) {
  MidiHostOptions o;
  o.midiLog = path;
  return o;
}
MidiHostOptions Wav(const char* path, const char* font) {
  MidiHostOptions o;
  o.renderWav = path;
  o.soundfont = font;
  return o;
}

// "97" is a port number beyond what a test computer is expected to have, and the message quotes it
// just like a name. The two serial cases fail at different steps: /dev/null can be opened but is
// not a terminal, while the other path cannot be opened at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiHostBadOptions,
    ::testing::Values(
        BadOption{"OutputPortMissing", Out("no-such-port-here"), "no MIDI output port \"no-such"},
        BadOption{"OutputNumberMissing", Out("97"), "no MIDI output port \"97\""},
        BadOption{"InputPortMissing", In("no-such-port-here"), "no MIDI input port"},
        BadOption{"SerialNotATerminal", Serial("/dev/null"), "not a terminal"},
        BadOption{"SerialMissing", Serial("/nonexistent/tty"), "cannot open the serial device"},
        BadOption{"LogFolderMissing", Log("/nonexistent/folder/midi.log"), "cannot create"},
        BadOption{"SoundFontMissing", Wav("/tmp/x.wav", "/nonexistent.sf2"), "does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MidiHostCommand, AMissingPortEndsTheRunWithCode2AndNamesThePorts) {
  TempFolder folder;
  // This goes through the whole command, to show that a refused option becomes exit code 2 and
  // that its message lands on the error stream.
  CommandResult result =
      RunTavik({"--headless", "--midi-out", "no-such-port-here", folder.path().string()});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("no MIDI output port \"no-such-port-here\""), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("synth"), std::string::npos) << "the choices are named: " << result.err;
}

TEST(MidiHostCommand, ListPortsSaysWhichSystemsAreMissing) {
  // Listing is a successful run, so the text is looked for in the normal output. The checks name
  // no real port, because those differ between computers.
  CommandResult result = RunTavik({"--list-ports"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("synth"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("MIDI inputs"), std::string::npos) << result.out;
}

}  // namespace

namespace {

// Keeps what it is sent, as whole messages with their status.
class KeptMessages : public MidiMessageSink {
 public:
  // The list is held by reference and must outlive the sink. In exchange, a test can still read it
  // after the host has taken ownership of the sink.
  explicit KeptMessages(std::vector<std::string>& into) : into_(into) {}
  void Message(uint64_t, const MidiMessage& message) override { into_.push_back(Hex(message.Full())); }
  // The end is kept as an entry of its own, so a test can tell whether a sink was finished and
  // after which message.
  void Finish(uint64_t) override { into_.push_back("finished"); }

 private:
  std::vector<std::string>& into_;
};

// The host panel's change of instrument while a song plays: the old one lets go of every note
// (damper first) and is handed back unfinished; the new one gets each channel's sound as the
// program set it, then what follows.
TEST(MidiHostReplace, TheNewInstrumentTakesOverInTheSongsSounds) {
  std::vector<std::string> old, replacement;
  MidiParts parts;
  parts.instrument = std::make_unique<KeptMessages>(old);
  parts.outputName = "Piano";
  MidiHost host(std::move(parts));
  // Channel byte 1 gets controllers 00 and 07, the second by running status, then program 05 and a
  // note that is still sounding when the instrument changes.
  for (uint8_t b : {0xB1, 0x00, 0x01, 0x07, 0x64, 0xC1, 0x05, 0x91, 0x3C, 0x40}) host.sink()->SendByte(1000, b);
  // Forgets the four messages of the setup, so that the counts below cover the handover alone.
  old.clear();
  std::unique_ptr<MidiMessageSink> handedBack =
      host.ReplaceInstrument(2000, std::make_unique<KeptMessages>(replacement), "synth");
  ASSERT_NE(handedBack, nullptr);
  EXPECT_EQ(host.outputName(), "synth");
  // Sixteen channels get two messages each: controller 40 with value 0, then controller 7B.
  // Channel n has entries 2n and 2n + 1, which puts the last one, BF 7B 00, at index 31.
  ASSERT_EQ(old.size(), 32u);
  EXPECT_EQ(old[0], "b0 40 00");
  EXPECT_EQ(old[1], "b0 7b 00");
  EXPECT_EQ(old[31], "bf 7b 00");
  // Controllers and program are repeated with their status written out. The sounding note is not
  // started again, and channels the song never set get nothing.
  EXPECT_EQ(replacement, (std::vector<std::string>{"b1 00 01", "b1 07 64", "c1 05"}));
  // The last status byte was 91, sent before the change. It still applies, so the new instrument
  // receives 91 3E 40.
  for (uint8_t b : {0x3E, 0x40}) host.sink()->SendByte(3000, b);  // running status goes on
  EXPECT_EQ(replacement.back(), "91 3e 40");
  EXPECT_EQ(old.size(), 32u) << "the old one gets nothing more, and is not finished here";
  host.Close(4000);
  EXPECT_EQ(replacement.back(), "finished");
}

TEST(MidiPortChoice, AWholeNameWinsOverANamePart) {
  MidiPortList list;
  list.ports = {{RtMidi::UNIX_JACK, 0, "Piano 2", "JACK"}, {RtMidi::UNIX_JACK, 1, "Piano", "JACK"}};
  std::string error;
  // Letter case is ignored, and "piano" is a part of both names, so taking the first match would
  // give "Piano 2". The result points into the list itself, which must stay alive and unchanged
  // while it is used.
  EXPECT_EQ(ChooseMidiPort(list, "piano", true, error), &list.ports[1]);
  EXPECT_EQ(ChooseMidiPort(list, "ano 2", true, error), &list.ports[0]);
  // Neither name contains a 1, so this text can only have been taken as a number.
  EXPECT_EQ(ChooseMidiPort(list, "1", true, error), &list.ports[1]);
}

}  // namespace
