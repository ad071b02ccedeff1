/*
 * Parses command arguments against a table of options and builds the help texts from the same
 * table. ParseOptions separates name from value, looks the name up and hands the value to the
 * option's take callback, which returns an error text or an empty string; SetFlag and KeepText
 * make such callbacks. Parsing stops at the first error, with the options before it already
 * applied.
 */
#include "host/commands/option_table.h"

namespace {

constexpr size_t kHelpColumn = 26;

const Option* FindOption(const OptionTable& table, const std::string& name) {
  for (const Option& option : table)
    if (name == option.name) return &option;
  return nullptr;
}

// A lone "-" is an operand under either grammar. With singleDashOption "-x" counts as an option,
// and ParseOptions then reports it as unknown because it looks up only names after "--".
bool LooksLikeOption(const std::string& argument, const OptionGrammar& grammar) {
  if (grammar.singleDashOption) return argument.size() > 1 && argument[0] == '-';
  return argument.starts_with("--");
}

}  // namespace

bool ParseOptions(const OptionTable& table, const OptionGrammar& grammar,
                  const std::vector<std::string>& arguments, std::vector<std::string>& operands,
                  std::string& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || !LooksLikeOption(argument, grammar)) {
      operands.push_back(argument);
      continue;
    }
    if (grammar.doubleDashEnds && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Only the first equals sign splits, so "--name=a=b" gives the value "a=b". Without one,
    // substr takes the whole argument.
    const size_t equals = grammar.valueAfterEquals ? argument.find('=') : std::string::npos;
    const std::string written = argument.substr(0, equals);  // "--name", or "-x"
    const Option* option =
        written.starts_with("--") ? FindOption(table, written.substr(2)) : nullptr;
    if (!option) {
      error = "unknown option " + written + grammar.unknownHint;
      return false;
    }
    std::string value;
    if (!option->value) {
      if (equals != std::string::npos) {
        error = "option " + written + " takes no value";
        return false;
      }
    } else if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like, even with leading dashes, and is
      // skipped as an argument of its own.
      value = arguments[++i];
    } else {
      error = grammar.needsValue(*option);
      return false;
    }
    if (option->value && grammar.emptyValueRefused && value.empty()) {
      error = grammar.needsValue(*option);
      return false;
    }
    error = option->take(value);
    if (!error.empty()) return false;
  }
  return true;
}

std::string OptionSynopsis(const OptionTable& table) {
  std::string synopsis;
  for (const Option& option : table) {
    if (std::string(option.name) == "help") continue;  // every command has it
    if (!synopsis.empty()) synopsis += ' ';
    synopsis += std::string("[--") + option.name;
    if (option.value) synopsis += std::string(" ") + option.value;
    synopsis += ']';
  }
  return synopsis;
}

std::string OptionList(const OptionTable& table) {
  std::string text;
  for (const Option& option : table) {
    std::string left = std::string("  --") + option.name;
    if (option.value) left += std::string(" ") + option.value;
    // "  --out FILE" has 12 characters and is padded to 26; a left part of 26 or more gets one
    // space, so its help text starts further right.
    if (left.size() < kHelpColumn)
      left.resize(kHelpColumn, ' ');
    else
      left += ' ';
    text += left + option.help + "\n";
  }
  return text;
}

// The callback keeps a reference, so the flag must outlive the table that holds it.
std::function<std::string(const std::string&)> SetFlag(bool& flag) {
  return [&flag](const std::string&) {
    flag = true;
    return std::string();
  };
}

// When an option is repeated, the last value replaces the earlier ones.
std::function<std::string(const std::string&)> KeepText(std::string& text) {
  return [&text](const std::string& value) {
    text = value;
    return std::string();
  };
}
