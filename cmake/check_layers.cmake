# The layers, held by a check that CTest runs (cmake -DSOURCE_DIR=... -P check_layers.cmake):
#   the program (app/ midi/ sequencer/ library/ screen/) sees machine/services.h and formats/
#   only, and no host/;
#   machine/ sees nothing of host/ or of the program;
#   formats/ (the file layouts and codecs both edges share) sees nothing of machine/, host/, the
#   program, the host's libraries or the system's own file calls (unistd.h, fcntl.h, sys/...);
#   host/ sees no program header, except host/commands/play_main.cpp, which joins the two;
#   host/'s wings keep to their own: each of the host's libraries is included by its wing only
#   (SDL2 and FreeType by the window, RtMidi, FluidSynth and JACK by the instrument, libsndfile
#   and libpng by capture); the window sees nothing of the instrument or capture, capture nothing
#   of the window; the run and input, which the web edition links, see no other wing; no wing
#   sees the commands, which stand over them all;
#   nothing includes libsmf (or the GLib it logs through): MIDI files are read by formats/;
#   web/ (the page's edge) sees no program header, except web/web_main.cpp, which joins the two,
#   no library of the desktop's and no wing but the run and input; nothing else sees web/.
# Prints every include that breaks a rule and fails when there is one.
if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake needs -DSOURCE_DIR=<the tree to check>")
endif()

set(program_folders app midi sequencer library screen)
set(program_pattern "(^|/)(app|midi|sequencer|library|screen)/[^/]+$")
set(window_libraries "^(SDL|SDL2/|ft2build\\.h|freetype)")
set(instrument_libraries "^(RtMidi|rtmidi/|fluidsynth|jack/)")
set(capture_libraries "^(sndfile|png\\.h)")
set(retired_libraries "^(smf\\.h|glib)")
set(host_library_pattern
    "^(SDL|SDL2/|ft2build\\.h|freetype|RtMidi|rtmidi/|fluidsynth|jack/|sndfile|png\\.h|smf\\.h|glib)")
set(system_file_calls "^(unistd\\.h|fcntl\\.h|sys/|spawn\\.h|dlfcn\\.h|termios\\.h|poll\\.h)")
set(broken "")

# Appends "file: why: X" to broken for each include X of the file that matches pattern.
function(check_file file pattern why)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" included "${line}")
    string(REGEX REPLACE "^(\\.\\./)+" "" included "${included}")
    if(included MATCHES "${pattern}")
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
      set(broken "${broken}${shown}: ${why}: ${included}\n" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# check_files(<list of sources> pattern why [pattern why]...): check_file for each pair.
function(check_files sources)
  foreach(source IN LISTS ${sources})
    set(rest ${ARGN})
    while(rest)
      list(POP_FRONT rest pattern why)
      check_file("${source}" "${pattern}" "${why}")
    endwhile()
  endforeach()
  set(broken "${broken}" PARENT_SCOPE)
endfunction()

macro(sources_of variable folder)
  file(GLOB ${variable} "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
endmacro()

foreach(folder IN LISTS program_folders)
  sources_of(program_sources ${folder})
  check_files(program_sources
    "(^|/)machine/(.*/)?[^/]+$" "the program includes a machine header"
    "(^|/)host/" "the program includes a host header"
    "${host_library_pattern}" "the program includes a host library")
endforeach()
# services.h is the program's one door into the machine: take its lines back out.
string(REGEX REPLACE "[^\n]*: the program includes a machine header: machine/services\\.h\n" ""
       broken "${broken}")

sources_of(machine_sources machine)
check_files(machine_sources
  "(^|/)host/" "machine/ includes a host header"
  "${program_pattern}" "machine/ includes a program header"
  "${host_library_pattern}" "machine/ includes a host library")

sources_of(format_sources formats)
check_files(format_sources
  "(^|/)machine/" "formats/ includes a machine header"
  "(^|/)host/" "formats/ includes a host header"
  "${program_pattern}" "formats/ includes a program header"
  "${host_library_pattern}" "formats/ includes a host library"
  "${system_file_calls}" "formats/ includes the system's file calls")

file(GLOB_RECURSE host_sources "${SOURCE_DIR}/host/*.cpp" "${SOURCE_DIR}/host/*.h")
list(FILTER host_sources EXCLUDE REGEX "/host/commands/play_main\\.cpp$")
check_files(host_sources
  "${program_pattern}" "host/ includes a program header (only commands/play_main.cpp may)"
  "${retired_libraries}" "host/ includes libsmf, which formats/midi_file_reader replaced")

# The wings. A library's headers belong to its wing; what a wing may not see of the others.
set(other_wings_of_window "(^|/)host/(instrument|capture|commands)/")
set(other_wings_of_capture "(^|/)host/(window|commands)/")
set(other_wings_of_instrument "(^|/)host/(window|capture|commands|run|input)/")
set(other_wings_of_run "(^|/)host/(window|instrument|capture|commands|input)/")
set(other_wings_of_input "(^|/)host/(window|instrument|capture|commands|run)/")
foreach(wing window instrument capture run input commands)
  sources_of(wing_sources host/${wing})
  set(rules)
  foreach(owner window instrument capture)
    if(NOT owner STREQUAL wing)
      list(APPEND rules "${${owner}_libraries}" "host/${wing}/ includes a library of host/${owner}/")
    endif()
  endforeach()
  if(DEFINED other_wings_of_${wing})
    list(APPEND rules "${other_wings_of_${wing}}" "host/${wing}/ includes a wing it may not see")
  endif()
  check_files(wing_sources ${rules})
endforeach()

# The page: the wings it links (run, input), formats/ and the machine; web_main.cpp joins the program.
sources_of(web_sources web)
check_files(web_sources
  "${host_library_pattern}" "web/ includes a library of the desktop's"
  "(^|/)host/(window|instrument|capture|commands)/" "web/ includes a wing the page does not link")
list(FILTER web_sources EXCLUDE REGEX "/web/web_main\\.cpp$")
check_files(web_sources "${program_pattern}" "web/ includes a program header (only web_main.cpp may)")
foreach(layer machine_sources format_sources host_sources)
  check_files(${layer} "(^|/)web/" "the desktop's layers include a web/ header")
endforeach()

if(NOT broken STREQUAL "")
  message(FATAL_ERROR "layers broken:\n${broken}")
endif()
message(STATUS "layers hold")
