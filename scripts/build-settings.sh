# Shared by the scripts that build for a site (sourced): takes the script's
# arguments, each a -DLUMEDRA_*=value CMake setting, into the array
# "settings", and stops the script on anything else.
#
#   read_build_settings SCRIPT_NAME "$@"
read_build_settings() {
  local script=$1 argument
  shift
  settings=()
  for argument in "$@"; do
    case $argument in
      -DLUMEDRA_*=*) settings+=("$argument") ;;
      *) echo "$script: not a -DLUMEDRA_*=value setting: $argument" >&2; exit 2 ;;
    esac
  done
}
