#include "machine/dos_files.h"

#include "machine/cpu.h"
#include "machine/machine.h"

struct DosFiles::Impl {};

DosFiles::DosFiles(Cpu& cpu) : impl_(std::make_unique<Impl>()), cpu_(cpu) {}
DosFiles::~DosFiles() = default;
void DosFiles::Reset(const std::vector<DriveMount>&, char) {}
int DosFiles::Open(const char*, uint8_t, int16_t&) { return kDosFileNotFound; }
int DosFiles::Create(const char*, uint16_t, int16_t&) { return kDosAccessDenied; }
int DosFiles::Read(int16_t, void*, uint16_t, uint16_t& done) { done = 0; return kDosInvalidHandle; }
int DosFiles::Write(int16_t, const void*, uint16_t, uint16_t& done) { done = 0; return kDosInvalidHandle; }
int DosFiles::Close(int16_t) { return kDosInvalidHandle; }
int DosFiles::FindFirst(const char*, uint16_t, DosFindData&) { return kDosNoMoreFiles; }
int DosFiles::FindNext(DosFindData&) { return kDosNoMoreFiles; }
uint8_t DosFiles::GetDrive() const { return 3; }
void DosFiles::SelectDrive(uint8_t) {}
int DosFiles::GetCurrentFolder(uint8_t, char* buffer) const { buffer[0] = 0; return 0; }
int DosFiles::ChangeFolder(const char*) { return kDosPathNotFound; }
