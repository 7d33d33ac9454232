# sonavell_add_module_dirs(<dir>...): add_subdirectory for each folder that has
# a CMakeLists.txt. With -DSONAVELL_INCLUDE=<regex>, only folders whose path
# relative to the source root matches are added (a quick way to build a few
# modules while others are mid-edit).
#
# The Windows build skips the folders cmake/linux-only.txt names.
if(WIN32)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/linux-only.txt linux_only_lines REGEX "^folder[ \t]")
  set(SONAVELL_LINUX_ONLY_FOLDERS)
  foreach(line IN LISTS linux_only_lines)
    string(REGEX REPLACE "^folder[ \t]+([^ \t]+).*" "\\1" folder "${line}")
    list(APPEND SONAVELL_LINUX_ONLY_FOLDERS ${folder})
  endforeach()
endif()

function(sonavell_add_module_dirs)
  foreach(dir IN LISTS ARGN)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${dir})
    if(relative IN_LIST SONAVELL_LINUX_ONLY_FOLDERS)
      continue()
    endif()
    if(SONAVELL_INCLUDE AND NOT relative MATCHES "${SONAVELL_INCLUDE}" AND NOT relative MATCHES "^(src/common|tests/support)$")
      continue()
    endif()
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Every subfolder of the current folder that has a CMakeLists.txt.
function(sonavell_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(dirs)
  foreach(child IN LISTS children)
    get_filename_component(name ${child} NAME)
    if(IS_DIRECTORY ${child} AND NOT name IN_LIST ARGN)
      list(APPEND dirs ${child})
    endif()
  endforeach()
  sonavell_add_module_dirs(${dirs})
endfunction()
