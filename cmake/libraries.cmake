# One static library per source folder, each linking only the folders below
# it, PRIVATE:
#
#   base     file I/O, Color, trim, percent-encoding, SHA-256
#   codec    zip, inflate, PNG                      (base)
#   bib      the BibTeX record and its formats      (base)
#   text     shaping and the screen's text engine   (base)
#   library  the shelf, keys, search, storage       (base codec bib)
#   pdf      the PDF reader and the printer         (base codec bib library text)
#   fulltext the papers' text: extractor and index  (base codec bib library)
#   app      jobs, settings, state and actions      (everything above)
#   ui       drawing, input and the window run      (app and below)
#
# Two folders give two libraries: text/ (fontmatch, runs: what the printer
# shares with the screen, without SDL, as zemlo_textcore) and pdf/ (the
# reader as zemlo_pdfmeta, so the command-line jobs need no fonts). The
# includes follow the same order; cmake/check_layers.cmake fails the build
# on one that points up. ZEMLO_ROOT is the source tree; with
# ZEMLO_READERS_ONLY only the readers of outside data are defined (the fuzz
# build).

# All the folder's sources except `main.cpp` and those given after the folder.
function(zemlo_folder_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${ZEMLO_ROOT}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  list(REMOVE_ITEM sources ${ARGN})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${ZEMLO_ROOT})
endfunction()

function(zemlo_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${ZEMLO_ROOT})
endfunction()

find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

set(pdfmeta_sources ${ZEMLO_ROOT}/pdf/pdfmeta.cpp ${ZEMLO_ROOT}/pdf/pdfobjects.cpp ${ZEMLO_ROOT}/pdf/pdfsift.cpp
  ${ZEMLO_ROOT}/pdf/pdfstrings.cpp ${ZEMLO_ROOT}/pdf/pdfxref.cpp)

zemlo_folder_library(zemlo_base base)
target_link_libraries(zemlo_base PRIVATE OpenSSL::Crypto)
zemlo_folder_library(zemlo_codec codec)
target_link_libraries(zemlo_codec PRIVATE zemlo_base)
zemlo_folder_library(zemlo_bib bib)
target_link_libraries(zemlo_bib PRIVATE zemlo_base nlohmann_json::nlohmann_json)
zemlo_folder_library(zemlo_library library)
target_link_libraries(zemlo_library PRIVATE zemlo_base zemlo_codec zemlo_bib)
zemlo_library(zemlo_pdfmeta ${pdfmeta_sources})
target_link_libraries(zemlo_pdfmeta PRIVATE zemlo_base zemlo_codec)
# The index of the papers' text (SQLite FTS5) and the reading of what is
# typed into a search of it.
find_package(SQLite3 REQUIRED)
zemlo_library(zemlo_ftsindex ${ZEMLO_ROOT}/fulltext/ftsquery.cpp ${ZEMLO_ROOT}/fulltext/index.cpp
  ${ZEMLO_ROOT}/fulltext/ranking.cpp)
target_link_libraries(zemlo_ftsindex PUBLIC SQLite::SQLite3)

if(ZEMLO_READERS_ONLY)
  return()
endif()

pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(HBSUBSET REQUIRED IMPORTED_TARGET harfbuzz-subset)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
find_package(ZLIB REQUIRED)

set(textcore_sources ${ZEMLO_ROOT}/text/fontmatch.cpp ${ZEMLO_ROOT}/text/runs.cpp)
zemlo_library(zemlo_textcore ${textcore_sources})
target_link_libraries(zemlo_textcore PUBLIC PkgConfig::FREETYPE PkgConfig::HARFBUZZ
  PRIVATE PkgConfig::FONTCONFIG PkgConfig::FRIBIDI)
zemlo_folder_library(zemlo_text text ${textcore_sources})
target_link_libraries(zemlo_text PUBLIC PkgConfig::SDL2 PkgConfig::FREETYPE PkgConfig::HARFBUZZ
  PRIVATE zemlo_base zemlo_textcore)

