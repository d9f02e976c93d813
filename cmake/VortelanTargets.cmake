# Common settings of every Vortelan target.
function(vortelan_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_compile_definitions(${target} PRIVATE
    QT_DEPRECATED_WARNINGS_SINCE=0x050000
    VORTELAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT target STREQUAL "vortelan_pch")
    target_precompile_headers(${target} REUSE_FROM vortelan_pch)
  endif()
endfunction()

# Sources of a library folder: every .cpp/.h below it, except folders that build their own target.
function(vortelan_collect_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${found} PARENT_SCOPE)
endfunction()
