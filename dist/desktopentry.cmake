# Writes the menu entry at install time: its Exec line is the launcher's
# absolute path under the prefix installed to. Run by cmake --install and
# cpack with QM_DESKTOP_IN, QM_DESKTOP_WORK, QM_LAUNCHER, QM_APPLICATIONS set.
if(IS_ABSOLUTE "${QM_LAUNCHER}")
  set(launcher "${QM_LAUNCHER}")
else()
  set(launcher "${CMAKE_INSTALL_PREFIX}/${QM_LAUNCHER}")
endif()

string(REGEX MATCH "[\n\r]" newline "${launcher}")
if(newline)
  message(FATAL_ERROR "The install prefix holds a line break: ${CMAKE_INSTALL_PREFIX}")
endif()

# A path of plain characters stands as it is. Any other is quoted as the
# entry's Exec rules ask (", `, $ and \ escaped inside double quotes); then
# every \ is doubled for the file's string escapes, and % for field codes.
set(exec "${launcher}")
if(NOT exec MATCHES "^[A-Za-z0-9/._+-]+$")
  foreach(ch "\\" "\"" "`" "$")
    string(REPLACE "${ch}" "\\${ch}" exec "${exec}")
  endforeach()
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")

file(READ "${QM_DESKTOP_IN}" text)
string(REPLACE "@EXEC@" "${exec}" text "${text}")
# A name of its own, so that installs that run at once do not share the file.
string(RANDOM LENGTH 12 tag)
set(work "${QM_DESKTOP_WORK}/quillmark.desktop.${tag}")
file(WRITE "${work}" "${text}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${QM_APPLICATIONS}" TYPE FILE
     RENAME quillmark.desktop FILES "${work}")
file(REMOVE "${work}")
