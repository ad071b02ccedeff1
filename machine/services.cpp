// The program's services: each one is an interruptible point of the current machine, then the
// device's own work.
#include "machine/services.h"

#include "machine/machine.h"

#include <string_view>

namespace {

constexpr uint8_t kReadKey = 0x00;
constexpr uint8_t kSenseKey = 0x01;

// Time moves before the device is touched, so a handler that runs at this point has finished by
// then and the caller works on the state it left.
Machine& At(uint32_t cost_us) {
  Machine& machine = Machine::Current();
  machine.InterruptiblePoint(cost_us);
  return machine;
}

}  // namespace

uint8_t InPort(uint16_t port) { return At(kPortCost_us).bus.Read(port); }

void OutPort(uint16_t port, uint8_t value) {
  Machine& machine = At(kPortCost_us);
  // Writing 0x3D to port 0x02 over the reset mask 0x7D clears bit 6, for example: an IRQ 6 that
  // was already pending can then be delivered.
  machine.bus.Write(port, value);
  // A write may unmask a request or end one in service: the CPU takes what is pending before
  // the next instruction, not at the next call.
  machine.AfterInstruction();
}

void SetVector(uint8_t number, InterruptHandler handler) {
  At(kDosCost_us).cpu.SetVector(number, handler);
}

InterruptHandler GetVector(uint8_t number) { return At(kDosCost_us).cpu.GetVector(number); }

// A pending request can still be taken at the point before Cli, while the flag is set; after it
// none gets in.
void DisableInterrupts() { At(kCpuCost_us).cpu.Cli(); }

void EnableInterrupts() {
  Machine& machine = Machine::Current();
  // The reverse order of DisableInterrupts: the flag is set first, so a request held back while it
  // was clear can be taken at this call's own point.
  machine.cpu.Sti();
  machine.InterruptiblePoint(kCpuCost_us);
}

namespace {

// Every keyboard BIOS call but a quiet empty key sense.
[[gnu::noinline]] void KeyboardBiosCall(Machine& machine, BiosRegisters& registers) {
  if (registers.ah == kSenseKey) {
    if (machine.keyboard.HasKey()) {
      machine.NoteKeyPoll(false);
      machine.InterruptiblePoint(kBiosCost_us);
    } else {
      machine.EmptyKeyPoll();
    }
    // Sense looks at the buffer itself after the time has moved, so both branches share it.
    machine.keyboard.Sense(registers);
    return;
  }
  if (registers.ah == kReadKey) {
    // AH=00h waits for a key: each look at the empty buffer is a poll.
    machine.InterruptiblePoint(kBiosCost_us);
    while (!machine.keyboard.HasKey()) machine.EmptyKeyPoll();
    // The loop ends only when a key waits, so this counts as a poll that found one, just as in the
    // sense branch above.
    machine.NoteKeyPoll(false);
  } else {
    machine.InterruptiblePoint(kBiosCost_us);
  }
  machine.keyboard.Call(registers);
}

}  // namespace

void CallKeyboardBios(BiosRegisters& registers) {
  Machine& machine = Machine::Current();
  // The program's key poll, millions of times a song: while nothing can change, an empty one
  // only moves machine time (Machine::EmptyKeyPoll), here without even a call.
  if (registers.ah == kSenseKey && machine.QuietEmptyKeyPoll()) {
    // The ah test stands first in the condition, so the quiet poll is tried for a key sense alone;
    // here only the registers are left to fill.
    machine.keyboard.Sense(registers);
    return;
  }
  KeyboardBiosCall(machine, registers);
}

uint8_t* GraphicsPlane(uint16_t segment) {
  return Machine::Current().graphics.PlaneBySegment(segment);
}

void ConsoleWrite(const char* text) {
  Machine& machine = At(kDosCost_us);
  // Passed on before each write, because the program may have switched the display since the last
  // one.
  machine.console.SetGraphicsUp(machine.graphics.displayOn());
  machine.console.Write(text);
}

int DosOpen(const char* path, uint8_t accessMode, int16_t& handle) {
  return At(kDosCost_us).dos.Open(path, accessMode, handle);
}

