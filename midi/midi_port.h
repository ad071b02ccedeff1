// The MIDI port layer: one set of operations over the MIDI interface board (PortType 0) and the
// RS-232C port (PortType 3), and the ReceiveRing both receive handlers fill.
#pragma once

#include <cstdint>

struct ReceiveRingRecord {
  uint8_t bytes[256];
  int16_t readPosition;
  int16_t writePosition;
  int16_t count;
};
extern ReceiveRingRecord ReceiveRing;
extern int16_t PortType;  // -1 none open, 0 board, 3 RS-232C

int OpenMidiPort(int type);
int CloseMidiPort();
void SendMidiByte(uint8_t b);
int ReceiveMidiByte();
void ClearReceiveRing();
void EnableIrq(int n);
void DisableIrq(int n);

// Back to the state at load (tests).
void ResetMidiPorts();
