/*
 * Turns a path into a mount description whose volume serves songs converted in memory.
 * MakeMidiDrive does all the conversion up front and fills one Made; the mount's factory then
 * hands that same Made to every volume it creates, so nothing is converted twice. The directory
 * must take in the folder's own songs before the converted ones, and its bytes are stored only
 * when the last song is in. From then on Made is only read: a volume looks there first and passes
 * what it doesn't find to the host folder, if there is one.
 */
#include "host/commands/midi_drive.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "formats/song_file.h"
#include "host/commands/command_policy.h"
#include "host/commands/midi_import.h"
#include "machine/folder_volume.h"
#include "machine/volume.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDirectoryName = "PIANODIR.FIL";
constexpr size_t kSongHeadBytes = 256;  // what the directory builder reads of a file

// Changes only a to z, whatever the locale, so the bytes of a UTF-8 name beyond ASCII stay as they
// are.
std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// What the drive holds beyond the folder: the converted songs and the directory, by 8.3 name.
struct Made {
  std::string folder;  // the host folder whose own files the drive also shows ("" for none)
  // Keys are matched byte for byte, so they must be in the upper-case form the drive shows.
  std::map<std::string, std::vector<uint8_t>> files;
};

// One of the files made in memory, open for reading.
class MadeFile : public VolumeFile {
 public:
  explicit MadeFile(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  int Read(uint8_t* buffer, size_t count, size_t& done) override {
    // at_ never passes the size, so the subtraction can't wrap. A 300-byte file read 256 at a time
    // gives 256, 44, then 0 with result 0, which is the end of the file.
    done = std::min(count, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, done);
    at_ += done;
    return 0;
  }
  int Write(const uint8_t*, size_t, size_t& done) override {
    done = 0;
    return kDosWriteProtected;
  }
  int Truncate() override { return kDosWriteProtected; }
  int Commit() override { return 0; }

 private:
  // Borrowed from Made, not copied: an open file needs some holder of that Made, the volume or the
  // mount's factory, to stay alive.
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// The folder as it is (read only), with the made files in its root; the folder's own directory
// file, if any, gives way to the made one. A write of any kind is a write-protected disk's.
class MidiDriveVolume : public Volume {
 public:
  explicit MidiDriveVolume(std::shared_ptr<const Made> made) : made_(std::move(made)) {
    if (!made_->folder.empty()) folder_ = std::make_unique<FolderVolume>(made_->folder, true);
  }

  int CheckReady() override { return folder_ ? folder_->CheckReady() : 0; }

  int List(const VolumePath& folder, std::vector<VolumeEntry>& entries) override {
    entries.clear();
    // Made files exist in the root alone, so a subfolder is the host folder's business entirely.
    if (!folder.empty()) return folder_ ? folder_->List(folder, entries) : kDosPathNotFound;
    if (folder_) {
      if (int result = folder_->List(folder, entries); result != 0) return result;
      std::erase_if(entries, [](const VolumeEntry& e) { return UpperAscii(e.dosName) == kDirectoryName; });
    }
    for (const auto& [name, bytes] : made_->files)
      entries.push_back({name, name, false, false, static_cast<uint32_t>(bytes.size())});
    // The made entries were appended after the folder's, so the merged list has to be sorted
    // again.
    std::sort(entries.begin(), entries.end(),
              [](const VolumeEntry& a, const VolumeEntry& b) { return a.dosName < b.dosName; });
    return 0;
  }

  int Open(const VolumePath& file, bool writing, std::unique_ptr<VolumeFile>& out) override {
    if (file.size() == 1) {
      auto made = made_->files.find(file[0]);
      if (made != made_->files.end()) {
        if (writing) return kDosWriteProtected;
        out = std::make_unique<MadeFile>(made->second);
        return 0;
      }
    }
    if (!folder_) return kDosFileNotFound;
    // A write is refused before the folder is asked, so the answer is the same whether or not the
    // file exists.
    return writing ? kDosWriteProtected : folder_->Open(file, false, out);
  }

  int Create(const VolumePath&, const std::string&, std::unique_ptr<VolumeFile>&) override {
    return kDosWriteProtected;
  }
  int Remove(const VolumePath&) override { return kDosWriteProtected; }

 private:
  std::shared_ptr<const Made> made_;
  std::unique_ptr<FolderVolume> folder_;
};

// The folder's MIDI files, by file name (letters without regard to case).
std::vector<fs::path> MidiFilesOf(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from `error`, which the loop tests: one entry that can't be examined is skipped
    // instead of ending the scan.
    std::error_code ignored;
    if (IsMidiFileName(it->path().filename().string()) && it->is_regular_file(ignored))
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    const std::string x = a.filename().string(), y = b.filename().string();
    const std::string ux = UpperAscii(x), uy = UpperAscii(y);
    // Names equal but for case fall back to their raw bytes (A.mid before a.mid), so the order,
    // and with it the song numbering, doesn't depend on how the host lists the folder.
    return ux != uy ? ux < uy : x < y;
  });
  return files;
}

