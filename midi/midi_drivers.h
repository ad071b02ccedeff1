// The two drivers behind the port layer, and what they share with it. Only midi/ includes this.
#pragma once

#include <cstdint>

// MIDI interface board (PortType 0).
int OpenMidiInterface();
int CloseMidiInterface();
void SendMidiInterfaceByte(uint8_t b);
void MidiInterfaceReceiveHandler();

// RS-232C port (PortType 3).
int OpenSerialPort();
int CloseSerialPort();
void SendSerialByte(uint8_t b);
void SerialReceiveHandler();

// Puts one received byte into the ReceiveRing, or drops it when the ring is full. Called only by
// the receive handlers, with interrupts disabled.
void StoreReceivedByte(uint8_t b);

// A countdown of the given number of steps. Each step is one write to the I/O wait port 0x5F,
// about a microsecond, so the wait lasts as long on every machine.
void BusyWait(uint16_t steps);

// Back to the state at load.
void ResetMidiInterface();
void ResetSerialPort();
