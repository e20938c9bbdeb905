# AddressSanitizer's options where the leak check runs. GCC 12's runtime takes a block of a
# thread's dynamic TLS (that of a library loaded at run time: Qt's, GStreamer's and PulseAudio's
# plugins) that happens to begin 16 bytes into a page for one that carries glibc 2.19's header,
# and takes the two words before it for the range to scan: now and then the leak check's tracer
# then faults at exit ("Tracer caught signal 11") after every test function passed. Glibc since
# 2.25 allocates those blocks on the heap, where the leak check reaches them without the
# interception.
set(RYN_LEAK_CHECK_OPTIONS "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0")

# ryn_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <seconds>]
#              [PROCESSORS <cores>] [ENVIRONMENT <variables...>] [PER_LANGUAGE])
# One Qt Test executable per test file, registered with CTest under its own name. A screenshot
# test with PER_LANGUAGE is registered once per language (<name>_vi, <name>_en), which run side by side.
# PROCESSORS is what the test keeps busy (programs it runs beside itself under the sanitizers: X
# servers, hosts, viewers), so that CTest runs no more of them side by side than the machine holds;
# started all at once they starve each other's waits, the more so on a machine busy with other work.
function(ryn_add_test name)
  cmake_parse_arguments(T "PER_LANGUAGE" "TIMEOUT;PROCESSORS" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  set(registered ${name})
  if(NOT T_PER_LANGUAGE)
    ryn_register_test(${name} "${T_TIMEOUT}" "${T_LABELS}" "${T_ENVIRONMENT}")
  else()
    set(registered ${name}_vi ${name}_en)
    foreach(language vi en)
      ryn_register_test(${name}_${language} "${T_TIMEOUT}" "${T_LABELS}"
                        "${T_ENVIRONMENT};RYN_SCREENSHOT_LANGUAGE=${language}" ${name})
    endforeach()
  endif()
  if(T_PROCESSORS)
    set_tests_properties(${registered} PROPERTIES PROCESSORS ${T_PROCESSORS})
  endif()
endfunction()

# ryn_add_test_command(<name> <program> [arguments...])
# A CTest test whose program runs in a home of its own below the build folder (cmake/own_home.sh).
function(ryn_add_test_command name)
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/cmake/own_home.sh ${CMAKE_BINARY_DIR}/test-homes/${name} ${ARGN})
endfunction()

# Registers a test program with CTest: a home of its own, offscreen Qt, the sanitizers' options, a
# time limit (120 s unless given) with Qt Test's watchdog inside it, labels and extra environment.
# A longer time limit marks a long test: CTest starts those first while it has no times of its own
# (a clean checkout), so that the suite does not end waiting on one that started last. Further arguments are the command
# to run (a program of another name, with its arguments); without them, the program `name`.
function(ryn_register_test name timeout labels environment)
  set(command ${ARGN})
  if(NOT command)
    set(command ${name})
  endif()
  list(POP_FRONT command program)
  ryn_add_test_command(${name} $<TARGET_FILE:${program}> ${command})
  if(NOT timeout)
    set(timeout 120)
  endif()
  # Qt Test's watchdog aborts a test function that outlasts it, all its rows together (300 s unless
  # set), naming the function; it is set to go off before CTest's limit, whose kill names nothing.
  math(EXPR watchdog "(${timeout} - 15) * 1000")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${timeout}
    COST ${timeout}
    LABELS "${labels}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${watchdog};ASAN_OPTIONS=${RYN_LEAK_CHECK_OPTIONS};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${environment}")
endfunction()

# The extra environment of test programs that draw Qt Quick windows with OpenGL on a private X
# server. Mesa's driver, which Qt loads for them and unloads at exit, leaves blocks whose frames
# point into the unloaded module, so the leak check can neither name nor suppress them: these
# programs run without it (the offscreen tests, which draw in software, keep it).
set(RYN_GL_TEST_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")

# The extra environment of test programs that run WebRTC sessions. OpenSSL keeps state for each
# thread that used it (its error queue, its random generators) and frees it as the thread ends;
# the threads of GStreamer's DTLS plugin may end after the process has begun its exit and leave
# theirs (cmake/lsan.supp). Such a block's stack names the plugin only when unwound in full:
# OpenSSL is built without frame pointers, which the quick unwinding follows.
set(RYN_RTC_TEST_ENVIRONMENT "ASAN_OPTIONS=${RYN_LEAK_CHECK_OPTIONS}:fast_unwind_on_malloc=0")

# ryn_add_qml_test(<name> DIR <folder of tst_*.qml> [DEPENDS <QML module targets...>]
#                  [LIBS <static QML plugins...>])
# One Qt Quick Test program running every tst_*.qml of the folder, with the build's QML modules
# on its import path; a QML warning fails it. Static QML modules come in through LIBS.
function(ryn_add_qml_test name)
  cmake_parse_arguments(T "" "DIR;TIMEOUT" "DEPENDS;LIBS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/resources/ui/testing/qml_test_main.cpp)
  target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${T_DIR}"
                                             RYN_QML_IMPORT_PATH="${RYN_QML_DIR}")
  target_link_libraries(${name} PRIVATE Qt6::QuickTest Qt6::Qml Qt6::Quick ${T_LIBS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  ryn_register_test(${name} "${T_TIMEOUT}" "" "")
endfunction()
