# One call per subsystem folder names all its files once:
#
#   ndf_subsystem(NAME <name>
#     SOURCES ...      the logic, on Qt Core alone: the library <name>
#     PORTABLE ...     logic in plain C++ (no Qt) that the Windows layer uses too
#     LINKS ...        what <name> links and passes on (PUBLIC)
#     PRIVATE ...      what <name> links for itself
#     UNIX ...         the Unix layer, with UNIX_LIBS
#     WIN ...          the Windows layer, with WIN_LIBS: plain C++ and Win32, so the same list
#                      is built, with PORTABLE, into the Wine-layer suite (tests/windows) as
#                      win_<name>, which links the win_ libraries of its LINKS
#     WIN_PROGRAM ...  Windows files that need the program's own libraries (Qt, curl): built
#                      into the program only
#     UI ...           the pages, on Qt Widgets: the library <name>_ui, linking <name> and ui
#     UI_LINKS ...)    what <name>_ui links besides
#
# With NDF_WINE_LAYER set (the Wine-layer suite) only win_<name> is made.
function(ndf_subsystem)
  cmake_parse_arguments(S "" "NAME"
    "SOURCES;PORTABLE;LINKS;PRIVATE;UNIX;UNIX_LIBS;WIN;WIN_LIBS;WIN_PROGRAM;UI;UI_LINKS" ${ARGN})
  if(NOT S_NAME OR S_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ndf_subsystem: NAME missing or unknown words: ${S_UNPARSED_ARGUMENTS}")
  endif()

  if(NDF_WINE_LAYER)
    if(S_WIN OR S_PORTABLE)
      add_library(win_${S_NAME} STATIC ${S_PORTABLE} ${S_WIN})
      target_include_directories(win_${S_NAME} PUBLIC ${NDF_SRC})
      target_link_libraries(win_${S_NAME} PUBLIC ${S_WIN_LIBS})
      foreach(link IN LISTS S_LINKS)
        target_link_libraries(win_${S_NAME} PUBLIC $<TARGET_NAME_IF_EXISTS:win_${link}>)
      endforeach()
    endif()
    return()
  endif()

  add_library(${S_NAME} STATIC ${S_SOURCES} ${S_PORTABLE})
  target_include_directories(${S_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${S_NAME} PUBLIC ${S_LINKS} PRIVATE ${S_PRIVATE})
  if(WIN32)
    target_sources(${S_NAME} PRIVATE ${S_WIN} ${S_WIN_PROGRAM})
    target_link_libraries(${S_NAME} PRIVATE ${S_WIN_LIBS})
  else()
    target_sources(${S_NAME} PRIVATE ${S_UNIX})
    target_link_libraries(${S_NAME} PRIVATE ${S_UNIX_LIBS})
  endif()

  if(S_UI)
    add_library(${S_NAME}_ui STATIC ${S_UI})
    target_link_libraries(${S_NAME}_ui PUBLIC ${S_NAME} ui Qt6::Widgets ${S_UI_LINKS})
  endif()
endfunction()
