#include "formats/midi_messages.h"

std::vector<uint8_t> MidiMessage::Full() const {
  if (!runningStatus) return sent;
  std::vector<uint8_t> full;
  full.reserve(sent.size() + 1);
  full.push_back(status);
  full.insert(full.end(), sent.begin(), sent.end());
  return full;
}

int MidiDataLength(uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xC0) return 2;
  if (status < 0xE0) return 1;
  if (status < 0xF0) return 2;
  switch (status) {
    case 0xF0: return -1;
    case 0xF1: return 1;
    case 0xF2: return 2;
    case 0xF3: return 1;
    default: return 0;  // 0xF4-0xF7 and the real-time bytes
  }
}

bool MidiAssembler::FlushPending() {
  if (!inSysEx_) return false;
  inSysEx_ = false;
  done_ = pending_;
  pending_ = {};
  return true;
}

bool MidiAssembler::Take(uint8_t byte) {
  if (byte >= 0xF8) {  // real time: a message of its own, wherever it falls
    done_ = {{byte}, byte, false};
    return true;
  }
  if (inSysEx_) {
    if (byte < 0x80) {
      if (pending_.sent.size() < kMaxSysEx) pending_.sent.push_back(byte);
      return false;
    }
    inSysEx_ = false;
    if (byte == 0xF7) {
      pending_.sent.push_back(byte);
      done_ = pending_;
      pending_ = {};
      return true;
    }
    // Another status ends the system exclusive message unfinished; the new status is taken
    // on its own below, and the cut message is lost to keep one message a byte at most.
    pending_ = {};
  }
  if (byte >= 0x80) {
    int length = MidiDataLength(byte);
    runningStatus_ = byte < 0xF0 ? byte : 0;  // system messages cancel running status
    if (length < 0) {
      inSysEx_ = true;
      pending_ = {{byte}, byte, false};
      return false;
    }
    if (length == 0) {
      done_ = {{byte}, byte, false};
      dataWanted_ = 0;
      return true;
    }
    pending_ = {{byte}, byte, false};
    dataWanted_ = length;
    return false;
  }
  // A data byte.
  if (dataWanted_ == 0) {
    if (runningStatus_ == 0) {
      done_ = {{byte}, 0, false};  // nothing to belong to
      return true;
    }
    pending_ = {{}, runningStatus_, true};
    dataWanted_ = MidiDataLength(runningStatus_);
  }
  pending_.sent.push_back(byte);
  if (--dataWanted_ > 0) return false;
  done_ = pending_;
  pending_ = {};
  return true;
}
