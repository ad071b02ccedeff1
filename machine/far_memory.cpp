#include "machine/far_memory.h"

void FarMemory::Reset(uint32_t limitBytes) {
  limit_ = limitBytes;
  used_ = 0;
  blocks_.clear();
  sizes_.clear();
}

uint8_t* FarMemory::Allocate(uint32_t bytes) {
  if (bytes == 0 || bytes > limit_ - used_) return nullptr;
  auto block = std::make_unique<uint8_t[]>(bytes);  // zeroed: every run starts the same
  uint8_t* address = block.get();
  blocks_.emplace(address, std::move(block));
  sizes_.emplace(address, bytes);
  used_ += bytes;
  return address;
}

void FarMemory::Free(uint8_t* block) {
  auto size = sizes_.find(block);
  if (size == sizes_.end()) return;  // not a block of this pool (or freed twice): nothing to do
  used_ -= size->second;
  sizes_.erase(size);
  blocks_.erase(block);
}
