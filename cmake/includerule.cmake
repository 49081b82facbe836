# The include rule, checked by every build (cmake -P, run by the target
# "includerule" that every library and program of the tree depends on):
#  - no include climbs out of its folder: a name with a ".." part is refused
#    in every source of ours (a folder reaches those below it by their include
#    roots, "core/log.h", never by the way up);
#  - the program's code above platform/ (core, report, engine, ui, app, their
#    tests aside) includes headers of ours ("folder/name.h", a file of the
#    tree or one the build makes from "name.h.in") and of the C++ standard
#    library, from the list below, and nothing else: no Qt, no POSIX, no
#    other system header. The system is reached only through platform/pm.h.
# Called with -DSOURCE_DIR=... (the tree), -DSOURCE_FOLDERS=... and
# -DPROGRAM_FOLDERS=... (the folders, with commas between) and -DSTAMP=...
# (written when the tree keeps the rule); any breach is listed with its file
# and line, and the build stops.

cmake_minimum_required(VERSION 3.22)

# The headers of the C++ standard library (C++20), the C library's among them
# in their <cname> form. This is the one list of system headers the program's
# code above platform/ may include.
set(STANDARD_HEADERS
  algorithm any array atomic barrier bit bitset charconv chrono codecvt compare
  complex concepts condition_variable coroutine deque exception execution
  filesystem format forward_list fstream functional future initializer_list
  iomanip ios iosfwd iostream istream iterator latch limits list locale map
  memory memory_resource mutex new numbers numeric optional ostream queue
  random ranges ratio regex scoped_allocator semaphore set shared_mutex
  source_location span sstream stack stdexcept stop_token streambuf string
  string_view syncstream system_error thread tuple type_traits typeindex
  typeinfo unordered_map unordered_set utility valarray variant vector version
  cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp
  csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
  cwctype)

# The folders come as lists with commas: those of the program above
# platform/, whose code the second rule binds, and every folder of sources.
string(REPLACE "," ";" PROGRAM_FOLDERS "${PROGRAM_FOLDERS}")
string(REPLACE "," ";" SOURCE_FOLDERS "${SOURCE_FOLDERS}")

set(breaches "")
foreach(folder ${SOURCE_FOLDERS})
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.h)
  foreach(source ${sources})
    set(program_code FALSE)
    if(folder IN_LIST PROGRAM_FOLDERS AND NOT source MATCHES "_test\\.cc$")
      set(program_code TRUE)
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include")
    file(READ ${SOURCE_DIR}/${source} text)
    foreach(line ${lines})
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
        continue()
      endif()
      set(quote ${CMAKE_MATCH_1})
      set(name ${CMAKE_MATCH_2})
      string(FIND "${text}" "${line}" at)
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX MATCHALL "\n" newlines "${before}")
      list(LENGTH newlines number)
      math(EXPR number "${number} + 1")
      set(close ">")
      if(quote STREQUAL "\"")
        set(close "\"")
      endif()
      set(where "${source}:${number}: #include ${quote}${name}${close}")
      if(name MATCHES "(^|/)\\.\\.(/|$)")
        list(APPEND breaches "${where}: climbs out of its folder (include it by its root: \"core/log.h\")")
      elseif(program_code)
        if(quote STREQUAL "<")
          if(NOT name IN_LIST STANDARD_HEADERS)
            list(APPEND breaches "${where}: not a header of the C++ standard library (the system is reached through platform/pm.h)")
          endif()
        elseif(NOT name MATCHES "^[a-z]+/" OR
               NOT (EXISTS ${SOURCE_DIR}/${name} OR EXISTS ${SOURCE_DIR}/${name}.in))
          list(APPEND breaches "${where}: not a header of this tree by its root (\"folder/name.h\")")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaches)
  foreach(breach ${breaches})
    message("${breach}")
  endforeach()
  message(FATAL_ERROR "The include rule is broken (cmake/includerule.cmake)")
endif()
file(TOUCH ${STAMP})
