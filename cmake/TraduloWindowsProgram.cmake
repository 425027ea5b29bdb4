# What a Windows program of the project carries: the manifest (common controls 6, per-monitor
# DPI awareness, long paths, run as the user who starts it) and, for the programs handed to
# users, the version information Explorer shows. Elsewhere nothing is added.
#
#   tradulo_windows_program(<target> [DESCRIPTION <text of the version information>])
function(tradulo_windows_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
  if(NOT WIN32)
    return()
  endif()
  set(windows ${PROJECT_SOURCE_DIR}/packaging/windows)
  target_sources(${target} PRIVATE ${windows}/UManifest.rc)
  set_source_files_properties(${windows}/UManifest.rc PROPERTIES
                              OBJECT_DEPENDS ${windows}/UManifest.manifest)
  if(arg_DESCRIPTION)
    set(TRADULO_PROGRAM ${target})
    set(TRADULO_DESCRIPTION "${arg_DESCRIPTION}")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
    configure_file(${windows}/UVersionInfo.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
  endif()
endfunction()
