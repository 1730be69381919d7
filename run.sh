#!/usr/bin/env bash
# Installs what is missing, builds, makes a demo data.mdb beside the program
# if none is there, and starts Norvane.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh

install_linux_build
# The window is in Chinese: a fresh machine may have no font that holds it.
if ! fc-list :lang=zh family 2>/dev/null | grep -q .; then
  apt_install fonts-wqy-microhei
fi
# The program and the demo maker only; ./test.sh builds the rest.
cmake --preset linux >/dev/null
cmake --build build/linux -j"$(jobs)" --target norvane makedemo

bin=build/linux/app
if [ ! -f "$bin/data.mdb" ]; then
  echo "== making a demo database: $bin/data.mdb"
  build/linux/tools/makedemo tools/demo-notes.txt "$bin/data.mdb"
fi
exec "$bin/norvane" "$@"
