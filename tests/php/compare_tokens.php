<?php
// Formats PHP files with quillon and compares PHP's own tokens before and
// after: only blanks outside strings may change (T_WHITESPACE, the blanks of
// T_INLINE_HTML and those an open or close tag takes along). With a removal
// word in the arguments the markup between the regions may lose comments,
// so there only the program's tokens are compared.
//
// php compare_tokens.php QUILLON LIST 'ARGS' ['ARGS'...]
//   LIST: a file holding one path per line; each ARGS: quillon's arguments,
//   separated by blanks. Prints "ARGS: N files, M differ" for each, and the
//   first differing files with their first differing token. Status 1 when
//   any file differs.

if ($argc < 4) {
    fwrite(STDERR, "usage: php compare_tokens.php QUILLON LIST 'ARGS' ['ARGS'...]\n");
    exit(2);
}
$quillon = $argv[1];
$paths = file($argv[2], FILE_IGNORE_NEW_LINES | FILE_SKIP_EMPTY_LINES);

function tokens(string $text, bool $programOnly): array {
    $out = [];
    foreach (token_get_all($text) as $token) {
        if (!is_array($token)) {
            $out[] = $token;
            continue;
        }
        [$id, $bytes] = $token;
        if ($id === T_WHITESPACE) continue;
        if ($id === T_INLINE_HTML && $programOnly) continue;
        if ($id === T_INLINE_HTML || $id === T_OPEN_TAG || $id === T_CLOSE_TAG) {
            $bytes = preg_replace('/[ \t\r\n\f]+/', '', $bytes);
            if ($bytes === '') continue;
        }
        $out[] = token_name($id) . ' ' . $bytes;
    }
    return $out;
}

// A token on one line of a report.
function shown(string $token): string {
    return json_encode(substr($token, 0, 80), JSON_UNESCAPED_SLASHES | JSON_INVALID_UTF8_SUBSTITUTE);
}

$status = 0;
foreach (array_slice($argv, 3) as $argString) {
    $args = preg_split('/\s+/', trim($argString));
    $programOnly = preg_match('/rcmt|rcode/', $argString) === 1;
    $files = 0;
    $differ = [];
    foreach ($paths as $path) {
        $text = file_get_contents($path);
        if ($text === false) continue;
        $proc = proc_open(array_merge([$quillon], $args), [0 => ['file', $path, 'r'], 1 => ['pipe', 'w']],
                          $pipes);
        $formatted = stream_get_contents($pipes[1]);
        fclose($pipes[1]);
        ++$files;
        if (proc_close($proc) !== 0) {
            $differ[] = "$path: quillon failed";
            continue;
        }
        $before = tokens($text, $programOnly);
        $after = tokens($formatted, $programOnly);
        if ($before === $after) continue;
        $n = 0;
        while ($n < count($before) && $n < count($after) && $before[$n] === $after[$n]) ++$n;
        $was = shown($before[$n] ?? '(end)');
        $now = shown($after[$n] ?? '(end)');
        $differ[] = "$path: token $n was $was, now $now";
    }
    printf("%s: %d files, %d differ\n", $argString, $files, count($differ));
    foreach (array_slice($differ, 0, 10) as $line) echo "  $line\n";
    if ($differ) $status = 1;
}
exit($status);
