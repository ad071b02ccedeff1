#!/usr/bin/env bash
# formats/ built alone: every source compiled with the standard include path and the tree's root
# only (no SDL, RtMidi, FluidSynth, libsndfile or libpng folder on it), linked with a
# small program that uses each codec, and no header read from outside formats/ and the C and C++
# libraries.   tests/formats_alone.sh SOURCE_DIR WORK_DIR CXX PYTHON
set -euo pipefail
top="$1"
work="$2"
cxx="$3"
python="$4"
rm -rf "$work"
mkdir -p "$work"
# The CP932 table that the build makes (formats/cp932.cpp includes it); the desktop's backends only.
"$python" "$top/tools/make_cp932_table.py" "$work/generated/cp932_table.inc"
flags=(-std=c++20 -Wall -Wextra -Werror -Wno-unused-parameter -I "$top" -I "$work/generated")
objects=()
for source in "$top"/formats/*.cpp "$top"/tests/formats_alone/uses_formats.cpp; do
  [[ "$source" == *_web.cpp ]] && continue
  object="$work/$(basename "$source" .cpp).o"
  "$cxx" "${flags[@]}" -MD -MF "$object.d" -c "$source" -o "$object"
  objects+=("$object")
done
"$cxx" "${objects[@]}" -o "$work/uses_formats"
"$work/uses_formats"
# The headers the build read: formats/ of the tree, and the system's own libraries.
read=$(cat "$work"/*.d | tr ' \\' '\n\n' | grep '\.h' | sort -u)
outside=$(echo "$read" | grep "^$top/" | grep -v "^$top/formats/" | grep -v "^$work/" || true)
libraries=$(echo "$read" | grep -E '/(SDL2|rtmidi|fluidsynth|jack|freetype2?|glib-2\.0)/|/(smf|sndfile|png|fluidsynth)\.h$' || true)
if [[ -n "$outside$libraries" ]]; then
  echo "formats/ read headers that are not its own or the C and C++ libraries':"
  echo "$outside$libraries"
  exit 1
fi
echo "formats/ built alone: ${#objects[@]} objects, $(echo "$read" | wc -l) headers read, none of a host library"
