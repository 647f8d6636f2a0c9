#!/usr/bin/env bash
# Makes the Debian package from a Release build on the system's shared libraries (the package
# preset, in build-package/): build-package/murrelin_VERSION_ARCH.deb, whose path is printed last.
# Install it with `apt install ./build-package/murrelin_…deb`.
#   bash tools/make_deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset package >/dev/null
cmake --build --preset package
rm -f build-package/murrelin_*.deb
(cd build-package && cpack --config CPackConfig.cmake >/dev/null)
ls build-package/murrelin_*.deb
