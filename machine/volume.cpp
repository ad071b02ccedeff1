#include "machine/volume.h"

#include <sys/stat.h>

#include "machine/folder_volume.h"
#include "machine/image_volume.h"
#include "machine/machine.h"

// The one place that decides what kind of volume a mount is: a file is a disk image, and so is
// a missing path named like one (a drive whose disk is not in yet); anything else is a folder.
std::unique_ptr<Volume> MountVolume(const DriveMount& mount) {
  if (mount.madeVolume) return mount.madeVolume();
  struct stat info {};
  bool present = ::stat(mount.hostFolder.c_str(), &info) == 0;
  if ((present && S_ISREG(info.st_mode)) || (!present && ImageVolume::ImageName(mount.hostFolder)))
    return std::make_unique<ImageVolume>(mount.hostFolder, mount.readOnly);
  return std::make_unique<FolderVolume>(mount.hostFolder, mount.readOnly);
}
