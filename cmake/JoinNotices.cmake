# cmake -DOUT=<file> -DSOURCES="<title>=<file>|..." -P JoinNotices.cmake
# One text of the copyright files named, each under its title, with Windows
# line ends so that Notepad shows it as it is.
set(text "")
string(REPLACE "|" ";" sources "${SOURCES}")
foreach(source ${sources})
  string(REGEX MATCH "^[^=]*" title "${source}")
  string(REGEX REPLACE "^[^=]*=" "" file "${source}")
  file(READ ${file} body)
  string(LENGTH "${title}" width)
  string(REPEAT "=" ${width} rule)
  string(APPEND text "${title}\n${rule}\n\n${body}\n\n")
endforeach()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
