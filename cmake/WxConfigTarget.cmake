# Turns the flags of a cross-built wxWidgets' wx-config into an imported CMake target.
#
#   include(WxConfigTarget)
#   vemba_wx_config_target(wx::msw WX_CONFIG <prefix>/bin/wx-config LIBS core base adv net)
#   target_link_libraries(app PRIVATE wx::msw)
#
# wx-config is a host script, so it is run here rather than found by find_package. Its
# include folders and macros reach C++ and resource (windres) sources alike, so a .rc file
# can include "wx/msw/wx.rc"; --rescomp's own macros are for windres only.
# wx-config --libs also names -mwindows and the GUI subsystem; those are dropped, so a
# console program or test can link wxWidgets too: give the GUI program WIN32 instead.
function(vemba_wx_config_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WX_CONFIG" "LIBS")
  if(NOT arg_WX_CONFIG OR NOT EXISTS "${arg_WX_CONFIG}")
    message(FATAL_ERROR "vemba_wx_config_target: no wx-config at '${arg_WX_CONFIG}'")
  endif()
  list(JOIN arg_LIBS "," libs)
  foreach(what cxxflags libs rescomp)
    set(args --${what})
    if(what STREQUAL "libs")
      set(args --libs ${libs})
    endif()
    execute_process(COMMAND "${arg_WX_CONFIG}" ${args} OUTPUT_VARIABLE out
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(wx_${what} UNIX_COMMAND "${out}")
  endforeach()

  if(NOT "-D__WXMSW__" IN_LIST wx_cxxflags)
    message(FATAL_ERROR "vemba_wx_config_target: ${arg_WX_CONFIG} is not a wxMSW build (the host's wx-config?)")
  endif()

  set(includes "")
  set(defines "")
  set(cxx_options "")
  foreach(arg IN LISTS wx_cxxflags)
    if(arg MATCHES "^-I(.+)")
      list(APPEND includes "${CMAKE_MATCH_1}")
    elseif(arg MATCHES "^-D(.+)")
      list(APPEND defines "${CMAKE_MATCH_1}")
    else()
      list(APPEND cxx_options "${arg}")
    endif()
  endforeach()

  # --rescomp: the windres program, then --include-dir DIR and --define NAME pairs.
  set(rc_defines "")
  set(next "")
  foreach(arg IN LISTS wx_rescomp)
    if(next STREQUAL "include")
      list(APPEND includes "${arg}")
    elseif(next STREQUAL "define" AND NOT arg MATCHES "^WX_CPU_")
      # The CPU macro also comes from the build's wx/msw/rcdefs.h, which wx.rc includes.
      list(APPEND rc_defines "${arg}")
    endif()
    set(next "")
    if(arg STREQUAL "--include-dir")
      set(next "include")
    elseif(arg STREQUAL "--define")
      set(next "define")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES includes)

  set(link "")
  foreach(arg IN LISTS wx_libs)
    if(NOT arg MATCHES "^(-mwindows|-Wl,--subsystem,windows)$")
      list(APPEND link "${arg}")
    endif()
  endforeach()

  add_library(${name} INTERFACE IMPORTED)
  target_include_directories(${name} INTERFACE ${includes})
  target_compile_definitions(${name} INTERFACE ${defines} $<$<COMPILE_LANGUAGE:RC>:${rc_defines}>)
  target_compile_options(${name} INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${cxx_options}>)
  target_link_libraries(${name} INTERFACE ${link})
endfunction()
