// Host paths on the tavik command line become DOS paths: a drive whose folder holds the file or
// folder, and the 8.3 names the DOS layer shows for its host names.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

// Looks like a host path rather than a DOS one: contains '/' or '~', or begins with '.'.
bool LooksLikeHostPath(const std::string& argument);
// A path the user plainly typed, there or not: it begins with "./", "../" or "~/", or its first
// name (before a "/" with more after it) is a folder that is there ("/media/disk").
bool PlainlyAHostPath(const std::string& text);

// A drive the caller makes of a host path (a folder of MIDI files as a song folder): its mount,
// whose letter the translator gives, and the path on it ("" for its root).
struct MadeDrive {
  DriveMount mount;
  std::string pathOnDrive;
};
// The drive made of a path, nullopt for a path it does not take (error set when it should but
// cannot).
using DriveMaker = std::function<std::optional<MadeDrive>(const std::filesystem::path& hostPath,
                                                          std::string& error)>;

class PathTranslator {
 public:
  // drives: the mounts already made (C: and those of --drive); more are added as needed.
  explicit PathTranslator(std::vector<DriveMount> drives);

  // The DOS path of an existing host file or folder. A drive whose folder holds it is used (the
  // one with the deepest folder); otherwise the first free letter from D: is mounted on its
  // parent folder, so a folder is named on that drive as itself (D:\SONGS) and keeps its name
  // for the program to show. nullopt when it does not exist, has no DOS name, or no drive letter
  // is free (then error says so).
  std::optional<std::string> DosPathOf(const std::filesystem::path& hostPath, std::string& error);

  // A program argument: translated when it, or its text before "/" options attached to it
  // ("songs/I3/C2"), names an existing host path; otherwise returned unchanged. A disk image
  // (recognised by its content, named by a host path or not) becomes the root of a drive of its
  // own ("songs.d88" -> D:\). error is set only when a path could not be given a drive, or an
  // image named like one does not mount.
  std::string TranslateArgument(const std::string& argument, std::string& error);

  const std::vector<DriveMount>& drives() const { return drives_; }
  // Paths of the program's arguments that the maker takes become drives of their own, asked
  // before anything else.
  void SetDriveMaker(DriveMaker maker) { maker_ = std::move(maker); }

 private:
  // The DOS path of target on the drive letter whose folder is root (which holds target).
  std::optional<std::string> DosPathBeneath(char letter, const std::filesystem::path& root,
                                            const std::filesystem::path& target) const;
  // A host path that is not there, as a DOS path: its deepest folder that is there, translated,
  // and the missing names after it (ASCII letters in upper case).
  std::optional<std::string> DosPathOfMissing(const std::filesystem::path& hostPath,
                                              std::string& error);
  std::optional<std::string> ImageDrive(const std::filesystem::path& file, std::string& error);
  // The maker's drive of the path, on the first free letter from D:.
  std::optional<std::string> MadeDriveOf(const std::filesystem::path& path, std::string& error);
  std::optional<char> FreeLetter() const;

  std::vector<DriveMount> drives_;
  DriveMaker maker_;
};
