// Disk images as drives, through the real tavik binary: songs on an image play as the same songs
// in a folder; title edits and recordings are saved into the image, read back by mtools and
// fsck.fat -n (the raw sectors of every form) and by tavik; protected images are write-protected
// disks; an image that does not mount is one line and exit 2; a damaged song is a disk error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>

#include "machine/disk_image_container.h"
#include "machine/fat_file_system.h"
#include "tests/app_fixtures.h"
#include "tests/support/background_run.h"
#include "tests/support/disk_images.h"
#include "tests/support/traced_calls.h"

namespace {

using namespace app_fixtures;
namespace di = disk_images;

struct Form {
  const char* file;  // the image's name (its extension says nothing to tavik)
  const char* floppy;
  ContainerKind kind;
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.file; }

const Form kForms[] = {
    {"songs720.img", "720K", ContainerKind::kRaw},     {"songs1440.ima", "1440K", ContainerKind::kRaw},
    {"songs2hd.hdm", "PC98-1232K", ContainerKind::kRaw}, {"songs2hd.fdi", "PC98-1232K", ContainerKind::kFdi},
    {"songs2hd.d88", "PC98-1232K", ContainerKind::kD88}, {"songs2dd.dat", "PC98-640K", ContainerKind::kD88},
};

// The raw sectors of an image of any form (for mtools and fsck.fat).
std::vector<uint8_t> SectorsOf(const std::vector<uint8_t>& image, ContainerKind kind) {
  if (kind == ContainerKind::kFdi) return {image.begin() + 4096, image.end()};
  if (kind == ContainerKind::kD88) return di::UnwrapD88(image);
  return image;
}

class ImageForms : public ::testing::TestWithParam<Form> {
 protected:
  fs::path Image() const { return folder_.path() / GetParam().file; }
  fs::path Raw() const { return folder_.path() / "sectors.raw"; }

  // The songs put on a new disk by mtools, wrapped in the form's container.
  void MakeImage(const std::vector<FixtureSong>& songs) {
    di::MakeImage(Raw(), di::FloppyNamed(GetParam().floppy));
    for (const FixtureSong& song : songs) di::PutFile(Raw(), song.name, song.bytes);
    di::PutFile(Raw(), "PIANODIR.FIL", DirectoryFor(songs));
    std::vector<uint8_t> sectors = di::ReadFile(Raw());
    di::WriteFile(Image(), GetParam().kind == ContainerKind::kFdi   ? di::WrapFdi(sectors)
                           : GetParam().kind == ContainerKind::kD88 ? di::WrapD88(sectors)
                                                                    : sectors);
  }

  // The image's sectors as a raw file, checked by fsck.fat -n.
  void ExpectSound() {
    di::WriteFile(Raw(), SectorsOf(di::ReadFile(Image()), GetParam().kind));
    std::string report;
    EXPECT_TRUE(di::Sound(Raw(), report)) << report;
  }

  // A file of the image as mtools reads it from its sectors.
  std::vector<uint8_t> ToolsRead(const std::string& name) {
    di::WriteFile(Raw(), SectorsOf(di::ReadFile(Image()), GetParam().kind));
    bool ok = false;
    std::vector<uint8_t> bytes = di::GetFile(Raw(), name, ok);
    EXPECT_TRUE(ok) << name;
    return bytes;
  }

  TavikRun PlayImage(const std::string& keys) {
    RunOptions options;
    options.dosArguments = {Image().string(), "/A0"};
    options.keys = keys;
    return RunTavikWith(options);
  }

