// The MIDI interface board: an MPU-401-compatible board in UART mode, data port 0xE0D0,
// command/status port 0xE0D2, IRQ 6 on vector 0x0E.
//
// Status bits (0xE0D2, read): 0x40 set = the board cannot take a byte now; 0x80 clear = a
// received byte waits in the data port.
#include "machine/services.h"
#include "midi/midi_drivers.h"
#include "midi/midi_port.h"

// What vector 0x0E held before the open. A vector the machine never set reads as nullptr, so
// the open also records that it saved one; without that, a close after an open over an empty
// vector would take the handler for never installed and leave it and IRQ 6 on.
static InterruptHandler midiInterfaceSavedVector = nullptr;
static int16_t midiInterfaceVectorSaved = 0;

// The waits that the board's readiness decides. Each is bounded, so that a board that stops
// answering cannot hang the program: at the bound the open fails and a send drops its byte.
static const uint16_t kReadyPolls = 32000;
static const uint16_t kAcknowledgePolls = 4000;

int OpenMidiInterface() {
  OutPort(0xE0D2, 0xFF);  // reset
  uint16_t counter = kReadyPolls;
  while (InPort(0xE0D2) & 0x40) {
    InPort(0xE0D0);
    if (--counter == 0) return -1;
  }

  OutPort(0xE0D2, 0xFF);  // reset again: the first one may have found the board in UART mode
  counter = kReadyPolls;
  while (!(InPort(0xE0D2) & 0x80)) {  // drain the acknowledge and anything else waiting
    InPort(0xE0D0);
    if (--counter == 0) return -1;
  }

  counter = kReadyPolls;
  while (InPort(0xE0D2) & 0x40) {
    if (--counter == 0) return -1;
  }
  OutPort(0xE0D2, 0x3F);  // enter UART mode

  counter = kAcknowledgePolls;
  for (;;) {
    if (InPort(0xE0D2) & 0x80) {  // nothing waiting
      if (--counter == 0) return -1;
    } else if (InPort(0xE0D0) == 0xFE) {
      break;
    }
  }

  DisableInterrupts();
  midiInterfaceSavedVector = GetVector(0x0E);
  midiInterfaceVectorSaved = 1;
  SetVector(0x0E, MidiInterfaceReceiveHandler);
  OutPort(0x02, (uint8_t)(InPort(0x02) & ~0x40));  // IRQ 6 on
  EnableInterrupts();

  ClearReceiveRing();
  return 0;
}

void MidiInterfaceReceiveHandler() {
  while (!(InPort(0xE0D2) & 0x80)) StoreReceivedByte(InPort(0xE0D0));
  OutPort(0x00, 0x20);  // end of interrupt
  EnableInterrupts();
}

void SendMidiInterfaceByte(uint8_t b) {
  uint16_t counter = kReadyPolls;
  for (;;) {
    uint8_t status = InPort(0xE0D2);
    if (!(status & 0x80)) InPort(0xE0D0);  // a received byte found here is dropped
    if (!(status & 0x40)) break;
    if (--counter == 0) return;  // the board never became ready: the byte is dropped
  }
  OutPort(0xE0D0, b);
  InPort(0xE0D0);
}

int CloseMidiInterface() {
  if (!midiInterfaceVectorSaved) return -1;
  DisableInterrupts();
  OutPort(0x02, (uint8_t)(InPort(0x02) | 0x40));  // IRQ 6 off
  SetVector(0x0E, midiInterfaceSavedVector);
  EnableInterrupts();

  uint16_t counter = kReadyPolls;
  while (InPort(0xE0D2) & 0x40) {
    InPort(0xE0D0);
    if (--counter == 0) return -1;
  }
  OutPort(0xE0D2, 0xFF);  // reset: the board leaves UART mode
  return 0;
}

void ResetMidiInterface() {
  midiInterfaceSavedVector = nullptr;
  midiInterfaceVectorSaved = 0;
}
