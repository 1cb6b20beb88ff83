#!/bin/sh
# Installs the build into a temporary prefix and runs what was installed: the
# binaries (on Linux stripped, their debugging information beside them), the
# guides, and the licences of the libraries the binaries hold.
#   install.sh BUILD_DIR SCENARIO VERSION
set -eu
build=$1
scenario=$2
version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/axbridge-sim share/doc/axbridge/README.md share/doc/axbridge/simulator.md \
            share/doc/axbridge/LICENSE.ICU share/doc/axbridge/LICENSE.nlohmann-json; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
grep -q "Unicode" "$prefix/share/doc/axbridge/LICENSE.ICU" || { echo "LICENSE.ICU is not ICU's licence" >&2; exit 1; }
grep -q "Niels Lohmann" "$prefix/share/doc/axbridge/LICENSE.nlohmann-json" ||
    { echo "LICENSE.nlohmann-json is not nlohmann/json's licence" >&2; exit 1; }

if [ "$(uname)" = Linux ]; then
    for binary in "$prefix"/bin/axbridge-sim "$prefix"/bin/axbridge; do
        [ -e "$binary" ] || continue
        sections=$(readelf -S -W "$binary")
        case "$sections" in *.debug_info*) echo "$binary is not stripped" >&2; exit 1 ;; esac
        link=$(readelf -p .gnu_debuglink "$binary" 2>/dev/null | awk '$1 == "[" || $1 ~ /^\[/ {print $NF; exit}')
        [ "$link" = "$(basename "$binary").debug" ] || { echo "$binary: debug link '$link'" >&2; exit 1; }
        readelf -S -W "$binary.debug" 2>/dev/null | grep -q '\.debug_info' ||
            { echo "$binary.debug holds no debugging information" >&2; exit 1; }
    done
fi

printed=$("$prefix/bin/axbridge-sim" --version)
[ "$printed" = "axbridge $version" ] || { echo "--version printed '$printed'" >&2; exit 1; }

answer=$(echo '{"id":1,"action":"status"}' | "$prefix/bin/axbridge-sim" "$scenario")
[ "$answer" = '{"data":{"trusted":true},"id":1,"ok":true}' ] || { echo "answer: $answer" >&2; exit 1; }
echo "installed into $prefix; $printed; answered $answer"