  TempFolder folder_;
};

const char kPlayTwo[] = "wait 800\nkey P\nwait 1500\nkey ROLLDOWN\nwait 300\nkey P\nwait 1500\nkey Q\n";

TEST_P(ImageForms, SongsPlayMessageForMessageAsTheSameSongsInAFolder) {
  std::vector<FixtureSong> songs = NumberedSongs(3);
  MakeImage(songs);
  WriteSongFolder(folder_.path() / "folder", songs);

  RunOptions inFolder;
  inFolder.hostOptions = {"--drive", "D=" + (folder_.path() / "folder").string()};
  inFolder.dosArguments = {"D:\\", "/A0"};
  inFolder.keys = kPlayTwo;
  TavikRun folder = RunTavikWith(inFolder);
  TavikRun image = PlayImage(kPlayTwo);
  ASSERT_EQ(folder.exitCode, 0) << folder.err;
  ASSERT_EQ(image.exitCode, 0) << image.err;
  EXPECT_EQ(NotesPlayed(image.midi), (std::vector<int>{61, 62}));
  ASSERT_EQ(image.midi.size(), folder.midi.size());
  for (size_t i = 0; i < folder.midi.size(); ++i) {
    EXPECT_EQ(image.midi[i].time_us, folder.midi[i].time_us) << "message " << i;
    EXPECT_EQ(image.midi[i].bytes, folder.midi[i].bytes) << "message " << i;
  }
}

TEST_P(ImageForms, ATitleEditAndARecordingAreSavedIntoTheImage) {
  std::vector<FixtureSong> songs = NumberedSongs(3);
  MakeImage(songs);

  TavikRun title = PlayImage("wait 800\nkey T\nwait 300\nkey RIGHT\nkey RIGHT\nkey RIGHT\nkey LEFT\ntype X\nkey RET\n"
                             "wait 200\ntype Y\nkey RET\nwait 300\nkey RET\nwait 800\nkey Q\n");
  EXPECT_EQ(title.exitCode, 0) << title.err;
  ExpectSound();
  std::vector<uint8_t> song = ToolsRead("PIANO001.FIL"), directory = ToolsRead("PIANODIR.FIL");
  EXPECT_EQ(std::string(song.begin() + kSongTitle1, song.begin() + kSongTitle2 + kEntryTitleBytes),
            "SoXg 1          Yine two        ");
  auto titles = directory.begin() + DirectoryEntryOffset(1) + kEntryTitle1;
  EXPECT_EQ(std::string(titles, titles + 2 * kEntryTitleBytes), "SoXg 1          Yine two        ");
  EXPECT_EQ(song.size(), songs[0].bytes.size());
  // tavik reads the new title back from the image: export names each song by its title.
  fs::path exported = folder_.path() / "exported";
  CommandResult exportRun = RunTavik({"export", "--to", exported.string(), Image().string()});
  EXPECT_EQ(exportRun.exitCode, 0) << exportRun.err;
  EXPECT_TRUE(fs::exists(exported / "PIANO001 SoXg 1.mid")) << exportRun.out;
  fs::remove_all(exported);

  // R, RET: a new song after the three, the note 5 s in; P plays it from the image at once.
  TavikRun take = PlayImage("wait 800\nkey R\nwait 300\nkey RET\nwait 5000\nmidi 90 3C 40\nwait 2000\nkey RET\n"
                            "wait 800\nkey P\nwait 7000\nkey Q\n");
  EXPECT_EQ(take.exitCode, 0) << take.err;
  EXPECT_EQ(NotesPlayed(take.midi), std::vector<int>{0x3C});
  ExpectSound();
  std::vector<uint8_t> recorded = ToolsRead("PIANO004.FIL");
  EXPECT_EQ(recorded.size(), 2048u);
  EXPECT_EQ(std::string(recorded.begin() + kSongName, recorded.begin() + kSongName + kEntryNameBytes), "PIANO004FIL");
  EXPECT_EQ(ToolsRead("PIANODIR.FIL")[kDirectoryCountPlusOne], 5) << "the directory counts four songs";
  EXPECT_EQ(ToolsRead("PIANO001.FIL"), song) << "the title edit survived the recording";

  // Started again on the image, tavik finds the fourth song and plays it.
  TavikRun again = PlayImage("wait 800\nkey ROLLDOWN\nwait 200\nkey ROLLDOWN\nwait 200\nkey ROLLDOWN\nwait 300\n"
                             "key P\nwait 7000\nkey Q\n");
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(NotesPlayed(again.midi), std::vector<int>{0x3C});
  // Nothing of the saves is left beside the image.
  for (const auto& entry : fs::directory_iterator(folder_.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".tavik-save-", 0), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Forms, ImageForms, ::testing::ValuesIn(kForms), [](const auto& info) {
  std::string name = info.param.file;
  return name.substr(0, name.find('.')) + "_" + name.substr(name.find('.') + 1);
});

// ---- Protection, mounting, damage ------------------------------------------------------------

std::vector<uint8_t> ImageWith(const fs::path& scratch, const std::vector<FixtureSong>& songs,
                               const std::string& floppy = "1440K") {
  fs::path raw = scratch / "made.img";
  di::MakeImage(raw, di::FloppyNamed(floppy));
  for (const FixtureSong& song : songs) di::PutFile(raw, song.name, song.bytes);
  di::PutFile(raw, "PIANODIR.FIL", DirectoryFor(songs));
  std::vector<uint8_t> bytes = di::ReadFile(raw);
  fs::remove(raw);
  return bytes;
}

const char kTitleSave[] = "wait 800\nkey T\nwait 300\ntype New\nkey RET\nwait 200\nkey RET\nwait 300\nkey RET\n";

// The disk-error dialog's box, colour 10 of the analog palette (red), over (180, 160)..(459, 320).
bool DialogShown(const Screenshot& shot) { return shot.valid() && shot.At(190, 170) == 0xFF0000u && shot.At(450, 310) == 0xFF0000u; }

TEST(DiskImageDrive, ProtectedImagesAreWriteProtectedDisks) {
  TempFolder scratch;
  std::vector<uint8_t> raw = ImageWith(scratch.path(), NumberedSongs(2));
  fs::path plain = scratch.Write("disk.img", raw), marked = scratch.Write("marked.d88", di::WrapD88(raw, true));
  const struct {
    const char* name;
    std::vector<std::string> hostOptions;
    fs::path image;
  } cases[] = {
      {":ro", {"--drive", "A=" + plain.string() + ":ro"}, plain},
      {"d88 write-protect mark", {"--drive", "A=" + marked.string()}, marked},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> before = di::ReadFile(c.image);
    fs::path dialog = scratch.path() / "dialog.png";
    RunOptions options;
    options.hostOptions = c.hostOptions;
    options.dosArguments = {"A:\\", "/A0"};
    // The save meets the write-protect error: the dialog; R asks again; Q gives the save up, and
    // the program ends with 1.
    options.keys = std::string(kTitleSave) + "wait 1000\nkey R\nwait 1000\nscreenshot " + dialog.string() +
                   "\nkey Q\nwait 1000\nkey Q\n";
    options.timeout_s = 20;
    TavikRun run = RunTavikWith(options);
    EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.err;
    EXPECT_TRUE(DialogShown(ReadScreenshot(dialog))) << c.name;
    EXPECT_TRUE(di::ReadFile(c.image) == before) << c.name << ": the image changed";
    fs::remove(dialog);
  }
}

TEST(DiskImageDrive, AnImageTheUserMayNotWriteIsWriteProtected) {
  TempFolder scratch;
  fs::permissions(scratch.path(), fs::perms::all);  // nobody may enter, and write the outputs
  fs::path image = scratch.Write("disk.img", ImageWith(scratch.path(), NumberedSongs(2)));
  fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::vector<uint8_t> before = di::ReadFile(image);
  fs::path keys = scratch.Write("keys", {}), dialog = scratch.path() / "dialog.png";
  std::string script = std::string(kTitleSave) + "wait 1000\nscreenshot " + dialog.string() + "\nkey Q\nwait 1000\nkey Q\n";
  di::WriteFile(keys, {script.begin(), script.end()});
  fs::permissions(keys, fs::perms::all);
  di::Shell run = di::Run("setpriv --reuid=nobody --regid=nogroup --clear-groups " + BinaryForEveryUser().string() +
                          " --headless --midi-out none --timeout 20 --keys " + keys.string() + " " + image.string() +
                          " /A0");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(DialogShown(ReadScreenshot(dialog)));
  EXPECT_TRUE(di::ReadFile(image) == before);
}

// Another process writing the image (here the test, holding its lock) makes it write-protected
// for this run, said in one line; once that process has let go, a new run saves.
TEST(DiskImageDrive, AnImageInUseByAnotherProcessIsWriteProtectedThere) {
  TempFolder scratch;
  fs::path image = scratch.Write("disk.img", ImageWith(scratch.path(), NumberedSongs(2)));
  std::vector<uint8_t> before = di::ReadFile(image);
  fs::path dialog = scratch.path() / "dialog.png";
  RunOptions options;
  options.dosArguments = {image.string(), "/A0"};
  options.keys = std::string(kTitleSave) + "wait 1000\nscreenshot " + dialog.string() + "\nkey Q\nwait 1000\nkey Q\n";
  options.timeout_s = 20;
  {
    int held = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    TavikRun run = RunTavikWith(options);
    close(held);
    EXPECT_EQ(run.exitCode, 1) << run.err;  // the save given up
    EXPECT_EQ(run.err, "tavik: " + fs::canonical(image).string() + " is in use by process " + std::to_string(getpid()) +
                           ": it is write-protected here\n"
                           "tavik: the titles were not saved: PIANO001.FIL could not be written\n");
    EXPECT_TRUE(DialogShown(ReadScreenshot(dialog)));
    EXPECT_TRUE(di::ReadFile(image) == before);
  }
  fs::remove(dialog);
  options.keys = kTitleSave + std::string("wait 1000\nkey Q\n");
  TavikRun free = RunTavikWith(options);
  EXPECT_EQ(free.exitCode, 0) << free.err;
  EXPECT_EQ(free.err, "");
  EXPECT_FALSE(di::ReadFile(image) == before) << "the title was not saved";
}

// Songs in a subfolder of an image: the drive's path leads into it as into a folder's.
TEST(DiskImageDrive, ASubfolderOfAnImagePlays) {
  TempFolder scratch;
  fs::path raw = scratch.path() / "disk.img";
  di::MakeImage(raw, di::FloppyNamed("PC98-1232K"));
  di::MakeFolder(raw, "CLASSICS");
  std::vector<FixtureSong> songs = NumberedSongs(2);
  for (const FixtureSong& song : songs) di::PutFile(raw, "CLASSICS/" + song.name, song.bytes);
  di::PutFile(raw, "CLASSICS/PIANODIR.FIL", DirectoryFor(songs));
  RunOptions options;
  options.hostOptions = {"--drive", "A=" + raw.string()};
  options.dosArguments = {"A:\\classics", "/A0"};
  options.keys = kPlayTwo;
  TavikRun run = RunTavikWith(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{61, 62}));
}

// An image named without a host path ("songs.d88" in the working folder) is still an image, not
// a file on drive C:.
TEST(DiskImageDrive, AnImageNamedWithoutAPathIsADriveOfItsOwn) {
  TempFolder scratch;
  scratch.Write("songs.d88", di::WrapD88(ImageWith(scratch.path(), NumberedSongs(2), "PC98-1232K")));
  fs::path keys = scratch.Write("keys", std::vector<uint8_t>(kPlayTwo, kPlayTwo + sizeof kPlayTwo - 1));
  fs::path log = scratch.path() / "midi.log";
  CommandResult run = RunTavik({"--headless", "--midi-out", "none", "--timeout", "30", "--midi-log", log.string(),
                                "--keys", keys.string(), "songs.d88", "/A0"},
                               scratch.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(ReadMidiLog(log)), (std::vector<int>{61, 62}));
}

// A recording that does not fit: a full disk (a short write, as MS-DOS reports it), a root
// folder without a free entry (the new file refused). The song's save fails, no part of it is
// left on the disk, the other songs are as they were and the disk is sound.
TEST(DiskImageDrive, ARecordingOnAFullDiskOrAFullRootChangesNothing) {
  TempFolder scratch;
  const struct {
    const char* name;
    const char* mkfsOptions;
    size_t fillerBytes;  // one more file beside the songs
  } cases[] = {
      {"full disk", "", 1457664 - 2 * 512 - kDirectoryBytes - 1024},
      {"full root", "-r 16", 0},
  };
  for (const auto& c : cases) {
    fs::path image = scratch.path() / "disk.img";
    di::MakeImage(image, {c.name, 1440, c.mkfsOptions});
    std::vector<FixtureSong> songs = NumberedSongs(2);
    for (const FixtureSong& song : songs) di::PutFile(image, song.name, song.bytes);
    di::PutFile(image, "PIANODIR.FIL", DirectoryFor(songs));
    if (c.fillerBytes > 0) di::PutFile(image, "FILLER.BIN", std::vector<uint8_t>(c.fillerBytes, 0x11));
    for (int i = 0; std::string(c.name) == "full root" && i < 13; ++i)
      di::PutFile(image, "EXTRA" + std::to_string(i), {});
    RunOptions options;
    options.dosArguments = {image.string(), "/A0"};
    options.keys = "wait 800\nkey R\nwait 300\nkey RET\nwait 500\nmidi 90 3C 40\nwait 300\nkey RET\n"
                   "wait 1000\nkey Q\nwait 1000\nkey Q\n";
    options.timeout_s = 20;
    TavikRun run = RunTavikWith(options);
    EXPECT_NE(run.exitCode, 124) << c.name << ": " << run.err;
    std::string report;
    EXPECT_TRUE(di::Sound(image, report)) << c.name << ": " << report;
    bool ok = false;
    for (const FixtureSong& song : songs) {
      EXPECT_EQ(di::GetFile(image, song.name, ok), song.bytes) << c.name << " " << song.name;
      EXPECT_TRUE(ok) << c.name << " " << song.name;
    }
    di::GetFile(image, "PIANO003.FIL", ok);
    EXPECT_FALSE(ok) << c.name << ": a song file that did not fit is on the disk";
  }
}

TEST(DiskImageDrive, AnImageThatDoesNotMountIsOneLineAndExitTwo) {
  TempFolder scratch;
  std::vector<uint8_t> raw = ImageWith(scratch.path(), NumberedSongs(1));
  std::vector<uint8_t> cut(raw.begin(), raw.begin() + 100000);
  std::vector<uint8_t> d88 = di::WrapD88(raw);
  d88.resize(d88.size() - 5000);
  std::vector<uint8_t> badBpb = raw;
  badBpb[13] = 3;  // three sectors a cluster
  fs::path cutImage = scratch.Write("cut.img", cut), cutD88 = scratch.Write("cut.d88", d88),
           bad = scratch.Write("bad.hdm", badBpb), notOne = scratch.Write("text.fdi", {'h', 'i', '\n'});
  const struct {
    std::vector<std::string> arguments;
    std::string errorLine;
  } cases[] = {
      {{"--drive", "A=" + cutImage.string(), "A:\\"},
       "tavik: --drive A: '" + cutImage.string() +
           "' cannot be mounted: the image is cut short: it holds 195 of the 2880 sectors its boot sector counts\n"},
      {{cutD88.string()},
       "tavik: '" + cutD88.string() + "' cannot be mounted: the .d88 image is cut short: " +
           std::to_string(d88.size()) + " of " + std::to_string(d88.size() + 5000) + " bytes\n"},
      {{bad.string()},
       "tavik: '" + bad.string() + "' cannot be mounted: the boot sector holds no FAT disk parameters (sectors per cluster)\n"},
      {{"text.fdi"},
       "tavik: 'text.fdi' cannot be mounted: not a disk image (no FAT boot sector, no .fdi or .d88 header)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--headless", "--midi-out", "none"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CommandResult result = RunTavik(arguments, scratch.path());
    EXPECT_EQ(result.exitCode, 2) << c.errorLine;
    EXPECT_EQ(result.err, c.errorLine);
    EXPECT_EQ(result.out, "") << "the program must not have started";
  }
}

TEST(DiskImageDrive, ADamagedSongInAGoodImageIsADiskError) {
  TempFolder scratch;
  std::vector<FixtureSong> songs = NumberedSongs(2, 300);
  songs[0].bytes.resize(3000, 0);  // two clusters of the 1.44 MB disk's 512 bytes and more
  std::vector<uint8_t> raw = ImageWith(scratch.path(), songs);
  // PIANO001.FIL's chain loops back on its first cluster.
  FatGeometry g;
  std::string error;
  ASSERT_TRUE(ReadBootSector(raw.data(), raw.size(), g, error)) << error;
  uint8_t* entry = nullptr;
  for (size_t at = g.firstRootSector * 512; at < g.firstDataSector * 512; at += 32)
    if (std::memcmp(&raw[at], "PIANO001FIL", 11) == 0) entry = &raw[at];
  ASSERT_NE(entry, nullptr);
  uint32_t first = entry[26] | entry[27] << 8, second = first + 1;
  for (uint32_t copy = 0; copy < g.fatCount; ++copy) {
    uint8_t* at = &raw[(g.reservedSectors + copy * g.sectorsPerFat) * 512 + second + second / 2];
    uint16_t pair = static_cast<uint16_t>(at[0] | at[1] << 8);
    pair = second & 1 ? static_cast<uint16_t>((pair & 0x000F) | first << 4) : static_cast<uint16_t>((pair & 0xF000) | first);
    at[0] = static_cast<uint8_t>(pair), at[1] = static_cast<uint8_t>(pair >> 8);
  }
  fs::path image = scratch.Write("damaged.img", raw), dialog = scratch.path() / "dialog.png";

  // P on the damaged song: the disk-error dialog; R meets the same damage and the dialog again;
  // Q gives up, and the program ends at its next check, having played nothing of the song.
  RunOptions options;
  options.dosArguments = {image.string(), "/A0"};
  options.keys = "wait 800\nkey P\nwait 1000\nkey R\nwait 1000\nscreenshot " + dialog.string() +
                 "\nkey Q\nwait 1000\nkey Q\n";
  options.timeout_s = 20;
  TavikRun run = RunTavikWith(options);
  EXPECT_TRUE(DialogShown(ReadScreenshot(dialog)));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi), std::vector<int>{});
}

