// One long line of deeply and irregularly nested div/ul/li/td markup: the
// case where a formatter that looks for each opening tag's closing tag on the
// rest of the line can turn quadratic. bench/gen_nested writes it to a file;
// bench/engine_bench.cc feeds it to the engine directly.
#ifndef QUILLON_BENCH_NESTED_LINE_H_
#define QUILLON_BENCH_NESTED_LINE_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define kNestedDefaultSeed 20261215u

// Fills p[0, nLen) with the line, no line feed. The bytes depend only on nLen
// and nSeed (0 means kNestedDefaultSeed), never on the machine. With bLines,
// text runs break into lines of about 80 bytes instead.
void GenerateNestedLine(char* p, size_t nLen, uint64_t nSeed, int bLines);

#ifdef __cplusplus
}
#endif

#endif  // QUILLON_BENCH_NESTED_LINE_H_
