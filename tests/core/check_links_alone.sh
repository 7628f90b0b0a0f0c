#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the core links alone: its direct link libraries name nothing but
# header-only ones, its archive calls no file system, thread, sound server or audio
# library function, and the program linked with it alone needs none of them either.
#   $1  the core's static library    $2  the program linked with it alone
#   $3  the core's link libraries (a CMake list, ';' between the items)
set -euo pipefail
archive=$1 program=$2 links=${3-}
fail=0

# Header-only libraries may be linked: they bring no code of their own.
IFS=';' read -r -a items <<<"$links"
for item in "${items[@]}"; do
  case $item in
    ''|nlohmann_json::nlohmann_json) ;;
    *) echo "Der Kern linkt $item"; fail=1 ;;
  esac
done

# What the core must not call: the file system and file descriptors, threads, loading
# libraries, the sound server (pa_), libsndfile (sf_), libFLAC, and the standard
# streams and file system of C and C++.
forbidden='^(open|open64|openat|openat64|creat|fopen|fopen64|freopen|read|write|pread|pwrite|close|stat|stat64|fstat|fstat64|lstat|fstatat|statx|rename|renameat|unlink|unlinkat|mkdir|rmdir|fsync|fdatasync|ftruncate|opendir|readdir|readdir64|closedir|mkstemp|mkostemp|memfd_create|dup|dup2|dup3|mmap|fchmod|fchown|getrandom|dlopen|dlsym|fwrite|fread|fputs|fprintf|perror|stderr|stdout|stdin|pthread_.*|__pthread_.*|sf_.*|pa_.*|FLAC__.*|_ZNSt10filesystem.*|_ZNSt7__cxx1110filesystem.*|_ZNSt6thread.*|_ZSt4cerr|_ZSt4cout|_ZSt4clog|_ZSt4cin|_ZNSt14basic_ofstream.*|_ZNSt14basic_ifstream.*|_ZNSt13basic_fstream.*)(@.*)?$'

found=$(nm -u --format=just-symbols "$archive" | sort -u | grep -E "$forbidden" || true)
if [ -n "$found" ]; then
  echo "Der Kern ruft auf:"
  echo "$found"
  fail=1
fi
found=$(nm -D -u --format=just-symbols "$program" | sort -u | grep -E "$forbidden" || true)
if [ -n "$found" ]; then
  echo "Das Programm mit dem Kern allein ruft auf:"
  echo "$found"
  fail=1
fi

# The program needs the C and C++ libraries (and a sanitizer's run-time library) only.
while read -r lib; do
  case $lib in
    libstdc++.so.*|libm.so.*|libgcc_s.so.*|libc.so.*|ld-linux*.so.*|libasan.so.*|libubsan.so.*|libtsan.so.*) ;;
    *) echo "Das Programm mit dem Kern allein braucht $lib"; fail=1 ;;
  esac
done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

exit "$fail"
