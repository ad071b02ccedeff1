// A song folder or disk image that songs are added to, as `tavik import` and the page's Open
// add them: its files as the program sees them, and its directory, saved as the program saves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/song_file.h"
#include "host/run/song_volume.h"

class SongFolder {
 public:
  static constexpr const char* kDirectoryName = "PIANODIR.FIL";

  // The folder (made when it is not there) or image, and its directory. Without one, a new
  // directory: empty, or with `findSongs` one of the folder's own song files as the directory
  // builder takes them (every song file, by name), so songs added come after those, as the play
  // command's drive of a folder of MIDI files shows them (host/commands/midi_drive.h). What is
  // added from here on reaches a disk image only at Commit, all of it in one write.
  bool Open(const std::string& path, std::string& error, bool findSongs = false);
  // False, with error, when what was added could not be written: then none of it is on the disk.
  bool Commit(std::string& error) { return volume_->Commit(error); }

  // The name a new song gets here (song_file::FreeSongFileName): the lowest number from
  // count + 1 upward, then from 1, whose song file does not exist and no entry names.
  std::optional<std::string> FreeSongFile() const;
  // Whether a file of this 8.3 name is there or named by an entry.
  bool Taken(const std::string& fileName) const;
  bool Full() const;

  // Saves the song, then the directory that names it, each as the program saves a file.
  bool Add(const std::string& fileName, const std::vector<uint8_t>& song, std::string& error);

 private:
  bool FindSongs(std::string& error);

  std::unique_ptr<SongVolume> volume_;
  song_file::Directory directory_;
};
