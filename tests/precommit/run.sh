#!/usr/bin/env bash
# Uses the repository's .pre-commit-hooks.yaml as a user would: a scratch
# project takes the hooks from a scratch copy of this repository, pre-commit
# installs them, and real commits of HTML pass or stop.
#
#   tests/precommit/run.sh PATH/TO/quillon
#
# Needs git and pre-commit (Debian package pre-commit); says SKIP and exits 0
# without them.
set -u

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH/TO/quillon" >&2
  exit 2
fi
for tool in git pre-commit; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 0
  fi
done

root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d /tmp/quillon-precommit-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The hooks are language: system, so quillon comes from the PATH.
mkdir "$scratch/bin"
ln -s "$(realpath "$1")" "$scratch/bin/quillon"
export PATH="$scratch/bin:$PATH"
# pre-commit keeps its clones here, and git needs a name for commits; no
# setting of the user's may change the outcome.
export PRE_COMMIT_HOME="$scratch/cache" HOME="$scratch/home"
export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org \
  GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org
mkdir "$HOME"

failed=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: expected [$2], got [$3]"
    failed=1
  fi
}

hooks="$scratch/hooks"
mkdir "$hooks"
cp "$root/.pre-commit-hooks.yaml" "$hooks/"
git -C "$hooks" init -q && git -C "$hooks" add . && git -C "$hooks" commit -qm hooks
rev=$(git -C "$hooks" rev-parse HEAD)

project="$scratch/project"
mkdir "$project"
cd "$project" || exit 1
git init -q
use_hook() {
  printf 'repos:\n  - repo: %s\n    rev: %s\n    hooks:\n      - id: %s\n' \
    "$hooks" "$rev" "$1" >.pre-commit-config.yaml
  git add .pre-commit-config.yaml
}
use_hook quillon
pre-commit install -q >/dev/null 2>&1 || pre-commit install >/dev/null
unformatted='<ul><li>a</li>
</ul>
'
formatted='<ul>
  <li>a</li>
</ul>
'

# --check: an unformatted page stops the commit and is named; other files
# are none of its business.
printf '%s' "$unformatted" >page.html
printf '%s' "$unformatted" >notes.txt
git add page.html notes.txt
out=$(git commit -qm first 2>&1)
check "check: unformatted page stops the commit" 1 $?
case $out in *page.html*) check "check: names the page" yes yes ;;
  *) check "check: names the page" "page.html in the output" "$out" ;; esac
check "check: the page is left as it was" "$unformatted" "$(cat page.html)
"
printf '%s' "$formatted" >page.html
git add page.html
git commit -qm first >/dev/null 2>&1
check "check: formatted page commits" 0 $?

# --write: the page is formatted in place, the commit stops for review, and
# goes through once the change is staged.
use_hook quillon-write
mkdir site
printf '%s' "$unformatted" >site/b.htm
printf '%s' "$formatted" >site/c.html
git add site
git commit -qm second >/dev/null 2>&1
check "write: a changed page stops the commit" 1 $?
check "write: the page is formatted" "$formatted" "$(cat site/b.htm)
"
git add site
git commit -qm second >/dev/null 2>&1
check "write: then the commit goes through" 0 $?
check "write: nothing left over" "" "$(git status --porcelain)"

# Settings from .editorconfig alone: the hooks take no args:, and the page
# must be indented as the project's file says, for --check and --write.
printf 'root = true\n[*.html]\nindent_size = 4\n[legacy/*.html]\nquillon_layout = classic\n' \
  >.editorconfig
git add .editorconfig
git commit -qm settings --no-verify >/dev/null 2>&1
use_hook quillon
four='<ul>
    <li>a</li>
</ul>
'
mkdir -p legacy
printf '%s' "$formatted" >settings.html
git add settings.html
out=$(git commit -qm third 2>&1)
check "editorconfig: two spaces stop the commit where the file asks for four" 1 $?
case $out in *settings.html*) check "editorconfig: names the page" yes yes ;;
  *) check "editorconfig: names the page" "settings.html in the output" "$out" ;; esac
printf '%s' "$four" >settings.html
git add settings.html
git commit -qm third >/dev/null 2>&1
check "editorconfig: four spaces commit" 0 $?

use_hook quillon-write
# Under the classic layout the textarea's lines take the level; the html
# layout would keep them as they are.
old='<div>
<textarea>
x
</textarea>
</div>
'
printf '%s' "$old" >legacy/old.html
git add legacy
git commit -qm fourth >/dev/null 2>&1
check "editorconfig write: the page is changed" 1 $?
check "editorconfig write: four spaces, classic layout" "$(printf '%s' "$old" | quillon 4 D D D)" \
  "$(cat legacy/old.html)"
check "editorconfig write: the written page is formatted" "" \
  "$(quillon --check --quiet legacy/old.html)"
git add legacy
git commit -qm fourth >/dev/null 2>&1
check "editorconfig write: then the commit goes through" 0 $?

# The README's configuration, as a user copies it: a local hook, no address.
readme_config=$(awk '$0 == "<!-- tests/precommit/run.sh commits through this block. -->" { on = 1; next }
  on && /^```yaml/ { inside = 1; next } inside && /^```/ { exit } inside' "$root/README.md")
if [ -z "$readme_config" ]; then
  check "README: the pre-commit block is found" "a yaml block" ""
else
  printf '%s\n' "$readme_config" >.pre-commit-config.yaml
  git add .pre-commit-config.yaml
  printf '%s' "$unformatted" >readme.html
  git add readme.html
  git commit -qm fifth >/dev/null 2>&1
  check "README config: an unformatted page stops the commit" 1 $?
  # Four spaces: the project's .editorconfig above asks for them.
  printf '%s' "$four" >readme.html
  git add readme.html
  git commit -qm fifth >/dev/null 2>&1
  check "README config: a formatted page commits" 0 $?
fi

exit $failed
