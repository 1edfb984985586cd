#!/usr/bin/env bash
# Installs the Debian packages the project needs: "run" (the build
# and the editor's own libraries and fonts) or "test" (the default: those and
# the tools the tests use as oracles).
# Idempotent: only missing packages are installed, and apt-get update runs once.
set -euo pipefail

# What the editor needs to build and run.
RUN_PACKAGES=(
  g++ cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins xdg-utils
  libcairo2-dev libpixman-1-dev libfreetype-dev libfontconfig-dev
  libopenjp2-7-dev libtiff-dev liblcms2-dev libpng-dev libjpeg62-turbo-dev
  zlib1g-dev libxml2-dev libssl-dev libicu-dev libharfbuzz-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libcups2-dev
  fonts-urw-base35 fonts-dejavu-core fonts-liberation2 poppler-data
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-wqy-microhei fonts-lohit-deva
)
# What the tests add: a virtual display and the tools the tests compare with.
TEST_PACKAGES=(
  xvfb xauth openbox xdotool x11-utils
  poppler-utils qpdf openssl jbig2dec libtiff-tools mupdf-tools libjpeg-turbo-progs libwmf-bin libreoffice-draw-nogui
  libopenjp2-tools python3 python3-pil python3-pikepdf python3-fonttools python3-numpy t1utils
  clang libclang-rt-14-dev hyperfine time
  ghostscript chromium
  fonts-droid-fallback fonts-hosny-amiri fonts-noto-core
  inkscape
  pango1.0-tools libharfbuzz-bin
  cups-daemon cups-client
  desktop-file-utils appstream dpkg-dev file lintian man-db
)

mode=${1:-test}
case "$mode" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
