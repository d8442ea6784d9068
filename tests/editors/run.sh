#!/usr/bin/env bash
# Runs the editor recipes of docs/editors.md in the real editors, without a
# terminal, and compares each edited file byte for byte with what it must be.
#
#   tests/editors/run.sh QUILLON [EDITOR...]     EDITOR: vim, nvim or emacs (default: all)
#
# The Vim, ALE, Neovim and Emacs code is taken from the first vim, "vim ale",
# lua and elisp blocks of docs/editors.md, so the recipes users copy are the
# ones tested. What a recipe must give is what the filter itself gives on the
# same bytes (or, for a selection, on those lines), so these tests check how
# the editor carries the text, not the layout. With quillon failing or
# missing, the file must come back byte for byte and the cursor stay on its
# line. An editor that is not installed is reported as "SKIP: ..." and does
# not fail the run; without vim-ale only the ALE cases are left out. Exit
# status: 0 when every recipe that ran gave the expected file.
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
ale=/usr/share/vim-ale
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The arguments every recipe in docs/editors.md passes.
args=(2 H H H html)

# The recipes call the program by name, as users install it. Three PATHs: with
# it, with a stand-in that fails as a mistyped command does (the usage banner
# on standard output, status 2), and without any quillon at all.
mkdir "$work/bin" "$work/failing" "$work/home"
ln -s "$quillon" "$work/bin/quillon"
printf '#!/bin/sh\necho "usage: quillon UNIT INDENT-TAGS LINE-TAGS PRE-TAGS"\nexit 2\n' > "$work/failing/quillon"
chmod +x "$work/failing/quillon"
without=
IFS=: read -ra dirs <<< "$PATH"
for dir in "${dirs[@]}"; do
  [ -x "$dir/quillon" ] || without=${without:+$without:}$dir
done
with_path=$work/bin:$without
failing_path=$work/failing:$without
export SHELL=/bin/sh HOME="$work/home" LC_ALL=C.UTF-8
unset VIMINIT EXINIT MYVIMRC

failed=0

# Prints the first fenced block of docs/editors.md whose info string is $1.
snippet() {
  awk -v tag="$1" '$0 == "```" tag { on = 1; next } on && /^```/ { exit } on' "$doc"
}

# What the filter makes of fixture $1 whole, and of its lines 2-3 with the
# rest around them; printed as a path.
want_whole() {
  [ -f "$work/want-$1" ] || "$quillon" "${args[@]}" < "$fixtures/$1.html" > "$work/want-$1"
  echo "$work/want-$1"
}
want_lines() {
  if [ ! -f "$work/want-$1-lines" ]; then
    { sed -n 1p "$fixtures/$1.html"
      sed -n 2,3p "$fixtures/$1.html" | "$quillon" "${args[@]}"
      sed -n '4,$p' "$fixtures/$1.html"; } > "$work/want-$1-lines"
  fi
  echo "$work/want-$1-lines"
}

# Copies fixture $2 to a file named after case $1, in $folder, and prints
# its path.
folder=$work
fresh() {
  cp "$fixtures/$2.html" "$folder/$1.html"
  echo "$folder/$1.html"
}

