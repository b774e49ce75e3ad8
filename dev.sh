#!/usr/bin/env bash
# Installs what is missing, builds, and runs Tollimer or its checks.
#   ./dev.sh run [BOOK.TLM]   the program, optionally on a book
#   ./dev.sh test             the whole test suite
#   ./dev.sh sanitize         the test suite built with AddressSanitizer and UBSan
#   ./dev.sh fuzz [SECONDS]   the book, vCard and CSV reader fuzzers, sharing SECONDS (default 120)
#   ./dev.sh bench            the list-refresh, exchange, command, find, paste, sync and sync-state benchmarks
#                             (Release build)
# Works as root, or as a user with sudo for the package installs.
set -euo pipefail
cd "$(dirname "$0")"

JOBS=$(nproc 2>/dev/null || echo 2)
# The windows use DejaVu Sans Condensed (fonts-dejavu-extra), which fits the designs' captions.
# ICU (libicu-dev) orders the list by last name, then first name, and spells imported letters
# that Windows-1252 lacks in Latin letters. QtKeychain keeps sync passwords in the desktop's keyring.
# xxHash (libxxhash-dev) sums the entries of a book's history; pkg-config finds it. OpenSSL's
# libcrypto (libssl-dev) computes the sync's SHA-256 sums.
BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev libicu-dev libxxhash-dev libssl-dev qtkeychain-qt6-dev fonts-dejavu-core
    fonts-dejavu-extra)
# Xvfb and openbox carry the tests that need a real display and window manager; python3-vobject
# reads our vCards back; groff checks the manual pages.
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" libbenchmark-dev xvfb openbox python3 python3-vobject groff-base)
# Qt's translation tools extract the windows' texts and compile the test translation.
TEST_PACKAGES+=(qt6-l10n-tools)
# The sync tests start real CardDAV servers and a self-signed TLS server; the sync benchmark
# compares with vdirsyncer.
TEST_PACKAGES+=(radicale xandikos vdirsyncer openssl)
# The keyring test runs its own session bus and secret service.
TEST_PACKAGES+=(dbus gnome-keyring)
# The conflicts window is read as a screen reader reads it: the accessibility bus (at-spi2-core)
# and a reader of the test's own in Python (python3-pyatspi).
TEST_PACKAGES+=(at-spi2-core python3-pyatspi)
# The install and package checks: validators, the desktop's own tools, dpkg-shlibdeps for cpack.
TEST_PACKAGES+=(desktop-file-utils appstream libxml2-utils shared-mime-info xdg-utils libfile-mimeinfo-perl
    dpkg-dev file man-db strace)
FUZZ_PACKAGES=("${BUILD_PACKAGES[@]}" clang libclang-rt-dev)

install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        echo "dev.sh: everything needed is installed (${*})"
        return
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "dev.sh: installing ${missing[*]} needs root or sudo" >&2; exit 1; }
        sudo=(sudo)
    fi
    echo "dev.sh: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

build() { # build DIR [cmake options...]
    local dir=$1; shift
    # ccache, where it is installed, makes a build of another clone cheap; nothing needs it.
    local launcher=()
    if command -v ccache >/dev/null; then
        export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$dir" "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

run_tests() { # run_tests DIR
    (cd "$1" && ctest --output-on-failure -j "$JOBS")
}

case "${1:-}" in
run)
    shift
    install_missing "${BUILD_PACKAGES[@]}"
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DTOLLIMER_BENCH=OFF
    exec build/src/tollimer "$@"
    ;;
test)
    install_missing "${TEST_PACKAGES[@]}"
    build build-test -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DTOLLIMER_BENCH=ON
    run_tests build-test
    ;;
sanitize)
    install_missing "${TEST_PACKAGES[@]}"
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DTOLLIMER_BENCH=OFF -DTOLLIMER_SANITIZE=ON
    # Leaks fail the run; only Qt's own process-lifetime allocations are suppressed.
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests build-asan
    ;;
fuzz)
    seconds=${2:-120}
    install_missing "${FUZZ_PACKAGES[@]}"
    CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
        -DTOLLIMER_BENCH=OFF -DTOLLIMER_FUZZ=ON
    # The time is shared between the three readers: book files, vCard and CSV.
    share=$(( seconds / 3 > 1 ? seconds / 3 : 1 ))
    for target in bookreader:'tests/data/*.tlm' vcard:'tests/data/exchange/*.vcf' csv:'tests/data/exchange/*.csv'; do
        name=${target%%:*}
        corpus=build-fuzz/corpus-$name
        mkdir -p "$corpus"
        cp ${target#*:} "$corpus"/
        echo "dev.sh: fuzzing the $name reader for $share s"
        LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" build-fuzz/fuzz/fuzz_$name -max_total_time="$share" \
            -max_len=8192 -timeout=10 -rss_limit_mb=2048 "$corpus"
    done
    ;;
bench)
    install_missing "${TEST_PACKAGES[@]}"
    build build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTOLLIMER_BENCH=ON
    build-release/bench/bench_listrefresh
    build-release/bench/bench_exchange
    build-release/bench/bench_paste
    build-release/bench/bench_commands
    build-release/bench/bench_find
    build-release/bench/bench_sync
    build-release/bench/bench_syncplan
    build-release/bench/bench_syncstate
    ;;
*)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
