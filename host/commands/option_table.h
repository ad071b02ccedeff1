// One table drives a command's options and its help: each option's name, the name of its value,
// its line of help, and what takes the value. The parse, the usage line and the option list of
// --help are all made from it, so an option cannot be taken without being listed, nor listed
// without being taken.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Option {
  const char* name;   // without the leading "--"
  const char* value;  // the value's name in the help; nullptr for a flag
  const char* help;
  // Takes the value (a flag's is ""): "" when it was taken, else the one line saying what is
  // wrong with it.
  std::function<std::string(const std::string& value)> take;
};
using OptionTable = std::vector<Option>;

// How a command's line is read. The commands came to read theirs in three ways, and each keeps
// its own, so that every line a user has typed means what it meant.
struct OptionGrammar {
  bool valueAfterEquals;    // --name=VALUE as well as --name VALUE
  bool emptyValueRefused;   // a value of "" is a missing one
  bool singleDashOption;    // "-x" is an (unknown) option rather than an operand
  bool doubleDashEnds;      // a lone "--" makes everything after it an operand
  const char* unknownHint;  // after "unknown option --name"
  // The line for an option whose value is missing.
  std::string (*needsValue)(const Option& option);
};

// Reads the arguments after the command's name: the options through the table, in the order
// given, and everything else into operands, in order. False with error set to one line (no
// command name before it, no line end) at the first argument that is wrong.
bool ParseOptions(const OptionTable& table, const OptionGrammar& grammar,
                  const std::vector<std::string>& arguments, std::vector<std::string>& operands,
                  std::string& error);

// "[--title T] [--subtitle S] [--drums]": every option but --help, for a usage line.
std::string OptionSynopsis(const OptionTable& table);
// A line an option for --help: "  --name VALUE", its help in a column beside it.
std::string OptionList(const OptionTable& table);

// Takers for the plain cases: a flag that is set, a text that is kept as given.
std::function<std::string(const std::string&)> SetFlag(bool& flag);
std::function<std::string(const std::string&)> KeepText(std::string& text);
