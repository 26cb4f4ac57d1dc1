# Shared by the scripts in scripts/windows (sourced): where the cross-built
# Qt lives and which version it is.
windows_cache=${LUMEDRA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumedra-windows}
# The host Qt's version: its moc, rcc and uic build for the target too.
windows_qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
windows_qt=$windows_cache/qt-${windows_qt_version%%+*}
# nlohmann-json, Boost's headers and GoogleTest for Windows (build-libraries.sh).
windows_libraries=$windows_cache/libraries
