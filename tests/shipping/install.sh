#!/bin/sh
# Installs the build into a temporary prefix and runs what was installed.
#   install.sh BUILD_DIR SCENARIO VERSION
set -eu
build=$1
scenario=$2
version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/axbridge-sim share/doc/axbridge/README.md share/doc/axbridge/simulator.md; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done

printed=$("$prefix/bin/axbridge-sim" --version)
[ "$printed" = "axbridge $version" ] || { echo "--version printed '$printed'" >&2; exit 1; }

answer=$(echo '{"id":1,"action":"status"}' | "$prefix/bin/axbridge-sim" "$scenario")
[ "$answer" = '{"data":{"trusted":true},"id":1,"ok":true}' ] || { echo "answer: $answer" >&2; exit 1; }
echo "installed into $prefix; $printed; answered $answer"
