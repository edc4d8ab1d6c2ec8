#!/usr/bin/env bash
# Runs every test of the project: the core's GoogleTest suite (ctest), the
# symbol check of the package library, and the R tests (testthat). Installs the
# Debian packages it needs first when they are missing (needs root or sudo).
# Prints "N passed, N failed" at the end; exits non-zero when anything failed.
set -uo pipefail
t0=$(date +%s)
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
export DEBIAN_FRONTEND=noninteractive

pkgs=(g++ cmake make pkg-config libgtest-dev libdeflate-dev zlib1g-dev r-base-dev
      r-cran-testthat r-cran-data.table r-cran-sf osmium-tool unzip python3 libboost-graph-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo=sudo
  echo "== installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || {
    echo "cannot install ${missing[*]}"; echo "0 passed, 1 failed"; exit 1; }
fi

out=$root/.ci/out
rm -rf "$out"; mkdir -p "$out/rlib"
fail_build() { echo "== $1 failed:"; tail -50 "$2"; echo "0 passed, 1 failed"; exit 1; }

# ---- core --------------------------------------------------------------------
echo "== core: configure and build"
cmake -S velkora-core -B "$out/core" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$out/core-cmake.log" 2>&1 \
  || fail_build "core configure" "$out/core-cmake.log"
cmake --build "$out/core" -j "$jobs" >"$out/core-build.log" 2>&1 || fail_build "core build" "$out/core-build.log"
echo "== core: ctest"
ctest --test-dir "$out/core" --output-on-failure -j "$jobs" --timeout 900 >"$out/ctest.log" 2>&1
core_rc=$?
line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$out/ctest.log" || true)
c_failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
c_total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
c_failed=${c_failed:-1}; c_total=${c_total:-0}
# Tests that skipped did not show anything: they are counted apart, not as passed.
c_skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$out/ctest.log" || true)
if ((core_rc != 0)); then grep -E 'Failed|\*\*\*' "$out/ctest.log" | head -40; fi
tail -3 "$out/ctest.log"

# ---- R package ---------------------------------------------------------------------
echo "== R: build and install the package"
(cd "$out" && R CMD build --no-build-vignettes --no-manual "$root" >"$out/rbuild.log" 2>&1) \
  || fail_build "R CMD build" "$out/rbuild.log"
MAKEFLAGS=-j$jobs R CMD INSTALL --library="$out/rlib" "$out"/velkora_*.tar.gz >"$out/rinstall.log" 2>&1 \
  || fail_build "R CMD INSTALL" "$out/rinstall.log"

# R CMD check only blames symbols of src/*.o; the static core is checked here.
sym_failed=0
R_LIBS="$out/rlib" Rscript -e 'r <- tools:::check_so_symbols(system.file("libs", "velkora.so", package = "velkora"))
  if (NROW(r)) { print(r); quit(status = 1) }' >"$out/symbols.log" 2>&1 || { sym_failed=1; cat "$out/symbols.log"; }

# The interrupt tests send SIGINT to the R process: a shell that started this
# script in the background may have left SIGINT ignored, so R gets it back.
# A separate test-only library that links the routine frame with test routines
# (the package library registers exactly its own routines).
echo "== R: build the frame test library"
frame="$out/frame"; mkdir -p "$frame"
frame_sources=(frame_boundary.cpp convert_values.cpp frame_runner.cpp convert_args.cpp convert_scenario.cpp
               convert_fares.cpp convert_itinerary.cpp)
cp src/*.h "${frame_sources[@]/#/src/}" "$frame/"
cp tests/frame/frame_test.cpp "$frame/"
cat >"$frame/Makevars" <<MK
CXX_STD = CXX20
PKG_CPPFLAGS = -DR_NO_REMAP -DSTRICT_R_HEADERS -I$root/velkora-core/src -I.
PKG_LIBS = $out/core/libvelkora_core.a -ldeflate -lz -pthread
MK
(cd "$frame" && MAKEFLAGS=-j$jobs R CMD SHLIB -o velkora_frame_test.so frame_test.cpp "${frame_sources[@]}" \
   >"$out/frame-build.log" 2>&1) || fail_build "frame test library" "$out/frame-build.log"

echo "== R: testthat"
r_rc=0
COUNTS="$out/r-counts" R_LIBS="$out/rlib" VELKORA_SOURCE_DIR="$root" \
  VELKORA_FRAME_TEST_SO="$frame/velkora_frame_test.so" \
  perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV' Rscript -e '
  library(velkora)
  res <- as.data.frame(testthat::test_dir("tests/testthat", reporter = "summary", stop_on_failure = FALSE))
  bad <- res$failed > 0 | res$error
  cat(sum(!bad & !res$skipped), sum(bad), sum(res$skipped & !bad), "\n", file = Sys.getenv("COUNTS"))
  quit(status = any(bad))' 2>&1 | tee "$out/testthat.log" | tail -40
r_rc=${PIPESTATUS[0]}
read -r r_passed r_failed r_skipped <"$out/r-counts" || { r_passed=0; r_failed=1; r_skipped=0; }

passed=$((c_total - c_failed - c_skipped + r_passed + 1 - sym_failed))
failed=$((c_failed + r_failed + sym_failed))
skipped=$((c_skipped + r_skipped))
echo "== ctest $((c_total - c_failed - c_skipped))/$c_total (skipped $c_skipped), testthat $r_passed/$((r_passed + r_failed + r_skipped)) (skipped $r_skipped), symbols $((1 - sym_failed))/1; $(( $(date +%s) - t0 )) s"
echo "$passed passed, $failed failed, $skipped skipped"
echo "$passed passed, $failed failed"
[[ $core_rc -eq 0 && $r_rc -eq 0 && $failed -eq 0 && $passed -gt 0 ]]
