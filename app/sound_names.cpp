// The General MIDI sounds 1..128 in ten characters or fewer: what the sound field shows when no
// tone-name file names the instrument's sounds.
#include "app/texts.h"

const char* const GeneralMidiSoundNames[128] = {
    // 1..16: pianos, chromatic percussion
    "Grand Pno", "Bright Pno", "E.Grand", "Honky-tonk", "E.Piano 1", "E.Piano 2", "Harpsichrd",
    "Clavinet", "Celesta", "Glocken", "Music Box", "Vibraphone", "Marimba", "Xylophone",
    "Tube Bells", "Dulcimer",
    // 17..32: organs, guitars
    "DrawbarOrg", "Perc.Organ", "Rock Organ", "ChurchOrgn", "Reed Organ", "Accordion",
    "Harmonica", "Tango Acc.", "Nylon Gtr", "Steel Gtr", "Jazz Gtr", "Clean Gtr", "Muted Gtr",
    "Overdrive", "Distortion", "Harmonics",
    // 33..48: basses, strings
    "Acou.Bass", "FingerBass", "Pick Bass", "Fretless", "Slap Bass1", "Slap Bass2", "SynthBass1",
    "SynthBass2", "Violin", "Viola", "Cello", "Contrabass", "Trem.Str", "Pizzicato", "Harp",
    "Timpani",
    // 49..64: ensembles, brass
    "Strings 1", "Strings 2", "Syn.Str 1", "Syn.Str 2", "Choir Aahs", "Voice Oohs", "Syn.Voice",
    "Orch.Hit", "Trumpet", "Trombone", "Tuba", "Muted Tpt", "French Hrn", "Brass", "SynBrass 1",
    "SynBrass 2",
    // 65..80: reeds, pipes
    "Sopr.Sax", "Alto Sax", "Tenor Sax", "Bari.Sax", "Oboe", "Eng.Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute", "Bottle", "Shakuhachi", "Whistle", "Ocarina",
    // 81..96: synth leads, synth pads
    "Square", "Sawtooth", "Calliope", "Chiff", "Charang", "Solo Voice", "Fifths", "Bass&Lead",
    "New Age", "Warm Pad", "Polysynth", "Choir Pad", "Bowed Pad", "Metal Pad", "Halo Pad",
    "Sweep Pad",
    // 97..112: synth effects, ethnic
    "Rain", "Soundtrack", "Crystal", "Atmosphere", "Brightness", "Goblins", "Echoes", "Sci-Fi",
    "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    // 113..128: percussive, sound effects
    "Tinkle", "Agogo", "Steel Drum", "Woodblock", "Taiko", "Melo.Tom", "Syn.Drum", "Rev.Cymbal",
    "Fret Noise", "Breath", "Seashore", "Bird", "Telephone", "Helicopter", "Applause", "Gunshot",
};
