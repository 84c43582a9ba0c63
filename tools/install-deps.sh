#!/bin/bash
# Installs what the build needs when the machine lacks it: a C++20 compiler, CMake, GoogleTest,
# Google Benchmark, clang with its runtime for the fuzz targets and clang-tidy for `make tidy`, OpenSSL's libcrypto and nlohmann-json
# (gesturetool evaluate: SHA-256 of the data files, results.json; exttest's protocol), for the tests of
# `gesturetool evaluate` GNU parallel and a headless Chromium, Python 3 for exttest's example
# recognizer and Zinnia's library for its Zinnia adapter, cpp-httplib for `gesturetool capture`
# (Debian packages), and for the browser tests Node.js with the npm packages pinned in
# tests/browser/package-lock.json (puppeteer-core, which drives the Debian chromium).
set -euo pipefail
missing=()
command -v g++ >/dev/null || missing+=(g++)
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
[ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev libgmock-dev)
[ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
command -v clang++ >/dev/null || missing+=(clang)
command -v run-clang-tidy >/dev/null || missing+=(clang-tidy)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || missing+=(libclang-rt-14-dev)
[ -e /usr/include/openssl/evp.h ] || missing+=(libssl-dev)
[ -e /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
command -v parallel >/dev/null || missing+=(parallel)
command -v chromium >/dev/null || missing+=(chromium)
command -v python3 >/dev/null || missing+=(python3)
[ -e /usr/include/zinnia.h ] || missing+=(libzinnia-dev)
[ -e /usr/include/httplib.h ] || missing+=(libcpp-httplib-dev)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  if [ "$(id -u)" -ne 0 ]; then
    echo "please install these packages (as root): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi
# The browser tests' npm packages, exactly as the lock file has them, when they are not there yet
# (a copy of the lock installed is kept in node_modules/.installed-lock.json).
browser="$(cd "$(dirname "$0")/../tests/browser" && pwd)"
if ! cmp -s "$browser/package-lock.json" "$browser/node_modules/.installed-lock.json"; then
  echo "installing the browser tests' npm packages (npm ci in $browser)" >&2
  (cd "$browser" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund &&
    cp package-lock.json node_modules/.installed-lock.json)
fi
