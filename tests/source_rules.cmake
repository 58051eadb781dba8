# Fails when a toolkit or system-service header is included outside the folders that own it:
# the window toolkit and the web view belong to src/shell, the system services (GLib and GIO,
# curl, inotify) to src/platform (the shell runs on GLib too). Run: cmake -DSRC=<src> -P this.
set(rules
  "gtk/|gdk/|webkit2/|JavaScriptCore/|jsc/|libsoup/=shell"
  "gio/|glib\\.h|glib/|curl/|sys/inotify\\.h=platform|shell")
file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.cpp ${SRC}/*.hpp ${SRC}/*.h)
set(broken "")
foreach(source ${sources})
  file(STRINGS ${SRC}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  string(REGEX MATCH "^[^/]+" folder ${source})
  foreach(line ${includes})
    foreach(rule ${rules})
      string(REGEX MATCH "^(.*)=(.*)$" _ ${rule})
      set(headers ${CMAKE_MATCH_1})
      set(owners ${CMAKE_MATCH_2})
      if(line MATCHES "<(${headers})" AND NOT folder MATCHES "^(${owners})$")
        string(REPLACE "|" " or src/" where "src/${owners}")
        string(APPEND broken "\n  src/${source}: ${line} (belongs in ${where})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "toolkit or system headers outside their folders:${broken}")
endif()
