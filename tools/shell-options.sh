# SPDX-License-Identifier: GPL-2.0-or-later
# The options every shell tool takes; sourced by the tools, after which
#   tool_options NAME "$@"; shift "$tool_skip"
# handles them: -h or --help prints the tool's usage (the comment at the top
# of the script) on standard output, --version its name and the suite's
# version, both with status 0. Any other argument that starts with "-" is
# refused with the usage line on standard error and status 2, so that an
# option is never taken for a directory or a package name. A first "--"
# ends the options (tool_skip is then 1, else 0): what follows is taken as
# it is.

# shellcheck shell=sh disable=SC2034  # tool_skip is for the tool that sources this
tool_script=$0

# The comment block after the licence line, without its "# ".
tool_usage() {
  sed -n '3,$ { /^#/!q; s/^# \{0,1\}//p; }' "$tool_script"
}

tool_version() {
  version=$(sed -n 's/^project([^ ]* VERSION \([^ )]*\).*/\1/p' \
    "$(dirname -- "$tool_script")/../CMakeLists.txt" 2>/dev/null || true)
  echo "${version:-unknown}"
}

tool_options() {
  tool_name=$1
  shift
  tool_skip=0
  if [ "${1-}" = "--" ]; then
    tool_skip=1
    return 0
  fi
  for arg in "$@"; do
    case "$arg" in
      -h | --help)
        tool_usage
        exit 0
        ;;
      --version)
        echo "$tool_name $(tool_version)"
        exit 0
        ;;
    esac
  done
  for arg in "$@"; do
    case "$arg" in
      -*)
        echo "$tool_name: unknown option $arg" >&2
        tool_usage | grep '^Usage:' >&2 || true
        exit 2
        ;;
    esac
  done
}

# A path as an argument of cd, mkdir and the like: "./" before a relative
# name that starts with "-", which they would take for an option.
tool_path() {
  case "$1" in
    -*) printf '%s\n' "./$1" ;;
    *) printf '%s\n' "$1" ;;
  esac
}