# The recipes pass the buffer's path with --stdin-filepath: in a folder whose
# name holds a space, under a .editorconfig that asks for tabs, the file must
# come out as `quillon --stdin-filepath` makes it (tabs), and `quillon --check`
# must then pass on it.
spaced="$work/my site"
mkdir "$spaced"
printf 'root = true\n[*.html]\nindent_style = tab\n' > "$spaced/.editorconfig"
want_settings() {
  if [ ! -f "$work/want-$1-settings" ]; then
    "$quillon" --stdin-filepath "$spaced/$1.html" < "$fixtures/$1.html" > "$work/want-$1-settings"
    # Not what the positional defaults give: the settings were read.
    cmp -s "$work/want-$1-settings" "$(want_whole "$1")" &&
      { echo "FAIL the tab .editorconfig changes nothing on $1"; failed=1; }
  fi
  echo "$work/want-$1-settings"
}
# After a case in $spaced: --check passes on what the editor wrote.
check_spaced() {
  "$quillon" --check "$spaced" >"$work/check" 2>&1 ||
    { echo "FAIL $1: quillon --check fails after it"; sed 's/^/     /' "$work/check"; failed=1; }
  rm -f "$spaced"/*.html
}

# Compares the edited file $2 of case $1 with $3; $4 is the editor's log; $5,
# when given, the cursor the editor reported in $work/cursor.
verdict() {
  local why=
  cmp -s "$2" "$3" || why="the file differs"
  if [ -n "${5:-}" ] && [ "$(cat "$work/cursor" 2>/dev/null)" != "$5" ]; then
    why="${why:+$why; }cursor $(cat "$work/cursor" 2>/dev/null), not $5"
  fi
  if [ -z "$why" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: $why"
    # Carriage returns shown as \r: a stray one is the usual fault.
    diff -u "$3" "$2" | sed 's/\r/\\r/g; s/^/     /'
    [ -s "$4" ] && sed 's/^/     log: /' "$4"
    failed=1
  fi
}

# vim_case EDITOR NAME FIXTURE WANT PATH LINE SCRIPT: runs Vim or Neovim on a
# copy of FIXTURE with the cursor on LINE, then the Ex script SCRIPT, and
# checks that the file is WANT and the cursor is on LINE again (LINE empty:
# the cursor is not checked).
vim_case() {
  local ed=$1 name=$2 fixture=$3 want=$4 path=$5 line=$6 file
  file=$(fresh "$ed-${name//[^a-zA-Z0-9]/_}" "$fixture")
  rm -f "$work/cursor"
  { [ -z "$line" ] || echo "call cursor($line, 1)"
    echo "$7"
    echo "call writefile([string(line('.'))], '$work/cursor')"
    echo "wq"; } > "$work/script.vim"
  # -S runs the script after the file is loaded; stdin is not a terminal, as in CI.
  PATH=$path "$ed" -Es -u NONE -i NONE -N -S "$work/script.vim" "$file" </dev/null >"$work/log" 2>&1
  verdict "$ed: $name" "$file" "$want" "$work/log" "$line"
}

test_vim() {
  local ed=$1 config=$2
  snippet "$config" > "$work/config.$config"
  [ -s "$work/config.$config" ] || { echo "FAIL $ed: no $config block in docs/editors.md"; failed=1; return; }
  local load="source $work/config.$config" sel="2mark <
3mark >"
  local page lines crlf
  page=$(want_whole page) lines=$(want_lines lines) crlf=$(want_whole crlf)
  # The one-liners, as typed.
  vim_case "$ed" "whole buffer, :%!" page "$page" "$with_path" "" '%!quillon 2 H H H html'
  vim_case "$ed" "selection, :'<,'>!" lines "$lines" "$with_path" "" "$sel
'<,'>!quillon 2 H H H html"
  vim_case "$ed" "CR LF file, :%!" crlf "$crlf" "$with_path" "" '%!quillon 2 H H H html'
  # The recipe: the text changes only when quillon succeeds; the cursor stays.
  vim_case "$ed" "whole buffer, :Quillon" page "$page" "$with_path" 3 "$load
Quillon"
  vim_case "$ed" "selection, :'<,'>Quillon" lines "$lines" "$with_path" 4 "$load
$sel
'<,'>Quillon"
  vim_case "$ed" "CR LF file, :Quillon" crlf "$crlf" "$with_path" 2 "$load
Quillon"
  vim_case "$ed" "quillon missing, :Quillon" page "$fixtures/page.html" "$without" 3 "$load
Quillon"
  vim_case "$ed" "quillon missing, :'<,'>Quillon" lines "$fixtures/lines.html" "$without" 4 "$load
$sel
'<,'>Quillon"
  vim_case "$ed" "quillon missing, CR LF file, :Quillon" crlf "$fixtures/crlf.html" "$without" 3 "$load
Quillon"
  vim_case "$ed" "quillon failing, :Quillon" page "$fixtures/page.html" "$failing_path" 3 "$load
Quillon"
  folder=$spaced
  vim_case "$ed" "tab .editorconfig, folder with a space, :Quillon" page "$(want_settings page)" \
    "$with_path" "" "$load
Quillon"
  check_spaced "$ed: :Quillon with .editorconfig"
  vim_case "$ed" "tab .editorconfig, folder with a space, :%! with %:p:S" page \
    "$(want_settings page)" "$with_path" "" '%!quillon --stdin-filepath %:p:S'
  check_spaced "$ed: :%! with .editorconfig"
  vim_case "$ed" "tab .editorconfig, quillon missing, :Quillon" page "$fixtures/page.html" \
    "$without" 3 "$load
Quillon"
  rm -f "$spaced"/*.html
  folder=$work
  if [ "$config" = vim ]; then
    # With the html filetype plugin loaded, as in a usual vimrc.
    vim_case "$ed" "gq with formatexpr" page "$page" "$with_path" "" "$load
filetype plugin indent on
set filetype=html
normal! gggqG"
    vim_case "$ed" "quillon missing, gq with formatexpr" page "$fixtures/page.html" "$without" "" "$load
filetype plugin indent on
set filetype=html
normal! gggqG"
  fi
  test_ale "$ed"
}

# ALE's :ALEFix runs the fixer as a job; the script waits until ALE has taken
# its output (or given up), as the editor's event loop would.
test_ale() {
  local ed=$1
  if [ ! -f "$ale/plugin/ale.vim" ]; then
    # Not "SKIP:": ctest would take the whole editor's run as skipped.
    echo "note: $ed: ALE cases not run, ALE is not installed (apt-get install vim-ale)"
    return
  fi
  snippet "vim ale" > "$work/config.ale"
  [ -s "$work/config.ale" ] || { echo "FAIL $ed: no \"vim ale\" block in docs/editors.md"; failed=1; return; }
  local run="set runtimepath^=$ale
runtime plugin/ale.vim
let g:ale_linters_explicit = 1
source $work/config.ale
set filetype=html
ALEFix
let g:quillon_waited = 0
while g:quillon_waited < 250 && !empty(get(g:, 'ale_fix_buffer_data', {}))
  sleep 20m
  let g:quillon_waited += 1
endwhile"
  vim_case "$ed" "ALE, whole buffer" page "$(want_whole page)" "$with_path" 3 "$run"
  vim_case "$ed" "ALE, CR LF file" crlf "$(want_whole crlf)" "$with_path" 2 "$run"
  vim_case "$ed" "ALE, quillon missing" page "$fixtures/page.html" "$without" 3 "$run"
  vim_case "$ed" "ALE, quillon missing, CR LF file" crlf "$fixtures/crlf.html" "$without" 3 "$run"
  vim_case "$ed" "ALE, quillon failing" page "$fixtures/page.html" "$failing_path" 3 "$run"
  folder=$spaced
  vim_case "$ed" "ALE, tab .editorconfig, folder with a space" page "$(want_settings page)" \
    "$with_path" "" "$run"
  check_spaced "$ed: ALE with .editorconfig"
  folder=$work
}

# emacs_case NAME FIXTURE WANT PATH FORMS: runs Emacs in batch mode on a copy of
# FIXTURE with the Lisp FORMS, saves the buffer whatever happened, and checks
# that the file is WANT. FORMS may write "kept" to $work/cursor, when the
# cursor is checked.
emacs_case() {
  local name=$1 fixture=$2 want=$3 path=$4 file cursor=
  file=$(fresh "emacs-${name//[^a-zA-Z0-9]/_}" "$fixture")
  rm -f "$work/cursor"
  case $5 in *quillon-cursor*) cursor=kept ;; esac
  PATH=$path emacs --batch -Q -l "$work/config.el" --eval "(progn
      (setq make-backup-files nil)
      (find-file \"$file\")
      (defun quillon-cursor (ok)
        (with-temp-file \"$work/cursor\" (insert (if ok \"kept\" \"moved\"))))
      $5
      (set-buffer-modified-p t)
      (save-buffer))" >"$work/log" 2>&1
  verdict "emacs: $name" "$file" "$want" "$work/log" "$cursor"
}

test_emacs() {
  snippet elisp > "$work/config.el"
  [ -s "$work/config.el" ] || { echo "FAIL emacs: no elisp block in docs/editors.md"; failed=1; return; }
  # Lines 2-3 as the region: point at the start of line 2, point moved to line 4.
  local region='(goto-char (point-min)) (forward-line 1) (push-mark (point) t t) (forward-line 2)'
  local page lines crlf
  page=$(want_whole page) lines=$(want_lines lines) crlf=$(want_whole crlf)
  # C-x h C-u M-| and C-u M-| on a region.
  emacs_case "whole buffer, C-u M-|" page "$page" "$with_path" \
    '(shell-command-on-region (point-min) (point-max) "quillon 2 H H H html" t t)'
  emacs_case "region, C-u M-|" lines "$lines" "$with_path" \
    "$region (shell-command-on-region (region-beginning) (region-end) \"quillon 2 H H H html\" t t)"
  emacs_case "CR LF file, C-u M-|" crlf "$crlf" "$with_path" \
    '(shell-command-on-region (point-min) (point-max) "quillon 2 H H H html" t t)'
  # quillon-region: point stays with its text, which moves to other lines.
  emacs_case "whole buffer, quillon-region" page "$page" "$with_path" \
    '(search-forward "<td>") (call-interactively (function quillon-region))
     (quillon-cursor (looking-at "a</td>"))'
  emacs_case "region, quillon-region" lines "$lines" "$with_path" \
    "(transient-mark-mode 1) $region (call-interactively (function quillon-region))"
  emacs_case "CR LF file, quillon-region" crlf "$crlf" "$with_path" \
    '(search-forward "<li>") (call-interactively (function quillon-region))
     (quillon-cursor (looking-at "a</li>"))'
  # Failing or missing: the text stays, and point on its line.
  local stays='(forward-line 2) (let ((line (line-number-at-pos)) (at (point)))
     (call-interactively (function quillon-region))
     (quillon-cursor (and (= line (line-number-at-pos)) (= at (point)))))'
  emacs_case "quillon missing, quillon-region" page "$fixtures/page.html" "$without" "$stays"
  emacs_case "quillon missing, CR LF file, quillon-region" crlf "$fixtures/crlf.html" "$without" "$stays"
  emacs_case "quillon missing, region, quillon-region" lines "$fixtures/lines.html" "$without" \
    "(transient-mark-mode 1) $region (call-interactively (function quillon-region))"
  emacs_case "quillon failing, quillon-region" page "$fixtures/page.html" "$failing_path" "$stays"
  folder=$spaced
  emacs_case "tab .editorconfig, folder with a space, quillon-region" page "$(want_settings page)" \
    "$with_path" '(call-interactively (function quillon-region))'
  check_spaced "emacs: quillon-region with .editorconfig"
  emacs_case "tab .editorconfig, quillon missing, quillon-region" page "$fixtures/page.html" \
    "$without" "$stays"
  rm -f "$spaced"/*.html
  folder=$work
  # Too few arguments: the usage banner must not take the text's place.
  emacs_case "too few arguments, quillon-region" lines "$fixtures/lines.html" "$with_path" \
    "(let ((quillon-arguments '(\"2\"))) $stays)"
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
