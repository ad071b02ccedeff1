#include "midi/midi_port.h"

ReceiveRingRecord ReceiveRing;
int16_t PortType = -1;

int OpenMidiPort(int type) { (void)type; return -1; }
int CloseMidiPort() { return -1; }
void SendMidiByte(uint8_t b) { (void)b; }
int ReceiveMidiByte() { return -1; }
void ClearReceiveRing() {}
void EnableIrq(int n) { (void)n; }
void DisableIrq(int n) { (void)n; }
void ResetMidiPorts() {}
