# The layers, held by a check that CTest runs (cmake -DSOURCE_DIR=... -P check_layers.cmake):
#   the program (app/ midi/ sequencer/ library/ screen/) sees machine/services.h only, and no host/;
#   machine/ sees nothing of host/ or of the program;
#   host/ sees no program header, except host/commands/main.cpp, which joins the two;
#   only host/ includes the host's libraries (SDL2, RtMidi, FluidSynth, JACK, libpng, FreeType);
#   formats/ (the file layouts, constants only) is seen by the program and host/ alike, and sees
#   nothing of machine/, host/, the program or the host's libraries.
# Prints every include that breaks a rule and fails when there is one.
if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake needs -DSOURCE_DIR=<the tree to check>")
endif()

set(program_folders app midi sequencer library screen)
set(program_pattern "(^|/)(app|midi|sequencer|library|screen)/[^/]+$")
set(host_library_pattern "^(SDL|SDL2/|RtMidi|rtmidi/|fluidsynth|jack/|png\\.h|ft2build\\.h|sndfile|smf\\.h)")
set(broken "")

# Appends "file: #include X" to broken when X matches pattern.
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

foreach(folder IN LISTS program_folders)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    check_file("${source}" "(^|/)machine/(.*/)?[^/]+$" "the program includes a machine header")
    check_file("${source}" "(^|/)host/" "the program includes a host header")
    check_file("${source}" "${host_library_pattern}" "the program includes a host library")
  endforeach()
endforeach()
# services.h is the program's one door into the machine: take its lines back out.
string(REGEX REPLACE "[^\n]*: the program includes a machine header: machine/services\\.h\n" ""
       broken "${broken}")

file(GLOB machine_sources "${SOURCE_DIR}/machine/*.cpp" "${SOURCE_DIR}/machine/*.h")
foreach(source IN LISTS machine_sources)
  check_file("${source}" "(^|/)host/" "machine/ includes a host header")
  check_file("${source}" "${program_pattern}" "machine/ includes a program header")
  check_file("${source}" "${host_library_pattern}" "machine/ includes a host library")
endforeach()

file(GLOB_RECURSE host_sources "${SOURCE_DIR}/host/*.cpp" "${SOURCE_DIR}/host/*.h")
list(FILTER host_sources EXCLUDE REGEX "/host/commands/main\\.cpp$")
foreach(source IN LISTS host_sources)
  check_file("${source}" "${program_pattern}" "host/ includes a program header (only main.cpp may)")
endforeach()

file(GLOB format_sources "${SOURCE_DIR}/formats/*.cpp" "${SOURCE_DIR}/formats/*.h")
foreach(source IN LISTS format_sources)
  check_file("${source}" "(^|/)machine/" "formats/ includes a machine header")
  check_file("${source}" "(^|/)host/" "formats/ includes a host header")
  check_file("${source}" "${program_pattern}" "formats/ includes a program header")
  check_file("${source}" "${host_library_pattern}" "formats/ includes a host library")
endforeach()

if(NOT broken STREQUAL "")
  message(FATAL_ERROR "layers broken:\n${broken}")
endif()
message(STATUS "layers hold")
