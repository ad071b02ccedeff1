// The RS-232C port at the MIDI bit rate: 8251A USART, data port 0x30, mode/command and status
// port 0x32, receive-ready interrupt enable at port 0x35 bit 0, IRQ 4 on vector 0x0C. Its baud
// clock is counter 2 of the interval timer.
//
// Status bits (0x32, read): 0x01 transmitter ready, 0x02 receiver ready, 0x04 transmitter
// empty, 0x40 break.
#include "machine/services.h"
#include "midi/midi_drivers.h"
#include "midi/midi_port.h"

// What vector 0x0C held before the open; see the board driver for why the open also records
// that it saved one.
static InterruptHandler serialSavedVector = nullptr;
static int16_t serialVectorSaved = 0;

// Writes a mode or command byte to the USART after the short pause it needs between two.
static void WriteUsartControl(uint8_t value) {
  BusyWait(20);
  OutPort(0x32, value);
}

int OpenSerialPort() {
  // Divisor 4 on the 1.9968 MHz clock, 5 on the 2.4576 MHz clock: 31200 or 30720 bit/s at x16.
  uint8_t divisor = (InPort(0x42) & 0x20) ? 4 : 5;

  DisableInterrupts();
  OutPort(0x77, 0xB6);  // counter 2, low then high byte, square wave, binary
  OutPort(0x75, divisor);
  OutPort(0x75, 0);
  WriteUsartControl(0x00);  // three dummy bytes bring the USART to its command state
  WriteUsartControl(0x00);
  WriteUsartControl(0x00);
  WriteUsartControl(0x40);  // internal reset
  WriteUsartControl(0x4E);  // asynchronous, x16, 8 data bits, no parity, 1 stop bit
  WriteUsartControl(0x35);  // transmitter and receiver on, error reset, request to send
  EnableInterrupts();
  BusyWait(20000);

  OutPort(0x30, 0xFC);  // MIDI Stop, the first byte the instrument sees
  BusyWait(40000);
  BusyWait(40000);

  InPort(0x30);
  InPort(0x30);
  InPort(0x32);  // the status is read but does not decide anything: the port is always there

  DisableInterrupts();
  serialSavedVector = GetVector(0x0C);
  serialVectorSaved = 1;
  SetVector(0x0C, SerialReceiveHandler);
  OutPort(0x02, (uint8_t)(InPort(0x02) & ~0x10));  // IRQ 4 on
  EnableInterrupts();

  ClearReceiveRing();
  OutPort(0x35, (uint8_t)(InPort(0x35) | 0x01));  // receive-ready interrupt on
  return 0;
}

void SerialReceiveHandler() {
  while (InPort(0x32) & 0x02) StoreReceivedByte(InPort(0x30));
  OutPort(0x00, 0x20);  // end of interrupt
  EnableInterrupts();
}

void SendSerialByte(uint8_t b) {
  uint16_t notReady = 0;
  while (notReady < 4096 && !(InPort(0x32) & 0x01)) notReady++;
  BusyWait(notReady);
  OutPort(0x30, b);  // also when the transmitter never showed ready
}

int CloseSerialPort() {
  if (!serialVectorSaved) return -1;
  DisableInterrupts();
  OutPort(0x02, (uint8_t)(InPort(0x02) | 0x10));   // IRQ 4 off
  OutPort(0x35, (uint8_t)(InPort(0x35) & ~0x01));  // receive-ready interrupt off
  SetVector(0x0C, serialSavedVector);
  EnableInterrupts();
  return 0;
}

void ResetSerialPort() {
  serialSavedVector = nullptr;
  serialVectorSaved = 0;
}