// ---- One writer, one write a command ----------------------------------------------------------

// A MIDI file of one note, for the import.
std::vector<uint8_t> OneNoteMidiFile() {
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
          0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
}

// How often a tavik command run in folder wrote the image named imageName (renamed a new one into
// place) and called fsync; nothing when strace cannot trace here.
struct ImageWrites {
  int exitCode = -1;
  int renames = 0;
  int fsyncs = 0;
};
std::optional<ImageWrites> TraceWrites(const std::vector<std::string>& arguments, const fs::path& folder,
                                       const std::string& imageName) {
  std::optional<TracedRun> run = TraceCalls(TAVIK_BINARY, arguments, folder, "rename,renameat,renameat2,fsync,fdatasync");
  if (!run) return std::nullopt;
  ImageWrites writes;
  writes.exitCode = run->exitCode;
  for (const std::string& line : run->calls) {
    // rename("/.../.tavik-save-1-1", "/.../disk.img") = 0, or renameat(5, "...", 5, "disk.img") = 0
    size_t target = line.find(imageName + "\") = 0");
    if (line.find("rename") != std::string::npos && target != std::string::npos && (line[target - 1] == '"' || line[target - 1] == '/'))
      ++writes.renames;
    if (line.find("sync(") != std::string::npos) ++writes.fsyncs;
  }
  return writes;
}

