// The Japanese texts: the program's own, byte for byte.
#include "app/texts.h"

// Positions must match TextTable here as well. The nullptr fills the tempoPercentLabel slot, so it
// cannot be dropped: "MIDI" would slide into that field and the sound-name table would land on a
// plain string, which does not compile. Widths are counted in columns, two for a kanji or
// full-width kana and one for half-width katakana, so the eight characters of the no-free-number
// text fill its 16 columns without padding. Sound names are shared with the English table.
const TextTable JapaneseTexts = {
    "ja",

    "\x1b[2J"
    "TAVIK.EXE  Version " PROGRAM_VERSION "  ﾋﾟｱﾉﾌﾟﾚｰﾔｰ録音・再生 (C) tavik developers\n\n",
    "\n"
    "  ﾋﾟｱﾉﾌﾟﾚｰﾔｰ 録音/再生\n"
    "\n"
    "  書 式   :  TAVIK ﾊﾟｽ名  [/ｵﾌﾟｼｮﾝ] (録音/再生)\n"
    "             TAVIK ﾌｧｲﾙ名 [/ｵﾌﾟｼｮﾝ] (１曲演奏)\n"
    "  ｵﾌﾟｼｮﾝ  :  /In   入出力先  0=MIDI-I/F 3=RS-232C\n"
    "             /Cnn  出力ﾁｬﾝﾈﾙ 1～16\n"
    "             /Gn   画面ﾓｰﾄﾞ  0:ｱﾅﾛｸﾞRGB 1:ﾓﾉｸﾛLCD 2:ﾃﾞｼﾞﾀﾙRGB\n"
    "             /An   自動演奏ﾓｰﾄﾞ 0～4\n"
    "             /ON   MIDI 録音ﾓﾆﾀｰon\n"
    "             /K    ﾃﾝﾎﾟ･ｷｰ･音量を保持\n",
    "ｵﾌﾟｼｮﾝが違います\n\a",
    "メモリが足りません",
    "I/F の準備ができていません\n\a",
    "ﾊﾟｽ名が違います\n",

    {"P:演奏", "A:自動", "R:録音", "T:ﾀｲﾄﾙ", "D:ﾃﾞｨﾚｸﾄﾘｰ", "Q:終了"},
    "ch",
    "tempo",
    "key",
    "vol",
    "sound",
    nullptr,
    "MIDI",
    " RS ",
    GeneralMidiSoundNames,

    "ディスクが異常です！",
    "  [R] ･･･ 再挑戦",
    "  [Q] ･･･ 中  断",
    "PIANODIR.FIL がありません",
    "     作成しますか",
    "  [Y] ･･･ 作  成",
    "  [N] ･･･ 中  断",
    " データ読み込み中 ",
    "■ 操作キー ■",
    "[space] : START ",
    " [ESC]  : BREAK ",
    "Recoding !      ",
    "[RET] ･･･ 実行",
    "[ESC] ･･･ 中断",
    "Data Error",
    "ﾃﾞｨﾚｸﾄﾘｰ",
    "♪ 演 奏 ♪",
    ".. 親DIR ..",
    "ﾋﾟｱﾉ曲ﾌｧｲﾙ",

    "曲番号の空きなし",

    "tavik: 録音していません: %s に書けません\n",
    "tavik: 録音した曲は保存されていません: %s に書けません\n",
    "tavik: PIANODIR.FIL に書けません: %s の曲はディレクトリーにありません\n",
    "tavik: タイトルは保存されていません: %s に書けません\n",
    "tavik: ディレクトリーは保存されていません: %s に書けません\n",
};
