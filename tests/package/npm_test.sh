#!/usr/bin/env bash
# The npm package, as a user gets it: npm/build.sh packs it, a fresh folder
# installs the tarball with no network, and then the package's command,
# format() and its prettier plugin (prettier pinned by the lock file beside
# this script) must give the native program's bytes on the examples and the
# rendering pages.
#
#   tests/package/npm_test.sh BUILD_DIR QUILLON
#
# Skipped with a message without em++, node or npm, or when npm cannot
# install the pinned packages. Everything it installs stays in BUILD_DIR.
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "$1" && pwd)
QUILLON=$2

skip() {
  echo "SKIP: $*"
  exit 0
}
command -v em++ >/dev/null || skip "em++ not found (apt-get install emscripten node-acorn)"
command -v node >/dev/null || skip "node not found"
command -v npm >/dev/null || skip "npm not found"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

TARBALL=$(bash "$ROOT/npm/build.sh" "$BUILD/npm" | tail -n 1) || skip "npm/build.sh could not make the package"
[ -f "$TARBALL" ] || skip "npm/build.sh made no tarball"

# prettier, pinned, in the build folder; installed again when its lock changes.
PRETTIER_DIR=$BUILD/prettier-node
if ! cmp -s "$HERE/prettier/package-lock.json" "$PRETTIER_DIR/package-lock.json" ||
   [ ! -d "$PRETTIER_DIR/node_modules/prettier" ]; then
  rm -rf "$PRETTIER_DIR"
  mkdir -p "$PRETTIER_DIR"
  cp "$HERE/prettier/package.json" "$HERE/prettier/package-lock.json" "$PRETTIER_DIR/"
  (cd "$PRETTIER_DIR" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
    { rm -rf "$PRETTIER_DIR"; skip "npm ci could not install prettier"; }
fi
PRETTIER=$PRETTIER_DIR/node_modules/prettier/bin/prettier.cjs

# Scratch files outside the source tree: the native program passes standard
# input named as a file that git ignores through unchanged, and the build
# folder is one.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A fresh folder, the tarball installed from the file alone.
APP=$BUILD/npm-test/app
rm -rf "$APP"
mkdir -p "$APP"
cd "$APP"
echo '{"name": "app", "private": true}' > package.json
npm install --offline --no-audit --no-fund --loglevel=error "$TARBALL" ||
  { echo "FAIL: the tarball does not install offline"; exit 1; }
NPX_QUILLON=$APP/node_modules/.bin/quillon
[ -x "$NPX_QUILLON" ] || fail "the package installs no quillon command"

PAGES=("$ROOT"/examples/*.html "$ROOT"/tests/render/pages/*.html)

# The positional form and format(), with the settings editors and the
# files form use.
SETTINGS=("2 H H H html" "2 D D D" "t D,b D D rcmt,rcode" "4 H H H html,w60")
mkdir -p "$WORK/want"
for words in "${SETTINGS[@]}"; do
  read -r -a args <<<"$words"
  for page in "${PAGES[@]}"; do
    want=$WORK/want/$(basename "$page").${words// /_}
    "$QUILLON" "${args[@]}" < "$page" > "$want"
    # npx as a user types it for the editor form; the command itself for the rest.
    if [ "$words" = "${SETTINGS[0]}" ]; then
      npx --offline quillon "${args[@]}" < "$page" | cmp -s - "$want" ||
        fail "npx quillon $words differs on $page"
    else
      "$NPX_QUILLON" "${args[@]}" < "$page" | cmp -s - "$want" || fail "quillon $words differs on $page"
    fi
  done
done
# format() over the same rows, in one process.
node -e '
  const fs = require("fs");
  const {format} = require("quillon");
  const [szWant, ...aPages] = process.argv.slice(1);
  let nFailed = 0;
  for (const szFile of fs.readdirSync(szWant)) {
    const nDot = szFile.lastIndexOf(".");
    const szPage = aPages.find((p) => p.endsWith("/" + szFile.slice(0, nDot)));
    const args = szFile.slice(nDot + 1).split("_");
    const got = format(fs.readFileSync(szPage), {args});
    if (Buffer.compare(got, fs.readFileSync(szWant + "/" + szFile)) !== 0) {
      console.log("FAIL: format() with args " + args.join(" ") + " differs on " + szPage);
      ++nFailed;
    }
  }
  process.exitCode = nFailed ? 1 : 0;' "$WORK/want" "${PAGES[@]}" || failures=$((failures + 1))
# format()'s defaults and named options are the files form's.
page=${PAGES[0]}
for pair in "{}|--unit 2" "{\"unit\":\"t\",\"width\":40}|--unit t --width 40" \
            "{\"layout\":\"classic\",\"unit\":4,\"width\":\"off\"}|--layout classic --unit 4 --width off"; do
  json=${pair%%|*}
  read -r -a flags <<<"${pair#*|}"
  want=$("$QUILLON" "${flags[@]}" - < "$page")
  got=$(node -e 'process.stdout.write(require("quillon").format(require("fs").readFileSync(0, "utf8"), JSON.parse(process.argv[1])))' "$json" < "$page")
  [ "$want" = "$got" ] || fail "format($json) differs from quillon ${flags[*]}"
done
# A setting the engine cannot take is named in words.
message=$(node -e 'try { require("quillon").format("x", {unit: 99}) } catch (e) { console.log(e.message) }')
case $message in *"unit must be"*) ;; *) fail "a bad unit says: $message" ;; esac

# The files form: --check, --write and --stdin-filepath against the native
# program, in a folder whose name holds a space, with a tab .editorconfig.
tree() {
  rm -rf "$WORK/$1"
  mkdir -p "$WORK/$1/my site/sub"
  cp "${PAGES[@]}" "$WORK/$1/my site/"
  cp "${PAGES[0]}" "$WORK/$1/my site/sub/page.htm"
  printf 'root = true\n[sub/*]\nindent_style = tab\nmax_line_length = 50\n' > "$WORK/$1/my site/.editorconfig"
}
tree native
tree npm
(cd "$WORK/native" && "$QUILLON" --check "my site" > ../check.native 2>&1; echo "status $?" >> ../check.native)
(cd "$WORK/npm" && "$NPX_QUILLON" --check "my site" > ../check.npm 2>&1; echo "status $?" >> ../check.npm)
diff "$WORK/check.native" "$WORK/check.npm" || fail "--check reports differ"
(cd "$WORK/native" && "$QUILLON" --write "my site" > ../write.native 2>&1; echo "status $?" >> ../write.native)
(cd "$WORK/npm" && "$NPX_QUILLON" --write "my site" > ../write.npm 2>&1; echo "status $?" >> ../write.npm)
diff "$WORK/write.native" "$WORK/write.npm" || fail "--write reports differ"
diff -r "$WORK/native" "$WORK/npm" || fail "--write gives other files"
(cd "$WORK/npm" && "$NPX_QUILLON" --check "my site") || fail "--check fails after --write"
want=$("$QUILLON" --stdin-filepath "$WORK/native/my site/sub/x.html" < "${PAGES[0]}")
got=$("$NPX_QUILLON" --stdin-filepath "$WORK/native/my site/sub/x.html" < "${PAGES[0]}")
[ "$want" = "$got" ] || fail "--stdin-filepath does not follow .editorconfig as the native program"
# Template files: the language from the extension, as the native program
# takes it, here and in the prettier plugin below.
printf '{%% block content %%}\n<ul>\n{%% for x in xs %%}\n<li>{{ x }}</li>\n{%% endfor %%}\n</ul>\n{%% endblock %%}\n' \
  > "$WORK/template.txt"
for name in p.j2 p.njk p.twig p.html; do
  want=$("$QUILLON" --stdin-filepath "$WORK/$name" < "$WORK/template.txt")
  got=$("$NPX_QUILLON" --stdin-filepath "$WORK/$name" < "$WORK/template.txt")
  [ "$want" = "$got" ] || fail "--stdin-filepath $name differs from the native program"
done
[ "$("$QUILLON" --stdin-filepath "$WORK/p.j2" < "$WORK/template.txt")" != \
  "$("$QUILLON" --stdin-filepath "$WORK/p.html" < "$WORK/template.txt")" ] ||
  fail "the template page shows no difference between a template and a page"
# Standard input named as a file a walk skips comes back unchanged.
for name in node_modules/pkg/p.html .cache/p.html; do
  want=$(cd "$WORK" && "$QUILLON" --stdin-filepath "$name" < "${PAGES[0]}")
  got=$(cd "$WORK" && "$NPX_QUILLON" --stdin-filepath "$name" < "${PAGES[0]}")
  [ "$want" = "$got" ] && [ "$got" = "$(cat "${PAGES[0]}")" ] ||
    fail "--stdin-filepath $name is not passed through as the native program does"
done
mkdir -p "$WORK/empty"
"$NPX_QUILLON" --check "$WORK/empty" 2>/dev/null
[ $? -eq 2 ] || fail "--check on an empty folder does not fail with status 2"

# The prettier plugin: prettier --check and --write give Quillon's bytes,
# and .prettierrc's options map to the unit.
# printWidth is the width, 80 unless set.
for rc in '{}|2 H H H html,w80' '{"useTabs": true}|t H H H html,w80' '{"tabWidth": 4, "printWidth": 40}|4 H H H html,w40' \
          '{"quillonLayout": "classic"}|2 D D D w80'; do
  json=${rc%%|*}
  want_args=${rc#*|}
  read -r -a args <<<"$want_args"
  rm -rf "$APP/site"
  mkdir -p "$APP/site"
  cp "${PAGES[@]}" "$APP/site/"
  node -e 'const rc = JSON.parse(process.argv[1]); rc.plugins = ["quillon/prettier"];
           require("fs").writeFileSync("site/.prettierrc", JSON.stringify(rc))' "$json"
  if node "$PRETTIER" --check site >/dev/null 2>&1; then
    fail "prettier --check passes on unformatted pages with $json"
  fi
  node "$PRETTIER" --write site >/dev/null || fail "prettier --write fails with $json"
  for page in "${PAGES[@]}"; do
    cmp -s <("$QUILLON" "${args[@]}" < "$page") "site/$(basename "$page")" ||
      fail "prettier with $json differs from quillon $want_args on $(basename "$page")"
  done
  node "$PRETTIER" --check site >/dev/null 2>&1 || fail "prettier --check fails after --write with $json"
done
# A template file: its language from its extension.
rm -rf "$APP/site" && mkdir -p "$APP/site" && cp "$WORK/template.txt" "$APP/site/p.njk"
node "$PRETTIER" --plugin=quillon/prettier --write site/p.njk >/dev/null
cmp -s <("$QUILLON" --width 80 --stdin-filepath "$WORK/p.njk" < "$WORK/template.txt") site/p.njk ||
  fail "prettier on a .njk file differs from quillon --stdin-filepath p.njk"
# --plugin on the command line, without a .prettierrc.
rm -rf "$APP/site" && mkdir -p "$APP/site" && cp "${PAGES[0]}" "$APP/site/p.html"
node "$PRETTIER" --plugin=quillon/prettier --write site/p.html >/dev/null
cmp -s <("$QUILLON" 2 H H H html,w80 < "${PAGES[0]}") site/p.html || fail "prettier --plugin differs"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "npm package: command, format() and prettier plugin agree with the native program"