// One command's saves into an image are one whole-image write (one rename, and two fsyncs: the
// new image and its folder): a title save (the song's titles and the directory), an import of
// two songs (both and the directory). A take is two: the check that the disk takes a file,
// before anything is played, and the take with its entry.
TEST(DiskImageDrive, EachCommandsSavesIntoAnImageAreOneWholeImageWrite) {
  const std::string take = "wait 800\nkey R\nwait 300\nkey RET\nwait 500\nmidi 90 3C 40\nwait 300\nkey RET\nwait 800\nkey Q\n";
  const struct {
    const char* what;
    std::string keys;  // empty: the import
    int writes;
  } cases[] = {{"a title save", std::string(kTitleSave) + "wait 1000\nkey Q\n", 1}, {"a take", take, 2},
               {"an import of two songs", "", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder scratch;
    fs::path image = scratch.Write("disk.img", ImageWith(scratch.path(), NumberedSongs(2)));
    scratch.Write("one.mid", OneNoteMidiFile());
    scratch.Write("two.mid", OneNoteMidiFile());
    scratch.Write("keys", std::vector<uint8_t>(c.keys.begin(), c.keys.end()));
    std::vector<std::string> arguments = {"--headless", "--midi-out", "none", "--timeout", "30", "--keys", "keys",
                                          image.string(), "/A0"};
    if (c.keys.empty()) arguments = {"import", "one.mid", "two.mid", image.string()};
    std::optional<ImageWrites> traced = TraceWrites(arguments, scratch.path(), "disk.img");
    if (!traced) GTEST_SKIP() << "strace cannot trace here";
    EXPECT_EQ(traced->exitCode, 0);
    EXPECT_EQ(traced->renames, c.writes);
    EXPECT_EQ(traced->fsyncs, 2 * c.writes);
    bool ok = false;
    std::vector<uint8_t> directory = di::GetFile(image, "PIANODIR.FIL", ok);
    ASSERT_EQ(directory.size(), size_t{kDirectoryBytes});
    if (c.keys.empty()) {
      EXPECT_EQ(directory[kDirectoryCountPlusOne], 5);
      EXPECT_FALSE(di::GetFile(image, "PIANO004.FIL", ok).empty());
    } else if (c.writes == 2) {
      EXPECT_EQ(directory[kDirectoryCountPlusOne], 4);
      EXPECT_EQ(di::GetFile(image, "PIANO003.FIL", ok).size(), 2048u);
    } else {
      EXPECT_EQ(std::string(directory.begin() + DirectoryEntryOffset(1) + kEntryTitle1,
                            directory.begin() + DirectoryEntryOffset(1) + kEntryTitle1 + 3), "New");
      std::vector<uint8_t> song = di::GetFile(image, "PIANO001.FIL", ok);
      EXPECT_EQ(std::string(song.begin() + kSongTitle1, song.begin() + kSongTitle1 + 3), "New");
    }
  }
}

// An image open in one tavik is in use from the start, not only after its first save: an import
// into it is refused as a folder's would be, and a second tavik finds it write-protected; the
// image stays as it was.
TEST(DiskImageDrive, AnImageOpenInATavikIsInUseForAnImportAndASecondTavik) {
  TempFolder scratch;
  fs::path image = scratch.Write("disk.img", ImageWith(scratch.path(), NumberedSongs(2)));
  fs::path midi = scratch.Write("one.mid", OneNoteMidiFile()), started = scratch.path() / "started.png";
  const std::vector<uint8_t> before = di::ReadFile(image);
  BackgroundRun first("wait 500\nscreenshot " + started.string() + "\nwait 60000\n", {"--timeout", "90", image.string(), "/A0"});
  ASSERT_TRUE(WaitForFile(started));
  const std::string inUse = "tavik: " + fs::canonical(image).string() + " is in use by process " +
                            std::to_string(first.pid()) + ": it is write-protected here\n";

  CommandResult import = RunTavik({"import", midi.string(), image.string()}, scratch.path());
  EXPECT_EQ(import.exitCode, 1);
  EXPECT_EQ(import.err, inUse + "tavik import: " + midi.string() + ": cannot save PIANO003.FIL: " + image.string() +
                            " is write-protected\n");
  RunOptions second;
  second.dosArguments = {image.string(), "/A0"};
  second.keys = std::string(kTitleSave) + "wait 1000\nkey Q\nwait 1000\nkey Q\n";
  second.timeout_s = 20;
  TavikRun run = RunTavikWith(second);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, inUse + "tavik: the titles were not saved: PIANO001.FIL could not be written\n");
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 143) << first.Err();
  EXPECT_TRUE(di::ReadFile(image) == before);
}

