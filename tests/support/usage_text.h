// The program's usage text as it reaches a terminal (UTF-8), line for line.
#pragma once

#include <string>

inline std::string UsageTextUtf8() {
  return reinterpret_cast<const char*>(
    u8"\n"
    u8"  ﾋﾟｱﾉﾌﾟﾚｰﾔｰ 録音/再生\n"
    u8"\n"
    u8"  書 式   :  TAVIK ﾊﾟｽ名  [/ｵﾌﾟｼｮﾝ] (録音/再生)\n"
    u8"             TAVIK ﾌｧｲﾙ名 [/ｵﾌﾟｼｮﾝ] (１曲演奏)\n"
    u8"  ｵﾌﾟｼｮﾝ  :  /In   入出力先  0=MIDI-I/F 3=RS-232C\n"
    u8"             /Cnn  出力ﾁｬﾝﾈﾙ 1～16\n"
    u8"             /Gn   画面ﾓｰﾄﾞ  0:ｱﾅﾛｸﾞRGB 1:ﾓﾉｸﾛLCD 2:ﾃﾞｼﾞﾀﾙRGB\n"
    u8"             /An   自動演奏ﾓｰﾄﾞ 0～4\n"
    u8"             /ON   MIDI 録音ﾓﾆﾀｰon\n"
    u8"             /K    ﾃﾝﾎﾟ･ｷｰ･音量を保持\n");
}
