cmake_minimum_required(VERSION 3.25)
# Fails when a source file includes a header of a folder above its own.
# Run as: cmake -DZEMLO_ROOT=<source tree> -P check_layers.cmake
# Each folder lists the folders it may include besides itself; the order is
# the one of cmake/libraries.cmake.
set(allowed_base "")
set(allowed_codec base)
set(allowed_bib base)
set(allowed_text base)
set(allowed_library base codec bib)
set(allowed_pdf base codec bib library text)
set(allowed_app base codec bib library text pdf)
set(allowed_ui base codec bib library text pdf app)
set(folders base codec bib text library pdf app ui)

# The one cycle left: the window run and the screenshot run load the
# screen's fonts (the window's drawing and input are still members of App).
set(exceptions "app/windowrun.cpp:ui/fonts.h" "app/shot.cpp:ui/fonts.h")

if(NOT ZEMLO_ROOT)
  message(FATAL_ERROR "ZEMLO_ROOT is not set")
endif()
set(failures "")
foreach(folder ${folders})
  file(GLOB files ${ZEMLO_ROOT}/${folder}/*.h ${ZEMLO_ROOT}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
    file(RELATIVE_PATH name ${ZEMLO_ROOT} ${file})
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      string(REGEX REPLACE "/.*" "" to "${header}")
      if(to STREQUAL folder OR NOT to IN_LIST folders)
        continue()
      endif()
      if(NOT to IN_LIST allowed_${folder} AND NOT "${name}:${header}" IN_LIST exceptions)
        list(APPEND failures "${name} includes ${header}: ${to}/ is not below ${folder}/")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "upward includes:\n${text}")
endif()
