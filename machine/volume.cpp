#include "machine/volume.h"

#include "machine/folder_volume.h"
#include "machine/machine.h"

// The one place that decides what kind of volume a mount is.
std::unique_ptr<Volume> MountVolume(const DriveMount& mount) {
  return std::make_unique<FolderVolume>(mount.hostFolder, mount.readOnly);
}
