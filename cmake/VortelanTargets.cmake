# A warning in our own code fails the build, so that none slips in unseen among hundreds of compile
# lines. Third-party headers come in as system include folders, where gcc does not warn. Building with
# a newer compiler that warns about more, turn it off: -DVORTELAN_WARNINGS_AS_ERRORS=OFF.
option(VORTELAN_WARNINGS_AS_ERRORS "Fail the build on a compiler warning in Vortelan's own code" ON)

# Common settings of every Vortelan target.
function(vortelan_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VORTELAN_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # No absolute path of the checkout goes onto the compile line: ccache could then not share results
  # between two clones. Only the tests, which need to find their fixtures, carry such definitions.
  target_compile_definitions(${target} PRIVATE QT_DEPRECATED_WARNINGS_SINCE=0x050000)
  if(NOT target STREQUAL "vortelan_pch")
    target_precompile_headers(${target} REUSE_FROM vortelan_pch)
  endif()
  vortelan_autogen_on_source_list(${target})
endfunction()

# Fails the configure when a target compiles a precompiled header of its own instead of reusing the
# one of vortelan_pch (whose headers every user inherits): each copy costs as much as a dozen files.
function(vortelan_check_pch_reuse dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT target STREQUAL "vortelan_pch")
      get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
      if(NOT reused STREQUAL "vortelan_pch")
        message(FATAL_ERROR "${target} does not reuse the precompiled header: call vortelan_target_defaults(${target})")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vortelan_check_pch_reuse("${subdir}")
  endforeach()
endfunction()

# Sources of a library folder: every .cpp/.h below it, except folders that build their own target.
function(vortelan_collect_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# With Ninja, a target's moc step only reruns when a header it already knew changes, so a header
# added later (picked up by the glob above) would never get its moc code. When the target's source
# list differs from the last configure, the moc step's time stamp is removed so that it runs again.
function(vortelan_autogen_on_source_list target)
  get_target_property(sources ${target} SOURCES)
  list(SORT sources)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_sources.txt")
  set(old "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" old)
  endif()
  if(NOT old STREQUAL "${sources}")
    file(WRITE "${list_file}" "${sources}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
  endif()
endfunction()

# An executable that loads eye-tracker plug-ins: it exports its symbols and takes the platform layers
# whole, since a plug-in may call a layer the executable's own code never pulls in.
function(vortelan_export_platform target)
  # The library also comes in through the runtime, and CMake refuses one item linked both with the
  # WHOLE_ARCHIVE feature and without, so the whole copy goes ahead of the objects; the plain one that
  # follows then adds nothing.
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON LINK_DEPENDS $<TARGET_FILE:vortelan_platform>)
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:vortelan_platform>"
                      "LINKER:--no-whole-archive")
  target_link_libraries(${target} PRIVATE vortelan_platform)
endfunction()
