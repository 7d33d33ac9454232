# sonavell_add_module_dirs(<dir>...): add_subdirectory for each folder that has
# a CMakeLists.txt. With -DSONAVELL_INCLUDE=<regex>, only folders whose path
# relative to the source root matches are added (a quick way to build a few
# modules while others are mid-edit).
#
# The Windows build skips the folders cmake/linux-only.txt names (and, see
# sonavell_leave_out_linux_only_files, its files).
set(SONAVELL_LINUX_ONLY_FOLDERS)
set(SONAVELL_LINUX_ONLY_FILES)
if(WIN32)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/linux-only.txt)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/linux-only.txt linux_only_lines REGEX "^(folder|file)[ \t]")
  foreach(line IN LISTS linux_only_lines)
    string(REGEX REPLACE "^(folder|file)[ \t]+([^ \t]+).*" "\\1;\\2" entry "${line}")
    list(GET entry 0 kind)
    list(GET entry 1 path)
    if(kind STREQUAL "folder")
      list(APPEND SONAVELL_LINUX_ONLY_FOLDERS ${path})
    else()
      list(APPEND SONAVELL_LINUX_ONLY_FILES ${path})
    endif()
  endforeach()
endif()

# sonavell_leave_out_linux_only_files(): after every module is added, the
# source files cmake/linux-only.txt names are left out of the targets that
# list them (fork or POSIX signals in a test file of an otherwise portable
# test program).
function(sonavell_leave_out_linux_only_files)
  foreach(path IN LISTS SONAVELL_LINUX_ONLY_FILES)
    get_filename_component(dir ${PROJECT_SOURCE_DIR}/${path} DIRECTORY)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      message(FATAL_ERROR "cmake/linux-only.txt names ${path}, which does not exist")
    endif()
    get_property(added GLOBAL PROPERTY SONAVELL_ADDED_DIRS)
    if(dir IN_LIST added)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${path} DIRECTORY ${dir}
        PROPERTIES HEADER_FILE_ONLY ON)
    endif()
  endforeach()
endfunction()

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
      set_property(GLOBAL APPEND PROPERTY SONAVELL_ADDED_DIRS ${dir})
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
