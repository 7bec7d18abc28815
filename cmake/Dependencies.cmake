# Third-party libraries, all from Debian packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS
  serialization wserialization filesystem thread date_time chrono system regex random)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)

# wxWidgets through wx-config: one interface target for the non-GUI
# libraries (base, net, xml) and one for the GUI libraries.
find_program(WX_CONFIG wx-config REQUIRED)
function(_velbrook_wx target libs gui)
  execute_process(COMMAND ${WX_CONFIG} --cxxflags ${libs}
                  OUTPUT_VARIABLE _cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${WX_CONFIG} --libs ${libs}
                  OUTPUT_VARIABLE _libs OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(_cflags UNIX_COMMAND "${_cflags}")
  separate_arguments(_libs UNIX_COMMAND "${_libs}")
  set(_incs "")
  set(_defs "")
  set(_opts "")
  foreach(f IN LISTS _cflags)
    if(f MATCHES "^-I(.*)")
      list(APPEND _incs "${CMAKE_MATCH_1}")
    elseif(f MATCHES "^-D(.*)")
      if(NOT (gui AND f STREQUAL "-DwxUSE_GUI=0"))
        list(APPEND _defs "${CMAKE_MATCH_1}")
      endif()
    else()
      list(APPEND _opts "${f}")
    endif()
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${_incs})
  target_compile_definitions(${target} INTERFACE ${_defs})
  target_compile_options(${target} INTERFACE ${_opts})
  target_link_libraries(${target} INTERFACE ${_libs})
endfunction()
_velbrook_wx(wx::base "base,net,xml" FALSE)
_velbrook_wx(wx::gui "std,aui,propgrid,xrc,html,adv,core,base,net,xml" TRUE)
