// Far memory: a pool with a limit (--memory KB). Blocks are plain byte arrays.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

class FarMemory {
 public:
  void Reset(uint32_t limitBytes);
  uint8_t* Allocate(uint32_t bytes);  // nullptr when it does not fit
  void Free(uint8_t* block);
  uint32_t used() const { return used_; }
  uint32_t limit() const { return limit_; }

 private:
  uint32_t limit_ = 0;
  uint32_t used_ = 0;
  std::map<uint8_t*, std::unique_ptr<uint8_t[]>> blocks_;
  std::map<uint8_t*, uint32_t> sizes_;
};