int DosCreate(const char* path, uint16_t attributes, int16_t& handle) {
  return At(kDosCost_us).dos.Create(path, attributes, handle);
}

int DosRead(int16_t handle, void* buffer, uint16_t count, uint16_t& bytesRead) {
  return At(kDosCost_us).dos.Read(handle, buffer, count, bytesRead);
}

int DosWrite(int16_t handle, const void* buffer, uint16_t count, uint16_t& bytesWritten) {
  Machine& machine = At(kDosCost_us);
  // Handle 2 never reaches the DOS file layer.
  if (handle == kDosStandardError) {
    const auto& out = machine.config().errorOut;
    // The buffer is counted, not zero-terminated, so the string is built with its length.
    if (out) out(Console::ToUtf8(std::string(static_cast<const char*>(buffer), count)));
    // The full count is reported even when no errorOut is set, so the program sees no short write
    // here.
    bytesWritten = count;
    return 0;
  }
  return machine.dos.Write(handle, buffer, count, bytesWritten);
}

int DosClose(int16_t handle) { return At(kDosCost_us).dos.Close(handle); }

int DosDelete(const char* path) { return At(kDosCost_us).dos.Delete(path); }

int DosFindFirst(const char* pattern, uint16_t attributes, DosFindData& found) {
  return At(kDosCost_us).dos.FindFirst(pattern, attributes, found);
}

// Takes the struct that DosFindFirst filled, since the search state travels in it.
int DosFindNext(DosFindData& found) { return At(kDosCost_us).dos.FindNext(found); }

uint8_t DosGetDrive() { return At(kDosCost_us).dos.GetDrive(); }

void DosSelectDrive(uint8_t drive) { At(kDosCost_us).dos.SelectDrive(drive); }

int DosGetCurrentFolder(uint8_t drive, char* buffer) {
  return At(kDosCost_us).dos.GetCurrentFolder(drive, buffer);
}

int DosChangeFolder(const char* path) { return At(kDosCost_us).dos.ChangeFolder(path); }

void DosBeginSaves() { At(kDosCost_us).dos.BeginSaves(); }

int DosEndSaves() { return At(kDosCost_us).dos.EndSaves(); }

void SetCriticalErrorVector(CriticalErrorHandler handler) {
  At(kDosCost_us).cpu.SetCriticalErrorVector(handler);
}

CriticalErrorHandler GetCriticalErrorVector() {
  return At(kDosCost_us).cpu.GetCriticalErrorVector();
}

uint8_t* DosAllocateFar(uint32_t bytes) { return At(kDosCost_us).farMemory.Allocate(bytes); }

void DosFreeFar(uint8_t* block) { At(kDosCost_us).farMemory.Free(block); }

void DosAtExit(void (*handler)()) { At(kDosCost_us).exitHandlers.Add(handler); }

void DosExit(int code) { At(kDosCost_us).exitHandlers.Exit(code); }

// The flag is only ever set here; no service clears it again.
void DosIgnoreBreak() { At(kDosCost_us).exitHandlers.breakIgnored = true; }

const char* DosProgramPath() { return At(kDosCost_us).config().programPath.c_str(); }

const char* DosGetEnvironment(const char* name) {
  const std::string_view wanted(name);
  // The range is evaluated once, so the call costs the same however many entries are looked at.
  for (const std::string& entry : At(kDosCost_us).config().environment) {
    // The size test keeps the index inside the entry. For "PATH", the entry "PATH=A:" passes (7 >
    // 4, '=' at index 4) and the value starts at index 5, while "PATHX=1" fails at index 4.
    // "PATH=" gives an empty string, not nullptr, and of two equal names the first wins.
    if (entry.size() > wanted.size() && entry[wanted.size()] == '=' && entry.starts_with(wanted))
      return entry.c_str() + wanted.size() + 1;
  }
  return nullptr;
}

void ReadPointer(int16_t& x, int16_t& y) {
  Machine& machine = At(kBiosCost_us);
  // No interruptible point lies between the two reads, so no handler can run between x and y.
  x = machine.pointer.x;
  y = machine.pointer.y;
}