// The folder's own directory, or the one the directory builder would make of its song files.
song_file::Directory DirectoryOfFolder(Volume& folder, const std::vector<VolumeEntry>& entries) {
  // Gives at most `maximum` bytes, fewer for a shorter file, and none when opening or reading
  // fails.
  auto read = [&folder](const VolumeEntry& entry, size_t maximum) {
    std::vector<uint8_t> bytes;
    std::unique_ptr<VolumeFile> file;
    if (folder.Open({entry.name}, false, file) != 0) return bytes;
    bytes.resize(maximum);
    size_t done = 0;
    if (file->Read(bytes.data(), maximum, done) != 0) done = 0;
    bytes.resize(done);
    return bytes;
  };
  for (const VolumeEntry& entry : entries)
    if (!entry.folder && UpperAscii(entry.dosName) == kDirectoryName)
      return song_file::Directory(read(entry, kDirectoryBytes));
  song_file::Directory built;
  // A file of 255 bytes is passed over, one of 256 is taken: anything less can't fill the head.
  for (const VolumeEntry& entry : entries)
    if (!entry.folder && !entry.hidden && entry.size >= kSongHeadBytes)
      built.AppendFound(read(entry, kSongHeadBytes), entry.dosName);
  return built;
}

// Makes songs of the MIDI files into `made` and `directory`, as the import would number them.
void ConvertMidiFiles(const std::vector<fs::path>& files, const std::set<std::string>& folderNames,
                      const char* command, song_file::Directory& directory, Made& made) {
  for (const fs::path& path : files) {
    const std::string shown = path.string();
    // Asked anew for each file, since every song made takes a name. A refused file takes none:
    // with PIANO001.FIL in the folder and the second of three MIDI files refused, the others
    // become PIANO002.FIL and PIANO003.FIL.
    std::optional<std::string> fileName =
        song_file::FreeSongFileName(directory, [&](const std::string& name) {
          return folderNames.count(UpperAscii(name)) != 0 || made.files.count(name) != 0;
        });
    ImportedSong imported;
    std::string reason;
    if (directory.Count() >= kDirectoryMaxEntries || !fileName) {
      reason = "the directory holds " + std::to_string(directory.Count()) + " songs, its limit";
    } else if (ImportMidiFile(shown, MidiImportSettings(), *fileName, imported, reason)) {
      // Must come before the move on the next line, which leaves imported.song without its bytes.
      directory.Append(imported.song);
      made.files[*fileName] = std::move(imported.song);
      if (!imported.cut.empty())
        SayError(command, shown + ": " + imported.cut + "; the song holds what came before");
      continue;
    }
    SayError(command, shown + ": " + reason + "; left out");
  }
}

}  // namespace

bool IsMidiFileOrFolder(const fs::path& path) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) return IsMidiFileName(path.filename().string());
  return fs::is_directory(path, error) && !MidiFilesOf(path).empty();
}

std::optional<MadeDrive> MakeMidiDrive(const fs::path& path, const char* command,
                                       std::string& error) {
  // `error` is left untouched here, so a caller that passes it in empty can tell this case from a
  // failed import.
  if (!IsMidiFileOrFolder(path)) return std::nullopt;
  auto made = std::make_shared<Made>();
  MadeDrive drive;
  std::error_code fsError;
  const fs::path absolute = fs::absolute(path, fsError).lexically_normal();
  song_file::Directory directory;
  if (fs::is_regular_file(path, fsError)) {
    // One MIDI file: a drive of its song alone.
    ImportedSong imported;
    // made->folder stays empty in this branch, so the files beside the MIDI file don't show on the
    // drive.
    const std::string fileName = "PIANO001.FIL";
    if (!ImportMidiFile(path.string(), MidiImportSettings(), fileName, imported, error)) {
      error = path.string() + ": " + error;
      return std::nullopt;
    }
    if (!imported.cut.empty())
      SayError(command, path.string() + ": " + imported.cut + "; the song holds what came before");
    directory.Append(imported.song);
    made->files[fileName] = std::move(imported.song);
    drive.pathOnDrive = fileName;
  } else {
    made->folder = absolute.string();
    FolderVolume folder(made->folder, true);
    std::vector<VolumeEntry> entries;
    folder.List({}, entries);
    directory = DirectoryOfFolder(folder, entries);
    std::set<std::string> names;
    // Upper-cased to match the test in ConvertMidiFiles, which keeps a new song from taking the
    // name of a file the folder already has.
    for (const VolumeEntry& entry : entries) names.insert(UpperAscii(entry.dosName));
    ConvertMidiFiles(MidiFilesOf(path), names, command, directory, *made);
  }
  made->files[kDirectoryName] = directory.bytes();
  // For a single MIDI file this is the path of the file itself; the volume made below goes by
  // made->folder instead.
  drive.mount.hostFolder = absolute.string();
  drive.mount.readOnly = true;
  // The captured pointer keeps the songs alive as long as the mount, even between volumes.
  drive.mount.madeVolume = [made]() -> std::unique_ptr<Volume> {
    return std::make_unique<MidiDriveVolume>(made);
  };
  return drive;
}
