// A small program that runs on the machine through the tavik command, before the real program's
// start-up exists: it draws coloured bars, a checkerboard and a kanji string into the graphics
// planes, counts timer interrupts, echoes the keys it reads until ESC, and prints the count.
//
// What it draws (the machine demo test checks these pixels):
//   y 0..99     16 bars of 40 pixels, bar n in colour n; colour 0 is black, colour n > 0 has
//               red n, green 15 - n, blue (n * 5) mod 16
//   y 120..183  8 x 8 checkerboard of colours 15 and 0, colour 15 in the top-left square
//   y 200..215  "演奏" (JIS 0x3169, 0x4155) from the kanji BIOS at x 64, colour 15 on colour 0
//   y 240..255  each key read (except ESC) as its 8 x 16 glyph from the BIOS, from x 0, colour 15;
//               a key without a character (an arrow, a function key) as its scan code in two
//               hex digits
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/commands/play_command.h"
#include "host/commands/tavik_command.h"
#include "machine/services.h"

namespace {

constexpr uint16_t kPlaneSegments[4] = {0xA800, 0xB000, 0xB800, 0xE000};
constexpr int kRowBytes = 80;

constexpr uint16_t kTimerCount = 5205;  // about 2.1 ms at 2.4576 MHz
volatile uint32_t tickCount = 0;

void OnTimer() {
  tickCount = tickCount + 1;
  OutPort(0x00, 0x20);  // end of interrupt
}

// Fills pixel columns [x1, x2) of rows [y1, y2) with one colour; x1 and x2 multiples of 8.
void FillBlock(int x1, int x2, int y1, int y2, int colour) {
  for (int plane = 0; plane < 4; ++plane) {
    uint8_t* bytes = GraphicsPlane(kPlaneSegments[plane]);
    const uint8_t value = (colour >> plane) & 1 ? 0xFF : 0x00;
    for (int y = y1; y < y2; ++y) std::memset(bytes + y * kRowBytes + x1 / 8, value, (x2 - x1) / 8);
  }
}

// A pattern of rows of width / 8 bytes in colour 15 on colour 0.
void DrawPattern(const uint8_t* pattern, int widthBytes, int x, int y) {
  for (int plane = 0; plane < 4; ++plane) {
    uint8_t* bytes = GraphicsPlane(kPlaneSegments[plane]);
    for (int row = 0; row < 16; ++row) {
      std::memcpy(bytes + (y + row) * kRowBytes + x / 8, pattern + row * widthBytes, widthBytes);
    }
  }
}

// Through the BIOS: JIS codes (>= 0x2121) give 16 x 16 patterns, a single byte 8 x 16.
void DrawBiosGlyph(uint16_t code, int x, int y) {
  uint8_t buffer[34] = {};
  BiosRegisters registers;
  registers.ah = 0x14;
  registers.dh = static_cast<uint8_t>(code >> 8);
  registers.dl = static_cast<uint8_t>(code);
  registers.buffer = buffer;
  CallKeyboardBios(registers);
  DrawPattern(buffer + 2, code >= 0x2121 ? 2 : 1, x, y);
}

void SetUpScreen() {
  OutPort(0x6A, 0x01);  // 16-colour analog mode
  OutPort(0xA2, 0x0D);  // graphics display on
  OutPort(0xA6, 0);
  OutPort(0xA4, 0);
  for (int colour = 0; colour < 16; ++colour) {
    OutPort(0xA8, static_cast<uint8_t>(colour));
    OutPort(0xAA, static_cast<uint8_t>(colour == 0 ? 0 : 15 - colour));
    OutPort(0xAC, static_cast<uint8_t>(colour));
    OutPort(0xAE, static_cast<uint8_t>(colour * 5 % 16));
  }
  for (int bar = 0; bar < 16; ++bar) FillBlock(bar * 40, bar * 40 + 40, 0, 100, bar);
  for (int square = 0; square < 80 * 8; ++square) {
    const int column = square % 80, row = square / 80;
    FillBlock(column * 8, column * 8 + 8, 120 + row * 8, 128 + row * 8, (column + row) % 2 ? 0 : 15);
  }
  DrawBiosGlyph(0x3169, 64, 200);
  DrawBiosGlyph(0x4155, 80, 200);
}

void StartTimer() {
  DisableInterrupts();
  SetVector(0x08, OnTimer);
  OutPort(0x77, 0x36);  // counter 0, low then high byte, mode 3
  OutPort(0x71, kTimerCount & 0xFF);
  OutPort(0x71, kTimerCount >> 8);
  OutPort(0x02, InPort(0x02) & ~0x01);  // unmask IRQ 0
  EnableInterrupts();
}

void StopTimer() {
  DisableInterrupts();
  OutPort(0x02, InPort(0x02) | 0x01);
  EnableInterrupts();
}

// Echoes keys until ESC.
void EchoKeys() {
  int x = 0;
  for (;;) {
    BiosRegisters registers;
    registers.ah = 0x01;
    CallKeyboardBios(registers);
    if (registers.bh == 0) continue;
    registers.ah = 0x00;
    CallKeyboardBios(registers);
    if (registers.al == 0x1B) return;
    char shown[3] = {static_cast<char>(registers.al), 0, 0};
    if (registers.al == 0) std::snprintf(shown, sizeof shown, "%02X", registers.ah);
    for (const char* c = shown; *c != 0 && x < 640; ++c, x += 8) {
      DrawBiosGlyph(static_cast<uint8_t>(*c), x, 240);
    }
  }
}

[[noreturn]] void DemoMain(int, char**) {
  SetUpScreen();
  StartTimer();
  EchoKeys();
  StopTimer();
  DisableInterrupts();
  const uint32_t ticks = tickCount;
  EnableInterrupts();
  char line[40];
  std::snprintf(line, sizeof line, "ticks %lu\r\n", static_cast<unsigned long>(ticks));
  ConsoleWrite(line);
  DosExit(0);
}

}  // namespace

int main(int argc, char** argv) {
  TavikProgram program;
  program.entry = DemoMain;
  return RunTavikCommand(argc, argv, [&program](const std::vector<std::string>& arguments) {
    return RunPlayCommand(arguments, program);
  });
}
