// A song folder or a disk image as the import and export commands read and write it: through the
// machine's volume interface, so they see the files the program sees (8.3 names, looked up
// without regard to case) and save as the program saves (a new file takes the old one's place
// only when it is whole on the disk; an image is written back whole, atomically).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Volume;

class SongVolume {
 public:
  // A folder (made when writing and it does not exist) or a disk image file; for reading, a MIDI
  // file or a folder of them too, as the songs the play command makes of them
  // (host/commands/midi_drive.h). nullptr with `error` set (one phrase naming the path) when it
  // cannot be had.
  static std::unique_ptr<SongVolume> Open(const std::string& path, bool writing, std::string& error);
  // Whether a host path names a disk image rather than a song file.
  static bool IsImagePath(const std::string& path);
  ~SongVolume();

  // The 8.3 names of the files at the root.
  const std::vector<std::string>& Files() const { return files_; }
  // The file of that name, without regard to case.
  std::optional<std::string> Find(const std::string& dosName) const;
  // At most `maximum` bytes of a file.
  bool Read(const std::string& dosName, std::vector<uint8_t>& bytes, std::string& error,
            size_t maximum = SIZE_MAX);
  // The file made or replaced, committed only when written whole.
  bool Write(const std::string& dosName, const std::vector<uint8_t>& bytes, std::string& error);
  bool Remove(const std::string& dosName);
  // The writes and removals from Hold to Commit reach a disk image together, in one whole-image
  // write (a folder's files are on the disk as each is written, and Commit has nothing to do).
  void Hold();
  // False, with error, when what was held could not be written: then none of it is on the disk.
  bool Commit(std::string& error);

 private:
  SongVolume() = default;
  bool Refresh(std::string& error);
  std::string Reason(int dosError) const;

  std::string path_;
  std::unique_ptr<Volume> volume_;
  std::vector<std::string> files_;  // dos names
  std::vector<std::string> names_;  // the volume's own names, in the same order
};
