# GCC 12's libstdc++ on mingw-w64 has no futex, so its atomic waits (behind
# std::binary_semaphore, std::atomic::wait and the hand-over in
# std::stop_callback's destructor, which every condition_variable_any wait
# with a stop_token uses) fall back on a mutex and condition variable, and
# lose wake-ups: the waiter checks the value before taking the mutex and the
# notifier signals without it. A thread that destroys a stop callback while
# request_stop runs it can then wait for ever (seen under Wine as players and
# listeners that never finish stopping). GCC 13 checks again under the mutex.
#
# This copies the toolchain's own <bits/atomic_wait.h> into the build folder
# with those two lines mended, and puts it ahead of the toolchain's headers.
# It fails the configure when the header no longer holds the text it mends.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  return()
endif()

execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++23 -x c++ -M -
  INPUT_FILE ${CMAKE_CURRENT_LIST_DIR}/atomic_wait_probe.cpp
  OUTPUT_VARIABLE atomic_wait_dependencies
  RESULT_VARIABLE atomic_wait_probe_result)
string(REGEX MATCH "[^ \t\n\\\\]*/bits/atomic_wait\\.h" atomic_wait_header "${atomic_wait_dependencies}")
if(NOT atomic_wait_probe_result EQUAL 0 OR NOT atomic_wait_header)
  message(FATAL_ERROR "cannot find the toolchain's <bits/atomic_wait.h>")
endif()
file(READ ${atomic_wait_header} atomic_wait_text)

# The waiter: check again while holding the mutex the notifier now takes.
set(waiter_before "	    lock_guard<mutex> __l(_M_mtx);\n	    _M_cv.wait(_M_mtx);\n")
set(waiter_after "	    lock_guard<mutex> __l(_M_mtx);\n	    __atomic_load(__addr, &__val, __ATOMIC_SEQ_CST);\n	    if (__val == __old)\n	      _M_cv.wait(_M_mtx);\n")
# The notifier: signal under the mutex, so no waiter is between its check and its wait.
set(notifier_before "#else\n	if (__all)\n	  _M_cv.notify_all();")
set(notifier_after "#else\n	lock_guard<mutex> __l(_M_mtx);\n	if (__all)\n	  _M_cv.notify_all();")
foreach(part waiter notifier)
  string(FIND "${atomic_wait_text}" "${${part}_before}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${atomic_wait_header} no longer holds the ${part} code this build mends; see ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  string(REPLACE "${${part}_before}" "${${part}_after}" atomic_wait_text "${atomic_wait_text}")
endforeach()

# Written only when it changes: every file that includes <atomic> depends on it.
set(SONAVELL_LIBSTDCXX_FIXES ${CMAKE_BINARY_DIR}/libstdc++-fixes)
set(mended_header ${SONAVELL_LIBSTDCXX_FIXES}/bits/atomic_wait.h)
set(written_text "")
if(EXISTS ${mended_header})
  file(READ ${mended_header} written_text)
endif()
if(NOT written_text STREQUAL atomic_wait_text)
  file(WRITE ${mended_header} "${atomic_wait_text}")
endif()
include_directories(BEFORE SYSTEM ${SONAVELL_LIBSTDCXX_FIXES})
