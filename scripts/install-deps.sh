#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vexalo need.
# Only packages that are missing are installed; a complete machine is left alone.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache binutils
  libinsighttoolkit5-dev libvtk9-dev
  libwxgtk3.2-dev libwxgtk-gl3.2-1 libgtk-3-dev
  libfftw3-dev libdcmtk-dev libgdcm-tools libopencv-dev libopenslide-dev
  libcurl4-openssl-dev nlohmann-json3-dev libarmadillo-dev
  librtaudio-dev libasound2-dev libsndfile1-dev libwebrtc-audio-processing-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libzstd-dev
  clang libclang-rt-14-dev
  xvfb xauth libxtst-dev
  dcm2niix  # the baseline of the DICOM series benchmark
  # Outside checks of written files: dciodvfy validates DICOM output, nibabel reads NIfTI headers,
  # pydicom reads DICOM Segmentations back frame by frame.
  dicom3tools python3-nibabel python3-pydicom
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
