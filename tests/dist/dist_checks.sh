#!/usr/bin/env bash
# Checks of the installed tree and the Debian package, run by CTest as dist_<check>:
#   stage     install with the prefix /usr under DESTDIR=$WORK/stage (the others read it)
#   files     the staged file list against installed-files.txt
#   validate  launcher, software-centre entry, MIME package, icons and man pages by their tools
#   xdg       the desktop's own queries: a book's type and the program that opens it
#   launch    the launcher's command line, expanded as a file manager does, on the real program
#   deb       the Debian package: control fields, dependencies, maintainer scripts and contents
# Environment (set by CTest): BUILD_DIR SOURCE_DIR WORK APP_ID BOOK_MIME_TYPE HAS_TOOL.
set -euo pipefail

check=$1
stage=$WORK/stage
desktop_file=$stage/usr/share/applications/$APP_ID.desktop

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

expected_files() {
    local keep_tool='/^\[tool\] /d'
    [ "$HAS_TOOL" = 1 ] && keep_tool='s/^\[tool\] //'
    sed -e '/^#/d' -e "s/@APP_ID@/$APP_ID/g" -e "$keep_tool" "$SOURCE_DIR/tests/dist/installed-files.txt" | sort
}

# A home, settings and data directories of the check's own, and no desktop session to ask:
# nothing reads or writes the real user's files, and xdg-utils takes its generic path.
private_home() { # private_home DIR
    rm -rf "$1"
    mkdir -p "$1"/config "$1"/data "$1"/cache "$1"/runtime "$1"/config-dirs
    chmod 700 "$1"/runtime
    export HOME=$1 XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data XDG_CACHE_HOME=$1/cache \
        XDG_RUNTIME_DIR=$1/runtime XDG_CONFIG_DIRS=$1/config-dirs
    unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION \
        KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID DISPLAY WAYLAND_DISPLAY
}

# Waits up to 30 s for a command to succeed.
wait_for() {
    local tries=300
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

case "$check" in
stage)
    rm -rf "$stage"
    DESTDIR=$stage cmake --install "$BUILD_DIR" --prefix /usr >/dev/null
    ;;

