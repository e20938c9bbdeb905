# ryn_add_qml_module(<target> URI <uri> [STATIC] [QML_FILES <files...>] [SOURCES <files...>])
# A QML module whose C++ types live in a shared library, written to the build's qml/ folder where
# the program and Qt Quick Test import it from. QML files are compiled to byte code only: the
# ahead-of-time C++ that qmlcachegen would write does not build warning-free.
# STATIC builds the module into a static library and a static plugin, for a module whose C++ is
# built on the project's static libraries: a shared library would carry a second copy of them (and
# of their process-wide instances) beside the program's own. A program imports it by linking
# <target>plugin.
function(ryn_add_qml_module target)
  cmake_parse_arguments(M "STATIC" "URI" "QML_FILES;SOURCES" ${ARGN})
  string(REPLACE "." "/" module_path "${M_URI}")
  if(M_STATIC)
    qt_add_library(${target} STATIC ${M_SOURCES})
  else()
    qt_add_library(${target} SHARED ${M_SOURCES})
  endif()
  qt_add_qml_module(${target}
    URI ${M_URI}
    VERSION 1.0
    OUTPUT_DIRECTORY ${RYN_QML_DIR}/${module_path}
    QML_FILES ${M_QML_FILES}
  )
  set_target_properties(${target} PROPERTIES QT_QMLCACHEGEN_ARGUMENTS "--only-bytecode")
endfunction()
