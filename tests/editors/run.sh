#!/usr/bin/env bash
# Runs the editor recipes of docs/editors.md in the real editors, without a
# terminal, and compares each edited file byte for byte with what it must be.
#
#   tests/editors/run.sh QUILLON [EDITOR...]     EDITOR: vim, nvim or emacs (default: all)
#
# The Vim, Neovim and Emacs code is taken from the first vim, lua and elisp
# blocks of docs/editors.md, so the recipes users copy are the ones tested. An
# editor that is not installed is reported as "SKIP: ..." and does not fail the
# run. Exit status: 0 when every recipe that ran gave the expected file.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 QUILLON [vim|nvim|emacs]..." >&2
  exit 2
fi
quillon=$(realpath "$1") || exit 2
shift
[ -x "$quillon" ] || { echo "$0: $quillon is not executable" >&2; exit 2; }
[ $# -gt 0 ] || set -- vim nvim emacs

here=$(cd "$(dirname "$0")" && pwd)
doc=$here/../../docs/editors.md
fixtures=$here/fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The recipes call the program by name, as users install it.
mkdir "$work/bin" "$work/home"
ln -s "$quillon" "$work/bin/quillon"
export PATH="$work/bin:$PATH" SHELL=/bin/sh HOME="$work/home" LC_ALL=C.UTF-8
unset VIMINIT EXINIT MYVIMRC

failed=0

# Prints the first fenced block of docs/editors.md tagged $1.
snippet() {
  awk -v tag="$1" '$0 == "```" tag { on = 1; next } on && /^```/ { exit } on' "$doc"
}

# Copies fixture $2 to a file named after case $1 and prints its path.
fresh() {
  cp "$fixtures/$2.html" "$work/$1.html"
  echo "$work/$1.html"
}

# Compares the edited file $2 of case $1 with fixture $3's expected output; $4 is
# the editor's log.
verdict() {
  if cmp -s "$2" "$fixtures/$3.expected.html"; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    # Carriage returns shown as \r: a stray one is the usual fault.
    diff -u "$fixtures/$3.expected.html" "$2" | sed 's/\r/\\r/g; s/^/     /'
    [ -s "$4" ] && sed 's/^/     log: /' "$4"
    failed=1
  fi
}

# Runs Vim or Neovim ($1) on fixture $3 with the Ex script $4 and checks case $2.
vim_case() {
  local ed=$1 name=$2 fixture=$3 file
  file=$(fresh "$ed-$name" "$fixture")
  printf '%s\nwq\n' "$4" > "$work/script.vim"
  # -S runs the script after the file is loaded; stdin is not a terminal, as in CI.
  "$ed" -Es -u NONE -i NONE -N -S "$work/script.vim" "$file" </dev/null >"$work/log" 2>&1
  verdict "$ed: $name" "$file" "$fixture" "$work/log"
}

test_vim() {
  local ed=$1 config=$2
  snippet "$config" > "$work/config.$config"
  [ -s "$work/config.$config" ] || { echo "FAIL $ed: no $config block in docs/editors.md"; failed=1; return; }
  local load="source $work/config.$config"
  vim_case "$ed" "whole buffer, :%!" page '%!quillon 2 D D D'
  # What typing ! on a visual selection of lines 2-3 runs.
  vim_case "$ed" "selection, :'<,'>!" lines "2mark <
3mark >
'<,'>!quillon 2 D D D"
  vim_case "$ed" "whole buffer, :Quillon" page "$load
Quillon"
  vim_case "$ed" "selection, :'<,'>Quillon" lines "$load
2mark <
3mark >
'<,'>Quillon"
  vim_case "$ed" "CR LF file, :Quillon" crlf "$load
Quillon"
  vim_case "$ed" "CR LF file, :%!" crlf '%!quillon 2 D D D'
  if [ "$config" = vim ]; then
    # With the html filetype plugin loaded, as in a usual vimrc.
    vim_case "$ed" "gq with formatprg" page "$load
filetype plugin indent on
set filetype=html
normal! gggqG"
  fi
}

# Runs Emacs in batch mode on fixture $2 with the Lisp forms $3 and checks case $1.
emacs_case() {
  local name=$1 fixture=$2 file
  file=$(fresh "emacs-$name" "$fixture")
  emacs --batch -Q -l "$work/config.el" --eval "(progn
      (setq make-backup-files nil)
      (find-file \"$file\")
      $3
      (save-buffer))" >"$work/log" 2>&1
  verdict "emacs: $name" "$file" "$fixture" "$work/log"
}

test_emacs() {
  snippet elisp > "$work/config.el"
  [ -s "$work/config.el" ] || { echo "FAIL emacs: no elisp block in docs/editors.md"; failed=1; return; }
  # Lines 2-3 as the region: point at the start of line 2, point moved to line 4.
  local region='(goto-char (point-min)) (forward-line 1) (push-mark (point) t t) (forward-line 2)'
  # C-x h C-u M-| and C-u M-| on a region.
  emacs_case "whole buffer, C-u M-|" page \
    '(shell-command-on-region (point-min) (point-max) "quillon 2 D D D" t t)'
  emacs_case "region, C-u M-|" lines \
    "$region (shell-command-on-region (region-beginning) (region-end) \"quillon 2 D D D\" t t)"
  emacs_case "whole buffer, quillon-region" page '(call-interactively (function quillon-region))'
  emacs_case "region, quillon-region" lines \
    "(transient-mark-mode 1) $region (call-interactively (function quillon-region))"
  emacs_case "CR LF file, C-u M-|" crlf \
    '(shell-command-on-region (point-min) (point-max) "quillon 2 D D D" t t)'
  emacs_case "CR LF file, quillon-region" crlf '(call-interactively (function quillon-region))'
  # Too few arguments: the usage banner must not take the text's place.
  local file
  file=$(fresh "emacs-failure" lines)
  emacs --batch -Q -l "$work/config.el" --eval "(progn
      (find-file \"$file\")
      (let ((quillon-arguments '(\"2\"))) (call-interactively (function quillon-region)))
      (set-buffer-modified-p t)
      (let ((make-backup-files nil)) (save-buffer)))" >"$work/log" 2>&1
  if cmp -s "$file" "$fixtures/lines.html"; then
    echo "ok   emacs: failing run leaves the text alone"
  else
    echo "FAIL emacs: failing run leaves the text alone"
    diff -u "$fixtures/lines.html" "$file" | sed 's/^/     /'
    failed=1
  fi
}

for editor in "$@"; do
  case $editor in
    vim | nvim)
      if ! command -v "$editor" >/dev/null; then
        echo "SKIP: $editor not installed"
        continue
      fi
      if [ "$editor" = vim ]; then test_vim vim vim; else test_vim nvim lua; fi
      ;;
    emacs)
      if ! command -v emacs >/dev/null; then
        echo "SKIP: emacs not installed"
        continue
      fi
      test_emacs
      ;;
    *)
      echo "$0: unknown editor $editor" >&2
      exit 2
      ;;
  esac
done

exit "$failed"