// The image moved away, another image or a link put in its place while a title edit waits for
// its RET: the save is a disk that is not in the drive, the disk-error dialog shows, and Q ends
// with the line and 1; nothing is written over what stands at the name, nor into the image that
// was moved. Put back before R, the titles are saved into it.
TEST(DiskImageDrive, AnImageReplacedUnderARunningTavikFailsItsSaveLoudly) {
  enum class Change { kMovedAway, kAnotherImage, kALink, kPutBack };
  const struct {
    const char* what;
    Change change;
  } cases[] = {{"moved away", Change::kMovedAway},
               {"another image in its place", Change::kAnotherImage},
               {"a link in its place", Change::kALink},
               {"moved away, put back before R", Change::kPutBack}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder scratch;
    fs::path image = scratch.Write("disk.img", ImageWith(scratch.path(), NumberedSongs(2)));
    fs::path other = scratch.Write("other.img", ImageWith(scratch.path(), NumberedSongs(3)));
    fs::path away = scratch.path() / "away.img", edited = scratch.path() / "edited.png",
             dialog = scratch.path() / "dialog.png";
    const std::vector<uint8_t> original = di::ReadFile(image), another = di::ReadFile(other);
    // T, the two titles, and the confirmation waiting for RET; then the dialog, and Q or R.
    BackgroundRun run("wait 800\nkey T\nwait 300\ntype New\nkey RET\nwait 200\nkey RET\nwait 300\nscreenshot " +
                          edited.string() + "\nwait 3000\nkey RET\nwait 1000\nscreenshot " + dialog.string() +
                          "\nwait 3000\n" + (c.change == Change::kPutBack ? "key R\nwait 1000\nkey Q\n" : "key Q\n"),
                      {"--timeout", "60", image.string(), "/A0"});
    ASSERT_TRUE(WaitForFile(edited));
    fs::rename(image, away);
    if (c.change == Change::kAnotherImage) fs::rename(other, image);
    if (c.change == Change::kALink) fs::create_symlink(away, image);
    ASSERT_TRUE(WaitForFile(dialog));
    Screenshot shot = ReadScreenshot(dialog);
    for (int i = 0; i < 250 && !shot.valid(); ++i) {  // the file may be there before it is whole
      usleep(20000);
      shot = ReadScreenshot(dialog);
    }
    EXPECT_TRUE(DialogShown(shot));
    if (c.change == Change::kPutBack) fs::rename(away, image);
    int exitCode = run.Wait();
    if (c.change == Change::kPutBack) {
      EXPECT_EQ(exitCode, 0) << run.Err();
      EXPECT_EQ(run.Err(), "");
      bool ok = false;
      std::vector<uint8_t> song = di::GetFile(image, "PIANO001.FIL", ok);
      EXPECT_EQ(std::string(song.begin() + kSongTitle1, song.begin() + kSongTitle1 + 3), "New");
      continue;
    }
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(run.Err(), "tavik: the titles were not saved: PIANO001.FIL could not be written\n");
    EXPECT_TRUE(di::ReadFile(away) == original) << "the moved image was written";
    EXPECT_EQ(fs::exists(fs::symlink_status(image)), c.change != Change::kMovedAway);
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(image)), c.change == Change::kALink);
    EXPECT_EQ(c.change == Change::kAnotherImage && di::ReadFile(image) == another, c.change == Change::kAnotherImage);
  }
}

}  // namespace
