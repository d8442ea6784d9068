// Turning the command line into run settings. Nothing here reads or writes a
// stream.
#ifndef QUILLON_CLI_ARGS_H_
#define QUILLON_CLI_ARGS_H_

#include <string>
#include <string_view>

#include "engine/engine.h"

namespace quillon {

enum class Command { kFormat, kUsage, kHelp, kVersion };

struct Args {
  Command command = Command::kUsage;
  FormatConfig cfg;  // filled for kFormat; szBase is left to the engine
};

// Reads argv[1..argc). Fewer than four arguments is a usage error, except a
// lone -h/--help or --version. The options (rcmt, rcode, html, and the
// html layout's width as an item "w" and digits: "html,w120") are read only
// when exactly five arguments are given.
[[nodiscard]] Args ParseArgs(int argc, const char* const* argv);

// The indentation unit from the first byte of szArg, taken as a signed byte:
// "t" gives kUnitTab, any other byte its code minus '0' ("2" gives 2, "12"
// gives 1, an empty argument -48).
[[nodiscard]] int UnitFromArg(std::string_view szArg);

// A list argument: a leading capital D stands for szDefault followed directly
// by the rest ("D,b,i", "Dspan"); anything else is the list itself.
[[nodiscard]] std::string ExpandList(std::string_view szArg, std::string_view szDefault);

// The five-line usage banner, each line ending in '\n'. The rule is drawn in
// UTF-8 box-drawing characters when bUtf8, else in the two-byte code page 949
// form that older consoles show.
[[nodiscard]] std::string Banner(bool bUtf8, std::string_view szHomepage);

}  // namespace quillon

#endif  // QUILLON_CLI_ARGS_H_
