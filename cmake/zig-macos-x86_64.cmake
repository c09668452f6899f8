# Cross-builds for macOS 13 or later on 64-bit x86 from a host that is not a Mac, with the
# clang inside Zig 0.11 and the macOS SDK headers and libSystem stubs that Zig ships.
# Nothing built this way runs on the host: the build shows that every source compiles and
# links against macOS.
#
# SORVIK_ZIG names the zig program (default: the environment variable of that name, else zig
# on PATH). The compiler, ar and ranlib are small scripts written into the build directory,
# since CMake wants one program for each where Zig has one program with subcommands.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Darwin 22 is macOS 13.
set(CMAKE_SYSTEM_VERSION 22.1.0)

# Checks that CMake compiles while it configures run in projects of their own, which see
# only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SORVIK_ZIG)

if(NOT SORVIK_ZIG)
  if(DEFINED ENV{SORVIK_ZIG})
    set(SORVIK_ZIG "$ENV{SORVIK_ZIG}")
  else()
    find_program(SORVIK_ZIG zig)
  endif()
endif()
if(NOT SORVIK_ZIG OR NOT EXISTS "${SORVIK_ZIG}")
  message(FATAL_ERROR "zig not found: set SORVIK_ZIG to the zig 0.11 program")
endif()
set(SORVIK_ZIG "${SORVIK_ZIG}" CACHE FILEPATH "The zig program that cross-compiles for macOS")

# The version must carry its minor part: zig refuses x86_64-macos.13.
set(sorvik_zig_target x86_64-macos.13.0)
set(sorvik_zig_tools "${CMAKE_BINARY_DIR}/zig-tools")
# CMake passes -Wl,-v while it inspects the compiler, and Zig's linker refuses it.
set(sorvik_drop_link_v
    "for arg do\n  shift\n  [ \"$arg\" = -Wl,-v ] || set -- \"$@\" \"$arg\"\ndone\n")
foreach(tool "cc;cc -target ${sorvik_zig_target};${sorvik_drop_link_v}"
             "c++;c++ -target ${sorvik_zig_target};${sorvik_drop_link_v}" "ar;ar;" "ranlib;ranlib;")
  list(GET tool 0 name)
  list(GET tool 1 command)
  list(GET tool 2 filter)
  file(CONFIGURE OUTPUT "${sorvik_zig_tools}/${name}"
       CONTENT "#!/bin/sh\n${filter}exec \"${SORVIK_ZIG}\" ${command} \"$@\"\n" @ONLY)
  file(CHMOD "${sorvik_zig_tools}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_C_COMPILER "${sorvik_zig_tools}/cc")
set(CMAKE_CXX_COMPILER "${sorvik_zig_tools}/c++")
set(CMAKE_AR "${sorvik_zig_tools}/ar" CACHE FILEPATH "Archiver" FORCE)
set(CMAKE_RANLIB "${sorvik_zig_tools}/ranlib" CACHE FILEPATH "Archive indexer" FORCE)

# Zig turns the availability markup of the macOS C++ library off; on a Mac it is on, and it
# refuses what the oldest supported macOS lacks.
set(CMAKE_CXX_FLAGS_INIT "-U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS")

# Libraries and packages for the target only, never the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
