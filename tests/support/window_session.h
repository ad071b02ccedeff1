// The window tests' session scripts (sh under Xvfb, keys and clicks from xdotool): shell
// functions that wait for what a run shows (a line of a file, the screen's pixels, the window's
// title, the run's end), each for a minute at most, never for a fixed time, and the start of
// tavik in a window.
#pragma once

#include <string>

#include "tests/app_fixtures.h"

// First in a session script. What it starts in $tavik, $demo, $dump, $wm or $jackd ends with it,
// however the script ends: one after the other in that order, each given ten seconds before it
// is killed. A JACK server that waits for its clients (-S) ends only once they have closed
// theirs: jack_midi_dump closes its client on SIGINT (on SIGTERM it dies and leaves it open).
//   await TEST        until the shell command TEST holds (asked every tenth of a second); after
//                     a minute the script says what it waited for and ends with 1
//   shot NAME         the screen as NAME.ppm (8 bits a sample) and NAME.png
//   pixels FILE R G B how many pixels of the picture FILE have the colour
//   part NAME X Y W H of the shot NAME, where the window ($window) shows the screen's pixels
//                     X..X+W-1, Y..Y+H-1 (of 640 x 400), as NAME-part.ppm
//   quit              q until the run has ended, its window gone: a q that comes while the
//                     program is still busy with the key before (a song stopping) is emptied
//                     from the keyboard with it, as the program always did, and is typed again
inline const std::string kSessionFunctions =
    "stop() {\n"
    "  [ -n \"$1\" ] || return 0\n"
    "  kill -s ${2:-TERM} $1 2>/dev/null\n"
    "  for i in $(seq 100); do kill -0 $1 2>/dev/null || return 0; sleep 0.1; done\n"
    "  echo \"$1 did not end in ten seconds\"; kill -s KILL $1\n"
    "}\n"
    "trap 'stop \"$tavik\"; stop \"$demo\"; stop \"$dump\" INT; stop \"$wm\"; stop \"$jackd\"' EXIT\n"
    "trap 'exit 143' TERM HUP\n"  // a test's timeout: the same stops (sh runs no EXIT trap on a signal)
    "await() {\n"
    "  deadline=$(($(date +%s) + 60))\n"
    "  until eval \"$1\"; do\n"
    "    [ $(date +%s) -lt $deadline ] || { echo \"waited a minute for: $1\"; exit 1; }\n"
    "    sleep 0.1\n"
    "  done\n"
    "}\n"
    "shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >$1.ppm && pnmtopng <$1.ppm >$1.png; }\n"
    "pixels() {\n"
    "  ppmhist -noheader $1 | awk -v r=$2 -v g=$3 -v b=$4 '$1 == r && $2 == g && $3 == b { n = $5 } END { print n + 0 }'\n"
    "}\n"
    "part() {\n"
    "  eval $(xdotool getwindowgeometry --shell $window)\n"
    "  pamcut -left $((X + $2 * WIDTH / 640)) -top $((Y + $3 * HEIGHT / 400)) -width $(($4 * WIDTH / 640)) \\\n"
    "    -height $(($5 * HEIGHT / 400)) $1.ppm >$1-part.ppm\n"
    "}\n"
    "quit() {\n"
    "  deadline=$(($(date +%s) + 60)); again=0\n"
    "  while xdotool search --name '^tavik' >/dev/null; do\n"
    "    [ $(date +%s) -lt $deadline ] || { echo 'q did not end the run in a minute'; exit 1; }\n"
    "    [ $(date +%s) -lt $again ] || { xdotool key q; again=$(($(date +%s) + 2)); }\n"
    "    sleep 0.1\n"
    "  done\n"
    "}\n";

// Starts tavik in a window on the songs of SONGS (no auto-play, a MIDI log as it plays) in the
// background as $tavik; $window names the window once it shows the song on show in its title,
// that is once the program has entered the folder and reads the keys.
inline std::string StartTavik(const std::string& options) {
  return "SDL_VIDEODRIVER=x11 " + app_fixtures::ShellQuoted(TAVIK_BINARY) + " --midi-out none --midi-log midi.log " + options +
         " SONGS /A0 & tavik=$!\n"
         "await 'window=$(xdotool search --name \"^tavik - \")'\n"
         "xdotool windowfocus --sync $window\n";
}

// A small window manager as $wm (full screen is its to grant; Ctrl+Alt+Escape asks a window to
// close), once it has set up the screen: its check window named on the root, as it does at start.
inline const std::string kEvilwm =
    "evilwm -fn '-*-*-*-*-*-*-16-*-*-*-*-*-jisx0201.1976-0' & wm=$!\n"
    "await 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q \"window id\"'\n";

// COMMAND (shell text) run under a virtual X server of its own with the screen WxH, from the
// folder it is started in (which gets xvfb.display and xvfb.err); its exit code. The server picks
// a free display itself and names it once it takes clients (-displayfd): xvfb-run -a guesses one
// from the lock files, and parallel runs that guess alike can meet another's server.
inline std::string UnderXvfb(const std::string& screen, const std::string& command) {
  const std::string script =
      "rm -f xvfb.display\n"  // a run before it in the folder named its own
      "Xvfb -displayfd 3 -nolisten tcp -screen 0 " + screen + "x24 3>xvfb.display 2>xvfb.err & xvfb=$!\n"
      "until [ -s xvfb.display ] || ! kill -0 $xvfb 2>/dev/null; do sleep 0.1; done\n"
      "DISPLAY=:$(cat xvfb.display) " + command + "\n"
      "code=$?; kill $xvfb; wait $xvfb; exit $code\n";
  return "sh -c " + app_fixtures::ShellQuoted(script);
}
