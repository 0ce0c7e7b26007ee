# The third-party code of the Windows build, made by scripts/windows-deps
# with mingw-w64 under <build>/deps on the first configure, as the imported
# targets the Linux build gets from its find_package calls.
set(ALERTMOD_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-deps --programs ${ALERTMOD_WINDOWS_DEPS}
                RESULT_VARIABLE deps_result)
if(NOT deps_result EQUAL 0)
  message(FATAL_ERROR "scripts/windows-deps failed")
endif()
set(deps_include ${ALERTMOD_WINDOWS_DEPS}/include)
set(deps_lib ${ALERTMOD_WINDOWS_DEPS}/lib)

# The module loads FFmpeg by file name at run time; only its headers are used.
set(FFMPEG_HEADERS_INCLUDE_DIRS ${deps_include})

add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${deps_include}
  INTERFACE_COMPILE_DEFINITIONS "_WIN32_WINNT=0x0601"
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")

add_library(tinyxml::tinyxml STATIC IMPORTED)
set_target_properties(tinyxml::tinyxml PROPERTIES
  IMPORTED_LOCATION ${deps_lib}/libtinyxml.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps_include}
  INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)

foreach(lib gtest gmock gtest_main)
  add_library(GTest::${lib} STATIC IMPORTED)
  set_target_properties(GTest::${lib} PROPERTIES
    IMPORTED_LOCATION ${deps_lib}/lib${lib}.a
    INTERFACE_INCLUDE_DIRECTORIES ${deps_include})
endforeach()
# Google Benchmark, for the benchmarks' Windows programs (scripts/bench).
add_library(benchmark::benchmark STATIC IMPORTED)
set_target_properties(benchmark::benchmark PROPERTIES
  IMPORTED_LOCATION ${deps_lib}/libbenchmark.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps_include}
  INTERFACE_COMPILE_DEFINITIONS BENCHMARK_STATIC_DEFINE
  INTERFACE_LINK_LIBRARIES shlwapi)
add_library(benchmark::benchmark_main STATIC IMPORTED)
set_target_properties(benchmark::benchmark_main PROPERTIES
  IMPORTED_LOCATION ${deps_lib}/libbenchmark_main.a
  INTERFACE_LINK_LIBRARIES benchmark::benchmark)

set_target_properties(GTest::gmock PROPERTIES INTERFACE_LINK_LIBRARIES GTest::gtest)
set_target_properties(GTest::gtest_main PROPERTIES INTERFACE_LINK_LIBRARIES GTest::gtest)

# Unit tests that cannot run as Windows programs, by source file:
# alertmod_unit_tests leaves them out of this build.
set(ALERTMOD_WINDOWS_SKIPPED_TESTS
  # Checks the key file's POSIX mode 0600; on Windows the reference host
  # gives it an access list instead. The scripted host answers of
  # credentials_test.cpp do run.
  credentials_cipher_test.cpp
  # Simulates crashes with fork and limits file sizes with setrlimit.
  durable_xml_test.cpp
  # Opens the stand-in codec libraries with dlopen.
  av_libs_test.cpp)

# Test cases (gtest patterns) that cannot pass under Wine.
set(ALERTMOD_WINDOWS_SKIPPED_CASES
  # Counts the open descriptors in Linux's /proc/self/fd, which under Wine
  # are Wine's own.
  FilesTest.AFileIsClosedOnceByItsLastOwner
  # Need the ffmpeg and ffprobe programs and FFmpeg's DLLs for Windows, which
  # Debian does not ship; under Wine the clips are checked end to end instead.
  ClipWriterTest.* StreamInfoTest.*
  # Writes an attachment whose file name holds a line break and a colon,
  # which Windows file names cannot; links the message file to /dev/full.
  MailFileTest.LineBreaksCannotForgeHeaders MailFileTest.MessageWithoutAnAddressOrRoomFails)

# FFmpeg for Windows (DLLs in bin/, import libraries in lib/, headers), which
# the reference host's camera feeds link: scripts/windows-deps builds one, and
# an empty prefix leaves alertmod-host.exe out.
set(ALERTMOD_WINDOWS_FFMPEG ${ALERTMOD_WINDOWS_DEPS}/ffmpeg CACHE PATH
    "Prefix of an FFmpeg built for Windows")
# The transfer tool of the Windows end-to-end tests.
set(ALERTMOD_WINDOWS_CURL ${ALERTMOD_WINDOWS_DEPS}/curl/bin/curl.exe)
if(ALERTMOD_WINDOWS_FFMPEG)
  set(ffmpeg_import_libraries)
  foreach(lib avformat avcodec avutil)
    list(APPEND ffmpeg_import_libraries ${ALERTMOD_WINDOWS_FFMPEG}/lib/lib${lib}.dll.a)
  endforeach()
  add_library(alertmod::windows_ffmpeg INTERFACE IMPORTED)
  set_target_properties(alertmod::windows_ffmpeg PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${ALERTMOD_WINDOWS_FFMPEG}/include
    INTERFACE_LINK_LIBRARIES "${ffmpeg_import_libraries}")
  file(GLOB ALERTMOD_WINDOWS_FFMPEG_DLLS ${ALERTMOD_WINDOWS_FFMPEG}/bin/*.dll)
  # libavutil's threads may come from mingw's pthreads DLL.
  find_file(WINPTHREAD_DLL libwinpthread-1.dll PATHS ${CMAKE_FIND_ROOT_PATH}
            PATH_SUFFIXES lib bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(WINPTHREAD_DLL)
    list(APPEND ALERTMOD_WINDOWS_FFMPEG_DLLS ${WINPTHREAD_DLL})
  endif()
endif()

# mingw's own printf family, which knows C99's conversions (%zu, %lld); the
# system's msvcrt.dll does not.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
# GCC checks printf-style formats against msvcrt.dll's conversions here, not
# against mingw's printf that the line above selects; the Linux builds check
# the formats.
add_compile_options(-Wno-format)
