# shellcheck shell=bash
# Sourced by the upgrade checks: the previous release's tree, checked out
# from the commit in packaging/previous-release into a fixed folder (so that
# the compiler cache finds its files again) for its own scripts to build.
# The caller defines fail; remove_previous_tree belongs in its EXIT trap.

previous_commit=$(grep -v '^#' packaging/previous-release)

# The tree into the folder $1 (previous_tree from then on).
check_out_previous_release() {
  previous_tree=$1
  git cat-file -e "$previous_commit^{commit}" \
    || fail "no commit $previous_commit in this clone: the check needs the history"
  remove_previous_tree
  git worktree add --detach --quiet "$previous_tree" "$previous_commit"
}

remove_previous_tree() {
  [ -n "${previous_tree:-}" ] || return 0
  git worktree remove --force "$previous_tree" 2>/dev/null || rm -rf "$previous_tree"
  git worktree prune
}
