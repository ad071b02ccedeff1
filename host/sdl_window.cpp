#include "host/sdl_window.h"

#include "host/png_writer.h"
#include "machine/machine.h"

std::unique_ptr<SdlWindow> SdlWindow::Open(int, bool, std::string& error) {
  error = "no window yet";
  return nullptr;
}

SdlWindow::~SdlWindow() = default;

void SdlWindow::Pump(Machine&) {}

void SdlWindow::SetTitle(const std::string&) {}

Frame SdlWindow::CurrentFrame(Machine& machine) { return RenderScreen(machine); }

void SdlWindow::Present(Machine&) {}

namespace pc98_keys {
bool ScanForCharacter(uint8_t, uint8_t&) { return false; }
}  // namespace pc98_keys
