// A disk image file as a drive's volume: the whole disk is read into memory (disk_image_container.h,
// fat_file_system.h), and every change is written back as a whole new image beside the old one,
// synced and renamed over it, so a kill at any moment leaves the old image or the new one. The
// changes of a batch (Volume::HoldCommits) go onto the host in one such write.
//
// One writer an image: a writable mount locks the image (flock) as it mounts it and keeps the lock
// to the end of the run, handing it on to each image it saves; another process found holding it
// makes the image write-protected here, said in one line. While this run holds the lock the image
// is its disk: should the name come to lead elsewhere (the image moved away, another file or a
// link put in its place), its disk is not in the drive, and nothing is written over what stands
// there now. Without the lock (mounted :ro, held by another, a file system without locks) an
// image changed on the host is read again, as a disk changed in the drive.
//
// Write-protected when mounted :ro, when the .d88 header says so, and when the host will not let
// this user write the image or its folder.
#pragma once

#include <memory>
#include <string>

#include "machine/volume.h"

class ImageVolume : public Volume {
 public:
  ImageVolume(const std::string& imagePath, bool readOnly);
  ~ImageVolume() override;

  // Whether a host file mounts as a disk image; else one line saying why.
  static bool Mountable(const std::string& imagePath, std::string& error);
  // A name that disk images go by (.img .ima .hdm .xdf .fdi .d88 .88d, any case): such a file
  // that is missing is a drive without its disk, and one that does not mount is an error rather
  // than a song file.
  static bool ImageName(const std::string& path);

  int CheckReady() override;
  int List(const VolumePath& folder, std::vector<VolumeEntry>& entries) override;
  int Open(const VolumePath& file, bool writing, std::unique_ptr<VolumeFile>& out) override;
  int Create(const VolumePath& folder, const std::string& dosName, std::unique_ptr<VolumeFile>& out) override;
  int Remove(const VolumePath& file) override;
  void HoldCommits() override;
  int WriteHeld() override;
  void DropHeld() override;

  struct Disk;

 private:
  std::shared_ptr<Disk> disk_;
};
