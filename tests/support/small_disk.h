// A file system of the test's own (tmpfs, which counts whole pages of 4 KB), small and filled up
// to `room_bytes` when asked: a full disk at the moment a test chooses. Mounting needs root; a
// test skips without it.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app_fixtures.h"

class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at, const std::string& size = "256k") : path_(at) {
    std::filesystem::create_directories(path_);
    mounted_ = std::system(("mount -t tmpfs -o size=" + size + " tmpfs " + app_fixtures::ShellQuoted(path_.string()) +
                            " 2>/dev/null").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) std::system(("umount " + app_fixtures::ShellQuoted(path_.string())).c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  void Fill(uint64_t room_bytes) {
    struct statvfs disk {};
    statvfs(path_.c_str(), &disk);
    uint64_t free_bytes = static_cast<uint64_t>(disk.f_bavail) * disk.f_bsize;
    app_fixtures::WriteBytes(Filler(), std::vector<uint8_t>(free_bytes - room_bytes, 0x55));
  }
  std::filesystem::path Filler() const { return path_ / "filler"; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};
