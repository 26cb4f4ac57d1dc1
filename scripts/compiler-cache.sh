# Shared by the scripts that build (sourced, from the checkout's root): when
# ccache is installed, the array "compiler_cache" holds the CMake settings
# that compile through it, else nothing. Paths are taken relative to the
# checkout, so a fresh clone elsewhere (as CI makes) finds what an earlier
# build on this machine compiled; the cache is ccache's own, ~/.cache/ccache.
compiler_cache=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
  compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
