// The port layer: one set of operations over whichever connection is open, and the ReceiveRing
// that both receive handlers fill.
#include "midi/midi_port.h"

#include "machine/services.h"
#include "midi/midi_drivers.h"

// Opens, closes and sends are routed to the board or the serial driver by PortType, and sends do
// nothing until an open has set it. Received bytes arrive by interrupt: the handlers add them
// through StoreReceivedByte, and ReceiveMidiByte takes them out in the same order. Both sides
// change count.
ReceiveRingRecord ReceiveRing;
int16_t PortType = -1;

int OpenMidiPort(int type) {
  int result;
  if (type == 0) {
    result = OpenMidiInterface();
  } else if (type == 3) {
    result = OpenSerialPort();
  } else {
    return -1;
  }
  if (result != 0) return -1;
  PortType = (int16_t)type;
  return 0;
}

// PortType -1 also goes to the serial driver, which returns -1 while it has no saved vector.
int CloseMidiPort() {
  if (PortType == 0) return CloseMidiInterface();
  return CloseSerialPort();
}

void SendMidiByte(uint8_t b) {
  if (PortType == 0) {
    SendMidiInterfaceByte(b);
  } else if (PortType == 3) {
    SendSerialByte(b);
  }
}

int ReceiveMidiByte() {
  if (ReceiveRing.count == 0) return -1;
  DisableInterrupts();
  uint8_t b = ReceiveRing.bytes[ReceiveRing.readPosition];
  ReceiveRing.readPosition++;
  if (ReceiveRing.readPosition >= 256) ReceiveRing.readPosition = 0;
  // An interrupt inside this read-modify-write could lose a stored byte from the count, so
  // interrupts are off here.
  ReceiveRing.count--;
  EnableInterrupts();
  return b;
}

void ClearReceiveRing() {
  ReceiveRing.readPosition = 0;
  ReceiveRing.writePosition = 0;
  ReceiveRing.count = 0;
}

void StoreReceivedByte(uint8_t b) {
  if (ReceiveRing.count >= 256) return;  // full: the new byte is dropped
  ReceiveRing.bytes[ReceiveRing.writePosition] = b;
  ReceiveRing.writePosition++;
  if (ReceiveRing.writePosition >= 256) ReceiveRing.writePosition = 0;
  ReceiveRing.count++;
}

void EnableIrq(int n) {
  uint8_t mask = InPort(0x02);
  // A clear mask bit lets the interrupt through: n = 4 clears 0x10.
  OutPort(0x02, (uint8_t)(mask & ~(1 << n)));
}

void DisableIrq(int n) {
  uint8_t mask = InPort(0x02);
  OutPort(0x02, (uint8_t)(mask | (1 << n)));
}

void BusyWait(uint16_t steps) {
  for (uint16_t i = 0; i < steps; i++) OutPort(0x5F, 0);
}

void ResetMidiPorts() {
  PortType = -1;
  ClearReceiveRing();
  ResetMidiInterface();
  ResetSerialPort();
}
