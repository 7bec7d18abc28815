#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere (the
# installed tree must not depend on where it was put) and builds a small
# consumer of each shared library against the installed files alone: once
# through pkg-config, once through find_package. Checks the installed
# programs, data and manual page as well.
#   install_test.sh <build folder> <source folder> <C++ compiler>
set -euo pipefail
build=$1; source=$2; cxx=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tintora-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/prefix"
P=$work/prefix

# The deliverables and their files.
[ -x "$P/bin/Kestrelconv" ] || fail "bin/Kestrelconv missing"
for lib in Passweaver Linkwell; do
  real=$(find "$P" -name "lib$lib.so.*.*.*" -type f | head -n1)
  [ -n "$real" ] || fail "lib$lib.so.MAJOR.MINOR.PATCH missing"
  soname=$(objdump -p "$real" | awk '/SONAME/ {print $2}')
  [[ "$soname" =~ ^lib$lib\.so\.[0-9]+$ ]] || fail "lib$lib has the soname '$soname'"
  [ -L "$(dirname "$real")/$soname" ] || fail "$soname link missing"
  [ -L "$(dirname "$real")/lib$lib.so" ] || fail "lib$lib.so link missing"
done
[ -f "$P/include/swathgen/passweaver.h" ] || fail "include/swathgen/passweaver.h missing"
[ -f "$P/include/printercomm/linkwell.h" ] || fail "include/printercomm/linkwell.h missing"
[ -f "$P/share/tintora/halftones.data" ] || fail "share/tintora/halftones.data missing"
[ -f "$P/share/man/man1/Kestrelconv.1" ] || fail "share/man/man1/Kestrelconv.1 missing"
if grep -rlF -e "$source" -e "$build" "$P" --include='*.pc' --include='*.cmake' --include='*.h'; then
  fail "installed files name the source or build folder"
fi

# The converter runs from its installed place.
"$P/bin/Kestrelconv" /? | grep -F "Pelltree Raw Data Converter" >/dev/null || fail "Kestrelconv /? does not answer"
"$P/bin/Kestrelconv" /s "$source/rawconv/fuzz/corpus/kestrelconv_input/raw_lines" /d "$work/out.prn" \
  || fail "Kestrelconv did not convert a job"
[ -s "$work/out.prn" ] || fail "Kestrelconv wrote nothing"

# Consumers, 15 lines each.
mkdir -p "$work/use"
cat >"$work/use/passweaver_user.cpp" <<'CPP'
#include <swathgen/passweaver.h>
#include <cstdio>
#include <stdexcept>
int main()
{
    // A job file that does not exist is refused, through an exception or a false.
    Quorvan::PWCallbackInterface receiver;
    Quorvan::Passweaver* generator = Quorvan::Passweaver::Create(&receiver, "/nonexistent/folder/");
    bool ran = true;
    try {
        ran = generator->Generate("/nonexistent/job.hif", true);
    } catch (const std::exception& e) {
        std::printf("passweaver: %s\n", e.what());
        ran = false;
    }
    Quorvan::Passweaver::Delete(generator);
    return ran ? 1 : 0;
}
CPP
cat >"$work/use/linkwell_user.cpp" <<'CPP'
#include <printercomm/linkwell.h>
#include <cstdio>
#include <string>
int main()
{
    const Velbrook::LinkwellSettings settings = Velbrook::GetLinkwellSettings();
    if (settings.port == 0)
        return 1;
    try {
        throw Velbrook::SocketException("connection refused", true, 111);
    } catch (const Velbrook::SocketException& e) {
        std::printf("linkwell: port %u, %s (%d)\n", unsigned(settings.port), e.what(), e.GetCode());
        return e.GetCode() == 111 ? 0 : 1;
    }
}
CPP

# pkg-config, seeing nothing but the installed files.
pcdir=$(dirname "$(find "$P" -name passweaver.pc | head -n1)")
libdir=$(dirname "$pcdir")
for pkg in passweaver linkwell; do
  flags=$(PKG_CONFIG_LIBDIR="$pcdir" PKG_CONFIG_PATH= pkg-config --cflags --libs "$pkg")
  [ "$(PKG_CONFIG_LIBDIR="$pcdir" pkg-config --modversion "$pkg")" = "$(cat "$build/install-files/version")" ] \
    || fail "$pkg.pc has the wrong version"
  # shellcheck disable=SC2086
  "$cxx" -std=c++17 -o "$work/use/${pkg}_pc" "$work/use/${pkg}_user.cpp" $flags -Wl,-rpath,"$libdir"
  "$work/use/${pkg}_pc" || fail "the pkg-config consumer of $pkg failed"
  ldd "$work/use/${pkg}_pc" | grep -F "$libdir" >/dev/null || fail "the $pkg consumer did not load the installed library"
done

# find_package, with the prefix as the only place to look.
cat >"$work/use/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(consumers CXX)
find_package(Passweaver REQUIRED)
find_package(Linkwell REQUIRED)
add_executable(passweaver_cmake passweaver_user.cpp)
target_link_libraries(passweaver_cmake PRIVATE Passweaver::Passweaver)
add_executable(linkwell_cmake linkwell_user.cpp)
target_link_libraries(linkwell_cmake PRIVATE Linkwell::Linkwell)
CMAKE
CXX="$cxx" cmake -S "$work/use" -B "$work/use/build" -DCMAKE_PREFIX_PATH="$P" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/use/build" >/dev/null
"$work/use/build/passweaver_cmake" || fail "the find_package consumer of Passweaver failed"
"$work/use/build/linkwell_cmake" || fail "the find_package consumer of Linkwell failed"
echo "install test: installed tree at a moved prefix works through pkg-config and find_package"
