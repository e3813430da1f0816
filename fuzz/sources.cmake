# jvop_sources_of(<out> <target>...) collects the source files of library
# targets as absolute paths, so a fuzz target or a test can compile the same
# code with its own flags (coverage and sanitizers, or test-only hooks) and
# follows every change of those targets' file lists.
if(NOT COMMAND jvop_sources_of)
  function(jvop_sources_of out)
    set(all)
    foreach(t IN LISTS ARGN)
      get_target_property(srcs ${t} SOURCES)
      get_target_property(dir ${t} SOURCE_DIR)
      foreach(s IN LISTS srcs)
        if(NOT IS_ABSOLUTE ${s})
          set(s ${dir}/${s})
        endif()
        list(APPEND all ${s})
      endforeach()
    endforeach()
    set(${out} ${all} PARENT_SCOPE)
  endfunction()
endif()