zemlo_folder_library(zemlo_pdf pdf ${pdfmeta_sources})
target_link_libraries(zemlo_pdf PUBLIC PkgConfig::FREETYPE PkgConfig::HARFBUZZ
  PRIVATE zemlo_base zemlo_codec zemlo_bib zemlo_library zemlo_textcore zemlo_pdfmeta PkgConfig::HBSUBSET ZLIB::ZLIB)

# The rest of fulltext/: the extractor process's parent side and the search
# of a shelf's papers, which the window uses; poppler only in the text
# module, which runs --text (the extractor process itself) and --grep.
find_package(Threads REQUIRED)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
zemlo_library(zemlo_fulltext ${ZEMLO_ROOT}/fulltext/extractor.cpp ${ZEMLO_ROOT}/fulltext/hash.cpp
  ${ZEMLO_ROOT}/fulltext/shelftext.cpp)
target_link_libraries(zemlo_fulltext PUBLIC zemlo_ftsindex Threads::Threads
  PRIVATE zemlo_base zemlo_codec zemlo_bib zemlo_library)
zemlo_library(zemlo_pdftext ${ZEMLO_ROOT}/fulltext/pdftext.cpp ${ZEMLO_ROOT}/fulltext/textjobs.cpp)
target_link_libraries(zemlo_pdftext PRIVATE zemlo_fulltext zemlo_base zemlo_codec zemlo_bib zemlo_library
  PkgConfig::POPPLER_CPP)

# The folders without a window, for the tests of those folders.
add_library(zemlo_core INTERFACE)
target_link_libraries(zemlo_core INTERFACE zemlo_base zemlo_codec zemlo_bib zemlo_library zemlo_pdfmeta zemlo_pdf)

# The command line: the first scan of the arguments and the jobs that need
# no window and no fonts. The window and --pdf are loaded from the module.
set(jobs_sources ${ZEMLO_ROOT}/app/app_main.cpp ${ZEMLO_ROOT}/app/jobargs.cpp ${ZEMLO_ROOT}/app/jobs.cpp
  ${ZEMLO_ROOT}/app/paperentry.cpp ${ZEMLO_ROOT}/app/windowmodule.cpp ${ZEMLO_ROOT}/app/actions.cpp
  ${ZEMLO_ROOT}/app/syncjobs.cpp)
zemlo_library(zemlo_jobs ${jobs_sources})
target_link_libraries(zemlo_jobs PRIVATE zemlo_base zemlo_codec zemlo_bib zemlo_library zemlo_pdfmeta
  ${CMAKE_DL_LIBS})

# The rest of app/: the state of the window and its actions.
file(GLOB app_sources CONFIGURE_DEPENDS ${ZEMLO_ROOT}/app/*.cpp)
list(FILTER app_sources EXCLUDE REGEX ".*/app/main\\.cpp$")
list(REMOVE_ITEM app_sources ${jobs_sources})
zemlo_library(zemlo_app ${app_sources})
target_link_libraries(zemlo_app PUBLIC PkgConfig::SDL2 PkgConfig::FREETYPE PkgConfig::HARFBUZZ
  PRIVATE zemlo_jobs zemlo_core zemlo_fulltext zemlo_text zemlo_textcore)

# ui/: the window's drawing and input, functions of the App, and the window
# run with its screenshot branch. The module entry (module.cpp) is built
# into the window module itself.
zemlo_folder_library(zemlo_ui ui ${ZEMLO_ROOT}/ui/module.cpp)
target_link_libraries(zemlo_ui PUBLIC PkgConfig::SDL2 PkgConfig::FREETYPE PkgConfig::HARFBUZZ
  PRIVATE zemlo_app zemlo_jobs zemlo_core zemlo_fulltext zemlo_text zemlo_textcore)