files)
    diff -u <(expected_files) <(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
        fail "the installed files differ from installed-files.txt (- expected, + installed)"
    [ -x "$stage/usr/bin/tollimer" ] || fail "bin/tollimer is not executable"
    # Help finds the guide beside the program, as <prefix>/share/tollimer/help.
    [ -s "$stage/usr/bin/../share/tollimer/help/tollimer-help.html" ] ||
        fail "the user's guide is not where the installed program looks for it"
    data_executables=$(find "$stage/usr/share" -type f -perm /111)
    [ -z "$data_executables" ] || fail "data files installed executable: $data_executables"
    ;;

validate)
    # desktop-file-validate prints warnings but exits 0 for them: any output counts as failure.
    out=$(desktop-file-validate "$desktop_file" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    appstreamcli validate --no-net "$stage/usr/share/metainfo/$APP_ID.metainfo.xml"
    appstreamcli validate-tree --no-net "$stage/usr"

    # Debian ships no schema of the MIME package format: check that it is well-formed and that
    # the book type is defined by its name alone, in any letter case.
    mime=$stage/usr/share/mime/packages/$APP_ID.xml
    xmllint --noout "$mime"
    count() { xmllint --xpath "count($1)" "$mime"; }
    # The namespace is the one shared-mime-info's own package declares.
    ns=$(xmllint --xpath "namespace-uri(/*)" /usr/share/mime/packages/freedesktop.org.xml)
    [ -n "$ns" ] || fail "shared-mime-info's own package names no namespace"
    root="/*[local-name()='mime-info' and namespace-uri()='$ns']"
    type="$root/*[local-name()='mime-type']"
    [ "$(count "$type")" = 1 ] || fail "the MIME package does not define exactly one type"
    [ "$(count "$type[@type='$BOOK_MIME_TYPE']")" = 1 ] || fail "the MIME package's type is not $BOOK_MIME_TYPE"
    [ "$(count "$type/*[local-name()='comment']")" -ge 1 ] || fail "the book type has no comment"
    [ "$(count "$type/*[local-name()='glob']")" = 1 ] || fail "the book type needs exactly one glob"
    [ "$(count "$type/*[local-name()='glob'][@pattern='*.tlm'][not(@case-sensitive='true')]")" = 1 ] ||
        fail "the book type's glob is not *.tlm matched regardless of case"
    [ "$(count "//*[local-name()='magic' or local-name()='treemagic']")" = 0 ] ||
        fail "the book type has magic, but books have no signature"

    for size in 16 32 48 64 128 256; do
        icon=$stage/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png
        file -b "$icon" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
            fail "$icon is not a ${size} x ${size} PNG with transparency: $(file -b "$icon")"
    done

    for page in "$stage"/usr/share/man/man1/*.1.gz; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page: $warnings"
    done
    ;;

xdg)
    # update-mime-database and update-desktop-database write caches, so they run on a copy.
    xdg=$WORK/xdg
    rm -rf "$xdg"
    mkdir -p "$xdg"
    cp -a "$stage/usr/share" "$xdg/share"
    update-mime-database "$xdg/share/mime"
    update-desktop-database "$xdg/share/applications"
    private_home "$xdg/home"
    export XDG_DATA_DIRS=$xdg/share:/usr/share

    mkdir -p "$xdg/books"
    for name in Friends.TLM friends.tlm Mixed.Tlm "Meine Bücher.TLM"; do
        cp "$SOURCE_DIR/tests/data/three.tlm" "$xdg/books/$name"
        type=$(xdg-mime query filetype "$xdg/books/$name")
        [ "$type" = "$BOOK_MIME_TYPE" ] || fail "xdg-mime gives '$type' for $name, not $BOOK_MIME_TYPE"
    done
    default=$(xdg-mime query default "$BOOK_MIME_TYPE")
    [ "$default" = "$APP_ID.desktop" ] || fail "xdg-mime names '$default' to open books, not $APP_ID.desktop"
    ;;

launch)
    # A file manager runs the launcher's Exec line with %f replaced by the one local path, as
    # one argument. The line here has no quoting, so splitting at spaces is the whole rule.
    exec_line=$(sed -n 's/^Exec=//p' "$desktop_file")
    case "$exec_line" in *[\"\'\\\`\$]*) fail "Exec=$exec_line needs quoting rules this check does not apply" ;; esac
    read -r -a exec_words <<<"$exec_line"
    codes=$(printf '%s\n' "${exec_words[@]}" | grep -c '%' || true)
    [ "$codes" = 1 ] && printf '%s\n' "${exec_words[@]}" | grep -qx '%f' ||
        fail "Exec=$exec_line should take one file as %f and no other field code"

    run=$WORK/launch
    rm -rf "$run"
    private_home "$run/home"
    export PATH=$stage/usr/bin:$PATH QT_QPA_PLATFORM=offscreen
    [ "$(command -v "${exec_words[0]}")" = "$stage/usr/bin/tollimer" ] ||
        fail "Exec=$exec_line does not start the installed tollimer"
    books="$run/Bücher von Zoë"
    mkdir -p "$books"
    pid= program=
    # The tracer's children too: strace with -o ignores SIGTERM, and a program left running would
    # hold the test's output open until the timeout.
    trap 'for p in $program $pid ${pid:+$(pgrep -P "$pid" || true)}; do kill "$p" 2>/dev/null || true; done' EXIT

    launch() { # launch PATH [TRACER...]: starts the launcher's command on PATH in the background
        local book=$1 words=() word
        shift
        for word in "${exec_words[@]}"; do
            [ "$word" = %f ] && words+=("$book") || words+=("$word")
        done
        "$@" "${words[@]}" &
        pid=$!
        program=$pid
        # Under a tracer the program is the tracer's child: a killed tracer would leave it running.
        # Found by name: strace forks short-lived children of its own to probe the kernel first.
        [ $# = 0 ] || wait_for eval 'program=$(pgrep -x -P "$pid" tollimer)' || fail "$1 did not start tollimer"
    }
    stop() {
        kill -0 "$program" 2>/dev/null ||
            fail "tollimer ended on its own while $1 was open (pid ${program:-none}, started by ${pid:-none}: ${pid:+$(ps -o pid=,args= --ppid "$pid" || true)})"
        kill "$program"
        wait "$pid" 2>/dev/null || true
        pid= program=
    }

    # A book that does not exist yet is created, empty, at exactly the path given.
    missing="$books/Ärger  & Co.TLM"
    launch "$missing"
    wait_for test -e "$missing" || fail "tollimer did not create $missing"
    stop "$missing"
    [ ! -s "$missing" ] || fail "the new book $missing is not empty"
    [ "$(ls -A "$books")" = "$(basename "$missing")" ] || fail "other files appeared: $(ls -A "$books")"

    # The toolkit never sees the command line: were it to take "-platform nonesuch" as its own
    # option, it would give up at once for want of that platform, and no book would appear.
    cd "$books"
    tollimer -platform nonesuch &
    pid=$! program=$!
    wait_for test -e "./-platform nonesuch" || fail "tollimer -platform nonesuch did not open that book"
    stop "-platform nonesuch"
    rm -- "./-platform nonesuch"
    cd - >/dev/null

    # An existing book is opened and read through (header, then every record), and left as it was.
    book="$books/Freunde & Familie.TLM"
    cp "$SOURCE_DIR/tests/data/three.tlm" "$book"
    trace=$run/open.trace
    launch "$book" strace -f -qq -o "$trace" -e trace=openat -P "$book"
    opened() { [ -f "$trace" ] && [ "$(grep -c '= [0-9][0-9]*$' "$trace")" -ge 2 ]; }
    wait_for opened || fail "tollimer did not open $book twice (header, list): $(cat "$trace")"
    stop "$book"
    ! grep -q '= -1 ' "$trace" || fail "opening $book failed: $(cat "$trace")"
    cmp -s "$SOURCE_DIR/tests/data/three.tlm" "$book" || fail "opening $book changed it"
    ;;

deb)
    out=$WORK/deb
    rm -rf "$out"
    cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$out" >"$WORK/cpack.log" ||
        fail "cpack failed: $(cat "$WORK/cpack.log")"
    debs=("$out"/*.deb)
    [ ${#debs[@]} = 1 ] || fail "cpack made ${#debs[@]} packages"
    deb=${debs[0]}
    field() { dpkg-deb -f "$deb" "$1"; }

    [ "$(field Package)" = tollimer ] || fail "Package: $(field Package)"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
    [ "$(field Section)" = utils ] || fail "Section: $(field Section)"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    [ -n "$(field Version)" ] || fail "no Version"
    description=$(field Description)
    [ "$(echo "$description" | wc -l)" -ge 3 ] || fail "no long description: $description"
    # The run-time libraries come from dpkg-shlibdeps, which always names a lowest version.
    depends=$(field Depends)
    for lib in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6; do
        echo "$depends" | grep -Eq "(^|, )${lib//+/\\+} \(>= [^)]+\)" || fail "Depends lacks $lib: $depends"
    done
    # The captions fit their places only in the font the windows ask for.
    echo "$depends" | grep -Eq "(^|, )fonts-dejavu-extra(,|$)" || fail "Depends lacks fonts-dejavu-extra: $depends"

    control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '/$' | sort | tr '\n' ' ')
    [ "$control" = "./control ./md5sums " ] || fail "control members other than control and md5sums: $control"

    diff -u <(expected_files) <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort) ||
        fail "the package's files differ from installed-files.txt (- expected, + packaged)"
    owners=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '$2 != "root/root"')
    [ -z "$owners" ] || fail "files not owned by root: $owners"
    ;;

*)
    fail "unknown check $check"
    ;;
esac
echo "dist_$check: passed"
