#include "tests/support/shell_commands.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <utility>

namespace {

// Stands for a C++ expression between two literals: a word whose value the text cannot know.
constexpr char kUnknown = '\x01';

// Shell text with the file line of each of its characters.
struct ShellText {
  std::string text;
  std::vector<int> lines;
};

struct Word {
  std::string text;  // with quotes and escapes taken off
  std::string raw;   // as written
  size_t at = 0;
  bool literal = true;  // no expansion in it
};

// What the next word of a command is.
enum class Mode {
  kCommand,   // a command (after an assignment or a keyword too)
  kArgument,  // an argument: not looked at
  kWrapped,   // after timeout, env, xvfb-run ...: the first program among the words
  kLookup,    // after command -v, which, type: each word names a program
  kShell,     // after sh, bash, su: -c gives a script
  kScript,    // the script of sh -c or of trap
  kForName,   // the variable of a for loop
  kForList,   // the words of a for loop
};

bool IsName(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool IsAssignment(const Word& w) {
  const size_t equals = w.raw.find('=');
  return equals != std::string::npos && equals > 0 && IsName(std::string_view(w.raw).substr(0, equals));
}

// $sudo: a variable that may hold a wrapper, or nothing.
bool IsBareVariable(const Word& w) { return w.raw.size() > 1 && w.raw[0] == '$' && IsName(w.raw.substr(1)); }

bool IsNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

// trap, eval and the window sessions' await (tests/support/window_session.h) run their first
// argument as a script.
bool TakesScript(const std::string& command) { return command == "trap" || command == "eval" || command == "await"; }

Mode ModeAfter(const std::string& command) {
  static const std::set<std::string> wrappers = {"timeout", "xvfb-run", "env",  "sudo",   "exec",  "nice",
                                                 "nohup",   "setsid",   "setpriv", "runuser", "chroot", "xargs",
                                                 "stdbuf",  "ionice",   "taskset", "unshare", "time",   "builtin"};
  static const std::set<std::string> lookups = {"command", "which", "type", "hash"};
  static const std::set<std::string> shells = {"sh", "bash", "dash", "su"};
  if (wrappers.count(command)) return Mode::kWrapped;
  if (lookups.count(command)) return Mode::kLookup;
  if (shells.count(command)) return Mode::kShell;
  if (TakesScript(command)) return Mode::kScript;
  return Mode::kArgument;
}

// A program named by an absolute path in a system folder is that program.
std::string ProgramName(const std::string& word) {
  for (const char* folder : {"/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/"}) {
    const std::string prefix = folder;
    if (word.rfind(prefix, 0) == 0 && word.find('/', prefix.size()) == std::string::npos)
      return word.substr(prefix.size());
  }
  return word;
}

class Scanner {
 public:
  Scanner(const ShellText& shell, const ProgramTest& isProgram, std::vector<CommandWord>& found)
      : s_(shell), isProgram_(isProgram), found_(found) {}

  // Scans commands from pos_; with untilParen, stops after the ')' that closes a $( ... ).
  void Commands(bool untilParen) {
    Mode mode = Mode::kCommand;
    while (pos_ < s_.text.size()) {
      const char c = s_.text[pos_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '\\' && Peek(1) == '\n') {
        pos_ += 2;
      } else if (c == '#') {
        while (pos_ < s_.text.size() && s_.text[pos_] != '\n') ++pos_;
      } else if (c == ')') {
        ++pos_;
        if (untilParen) return;
      } else if (c == '(' && mode != Mode::kCommand && Peek(1) != ')') {
        ++pos_;  // not a subshell: "(" in prose, which a literal may hold
      } else if (c == '(' && Peek(1) == ')') {
        // name() { ...: a function, not a program; its uses start what their arguments name.
        functions_.insert(lastWord_);
        if (lastEmitted_ && !found_.empty()) found_.pop_back();
        pos_ += 2;
        mode = Mode::kCommand;
      } else if (c == '\n' || c == ';' || c == '&' || c == '|' || c == '(') {
        ++pos_;
        mode = Mode::kCommand;
      } else if (c == '<' || c == '>') {
        Redirection();
      } else {
        Word w = ReadWord();
        if (IsNumber(w.text) && pos_ < s_.text.size() && (s_.text[pos_] == '<' || s_.text[pos_] == '>')) continue;
        if (mode == Mode::kCommand && IsAssignment(w) && w.raw.back() == '=' && Peek(0) == '(') {
          SkipArray();  // name=( words ... ): data, not commands
          continue;
        }
        mode = Take(w, mode);
      }
    }
  }

  // Keeps the word when it names a program; true if it does.
  bool Emit(const std::string& word, size_t at) {
    const std::string name = ProgramName(word);
    if (name.find('/') != std::string::npos || !isProgram_(name)) return false;
    found_.push_back({name, LineAt(at)});
    return true;
  }

 private:
  char Peek(size_t ahead) const { return pos_ + ahead < s_.text.size() ? s_.text[pos_ + ahead] : '\0'; }

  Mode Take(const Word& w, Mode mode) {
    static const std::set<std::string> keywords = {"if", "then", "else", "elif", "fi", "do", "done", "while",
                                                   "until", "!", "{", "}", "esac", "in"};
    switch (mode) {
      case Mode::kCommand:
        if (IsAssignment(w)) return mode;
        if (w.literal && keywords.count(w.text)) return mode;
        if (w.literal && (w.text == "for" || w.text == "select")) return Mode::kForName;
        if (w.literal && (w.text == "case" || w.text == "[[" || w.text == "function")) return Mode::kArgument;
        lastWord_ = w.text;
        lastEmitted_ = false;
        if (!w.literal) return IsBareVariable(w) ? Mode::kWrapped : Mode::kArgument;  // $sudo apt-get
        if (functions_.count(w.text) && !TakesScript(w.text)) return Mode::kWrapped;
        lastEmitted_ = Emit(w.text, w.at);
        return ModeAfter(ProgramName(w.text));
      case Mode::kWrapped:
        // Options, their values and numbers stand before the command: the first program is it.
        if (!w.literal) return IsBareVariable(w) ? mode : Mode::kArgument;
        if (w.text.empty() || w.text[0] == '-' || IsAssignment(w) || !Emit(w.text, w.at)) return mode;
        return ModeAfter(ProgramName(w.text));
      case Mode::kLookup:
        if (w.literal && !w.text.empty() && w.text[0] != '-') Emit(w.text, w.at);
        return mode;
      case Mode::kShell:
        return w.literal && w.text == "-c" ? Mode::kScript : mode;
      case Mode::kScript:
        Script(w);
        return Mode::kArgument;
      case Mode::kForName:
        return Mode::kForList;
      case Mode::kForList:
        if (w.literal) Emit(w.text, w.at);
        return mode;
      case Mode::kArgument:
        return mode;
    }
    return mode;
  }

  void SkipArray() {
    while (pos_ < s_.text.size() && s_.text[pos_] != ')') {
      if (s_.text[pos_] == '#') {
        while (pos_ < s_.text.size() && s_.text[pos_] != '\n') ++pos_;
      } else {
        ++pos_;
      }
    }
    ++pos_;
  }

  int LineAt(size_t at) const { return s_.lines.empty() ? 0 : s_.lines[std::min(at, s_.lines.size() - 1)]; }

  // The script of sh -c, trap, eval or await, scanned where it stands.
  void Script(const Word& w) {
    std::string raw = w.raw;
    if (raw.size() >= 2 && (raw.front() == '\'' || raw.front() == '"') && raw.back() == raw.front())
      raw = raw.substr(1, raw.size() - 2);
    ShellText inner{raw, std::vector<int>(raw.size(), LineAt(w.at))};
    Scanner scanner(inner, isProgram_, found_);
    scanner.Commands(false);
  }

  void Redirection() {
    while (pos_ < s_.text.size() && std::string_view("<>&|-").find(s_.text[pos_]) != std::string_view::npos) ++pos_;
    if (pos_ > 0 && s_.text[pos_ - 1] == '&') {  // >&2: a descriptor, no file
      while (pos_ < s_.text.size() && std::isdigit(static_cast<unsigned char>(s_.text[pos_]))) ++pos_;
      return;
    }
    while (pos_ < s_.text.size() && (s_.text[pos_] == ' ' || s_.text[pos_] == '\t')) ++pos_;
    if (pos_ < s_.text.size() && std::string_view("\n;&|()<>").find(s_.text[pos_]) == std::string_view::npos)
      ReadWord();  // the file, whose substitutions run too
  }

  Word ReadWord();
  void DoubleQuoted(Word& w);
  void Character(Word& w);
  void Dollar(Word& w);
  void Backquoted(Word& w);

  const ShellText& s_;
  const ProgramTest& isProgram_;
  std::vector<CommandWord>& found_;
  size_t pos_ = 0;
  std::set<std::string> functions_;
  std::string lastWord_;     // the last command word, a function's name when "()" follows
  bool lastEmitted_ = false;  // and whether it was kept as a program
};

Word Scanner::ReadWord() {
  Word w;
  w.at = pos_;
  const size_t start = pos_;
  while (pos_ < s_.text.size()) {
    const char c = s_.text[pos_];
    if (std::string_view(" \t\r\n;&|()<>").find(c) != std::string_view::npos) break;
    if (c == '\'') {
      const size_t end = s_.text.find('\'', pos_ + 1);
      const size_t stop = end == std::string::npos ? s_.text.size() : end;
      w.text += s_.text.substr(pos_ + 1, stop - pos_ - 1);
      pos_ = std::min(stop + 1, s_.text.size());
    } else if (c == '"') {
      ++pos_;
      DoubleQuoted(w);
    } else {
      Character(w);
    }
  }
  pos_ = std::min(pos_, s_.text.size());
  w.raw = s_.text.substr(start, pos_ - start);
  return w;
}

void Scanner::DoubleQuoted(Word& w) {
  while (pos_ < s_.text.size() && s_.text[pos_] != '"') Character(w);
  ++pos_;
}

// One character of a word, outside single quotes: an escape, an expansion or itself.
void Scanner::Character(Word& w) {
  const char c = s_.text[pos_];
  if (c == '\\') {
    if (pos_ + 1 < s_.text.size()) w.text += s_.text[pos_ + 1];
    pos_ += 2;
  } else if (c == '$') {
    Dollar(w);
  } else if (c == '`') {
    Backquoted(w);
  } else {
    if (c == kUnknown) w.literal = false;
    w.text += c;
    ++pos_;
  }
}

// $name, ${...}, $((...)) and $(...), whose commands run.
void Scanner::Dollar(Word& w) {
  w.literal = false;
  ++pos_;
  if (pos_ + 1 < s_.text.size() && s_.text[pos_] == '(' && s_.text[pos_ + 1] == '(') {
    int depth = 0;
    do {
      if (s_.text[pos_] == '(') ++depth;
      if (s_.text[pos_] == ')') --depth;
      ++pos_;
    } while (pos_ < s_.text.size() && depth > 0);
  } else if (pos_ < s_.text.size() && s_.text[pos_] == '(') {
    ++pos_;
    Commands(true);
  } else if (pos_ < s_.text.size() && s_.text[pos_] == '{') {
    const size_t end = s_.text.find('}', pos_);
    pos_ = end == std::string::npos ? s_.text.size() : end + 1;
  } else {
    while (pos_ < s_.text.size() && (std::isalnum(static_cast<unsigned char>(s_.text[pos_])) || s_.text[pos_] == '_')) ++pos_;
    if (pos_ < s_.text.size() && std::string_view("@*#?$!-").find(s_.text[pos_]) != std::string_view::npos) ++pos_;
  }
}

void Scanner::Backquoted(Word& w) {
  w.literal = false;
  const size_t end = s_.text.find('`', pos_ + 1);
  const size_t stop = end == std::string::npos ? s_.text.size() : end;
  ShellText inner{s_.text.substr(pos_ + 1, stop - pos_ - 1),
                  std::vector<int>(s_.lines.begin() + static_cast<long>(std::min(pos_ + 1, s_.lines.size())),
                                   s_.lines.begin() + static_cast<long>(std::min(stop, s_.lines.size())))};
  Scanner scanner(inner, isProgram_, found_);
  scanner.Commands(false);
  pos_ = std::min(stop + 1, s_.text.size());
}

ShellText LinedText(std::string_view text, int firstLine) {
  ShellText shell{std::string(text), {}};
  shell.lines.reserve(text.size());
  int line = firstLine;
  for (char c : text) {
    shell.lines.push_back(line);
    if (c == '\n') ++line;
  }
  return shell;
}

std::vector<CommandWord> Scan(const ShellText& shell, const ProgramTest& isProgram) {
  std::vector<CommandWord> found;
  Scanner scanner(shell, isProgram, found);
  scanner.Commands(false);
  // The interpreter of a script: #!/usr/bin/env bash runs env and bash.
  if (shell.text.rfind("#!", 0) == 0) {
    const std::string first = shell.text.substr(2, shell.text.find('\n') - 2);
    size_t at = 0;
    while (at < first.size()) {
      const size_t end = std::min(first.find(' ', at), first.size());
      const std::string name = ProgramName(first.substr(at, end - at));
      if (end > at && isProgram(name)) found.push_back({name, 1});
      at = end + 1;
    }
  }
  return found;
}

// The literals of a C++ source as shell texts: literals side by side are one literal, a literal
// after "+" or "," in the same statement goes on with the text before it (an expression between
// stands as one unknown word), and any other literal starts a text of its own.
class LiteralReader {
 public:
  explicit LiteralReader(std::string_view source) : src_(source) {}

  std::vector<ShellText> Texts() {
    size_t gapStart = 0;
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == '/' && Peek(1) == '/') {
        SkipTo("\n", 0);
      } else if (c == '/' && Peek(1) == '*') {
        SkipTo("*/", 2);
      } else if (c == '\'') {
        SkipCharLiteral();
      } else if (c == '"' || (c == 'R' && Peek(1) == '"')) {
        const std::string_view gap = src_.substr(gapStart, pos_ - gapStart);
        Join(gap);
        if (c == 'R') ReadRaw(); else ReadQuoted();
        gapStart = pos_;
        continue;
      } else {
        if (c == '\n') ++line_;
        ++pos_;
      }
    }
    if (!current_.text.empty()) texts_.push_back(std::move(current_));
    return std::move(texts_);
  }

 private:
  char Peek(size_t ahead) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }

  void SkipTo(std::string_view end, size_t skipFirst) {
    pos_ += skipFirst;
    while (pos_ < src_.size() && src_.substr(pos_, end.size()) != end) {
      if (src_[pos_] == '\n') ++line_;
      ++pos_;
    }
    pos_ = std::min(src_.size(), pos_ + (end == "\n" ? 0 : end.size()));
  }

  void SkipCharLiteral() {
    // A digit separator (1'000) is no literal.
    if (pos_ > 0 && std::isxdigit(static_cast<unsigned char>(src_[pos_ - 1]))) {
      ++pos_;
      return;
    }
    ++pos_;
    while (pos_ < src_.size() && src_[pos_] != '\'') pos_ += src_[pos_] == '\\' ? 2 : 1;
    ++pos_;
  }

  // How the literal that follows gap joins the text before it.
  void Join(std::string_view gap) {
    std::string code;
    for (char c : gap)
      if (!std::isspace(static_cast<unsigned char>(c))) code += c;
    // A prefix such as u8 belongs to the literal.
    for (const char* prefix : {"u8", "L", "u", "U"})
      if (code.size() >= std::string_view(prefix).size() && code.ends_with(prefix) &&
          (code.size() == std::string_view(prefix).size() ||
           !std::isalnum(static_cast<unsigned char>(code[code.size() - std::string_view(prefix).size() - 1]))))
        code.resize(code.size() - std::string_view(prefix).size());
    const bool sameStatement = !current_.text.empty() && code.find_first_of(";{}") == std::string::npos;
    if (sameStatement && code.empty()) return;  // "a" "b"
    if (sameStatement && (IsName(code) || code.back() == ',' || (code.back() == '+' && !code.ends_with("+=")))) {
      // "a" MACRO "b", f("a", "b"), "a" + x + "b"
      Append(code.back() == ',' ? std::string(" ") : std::string(" ") + kUnknown + ' ');
      return;
    }
    // "text " + expression: the text ends with an unknown word.
    if (!current_.text.empty() && !code.empty() && code[0] == '+' && code.rfind("+=", 0) != 0) Append(std::string(" ") + kUnknown);
    if (!current_.text.empty()) texts_.push_back(std::move(current_));
    current_ = {};
    // The tests' checks for a program on PATH name programs as command -v does.
    for (const char* check : {"OnPath(", "Have("})
      if (code.ends_with(check)) Append("command -v ");
  }

  void Append(const std::string& text) {
    current_.text += text;
    current_.lines.insert(current_.lines.end(), text.size(), line_);
  }

  void ReadQuoted() {
    ++pos_;
    std::string text;
    while (pos_ < src_.size() && src_[pos_] != '"') {
      if (src_[pos_] == '\\' && pos_ + 1 < src_.size()) {
        const char e = src_[pos_ + 1];
        text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        pos_ += 2;
      } else {
        text += src_[pos_++];
      }
    }
    ++pos_;
    // In a C++ literal a bar between two words ("mid|wav|flac") separates choices; the tests write
    // a pipe between blanks.
    for (size_t i = 1; i + 1 < text.size(); ++i)
      if (text[i] == '|' && !std::isspace(static_cast<unsigned char>(text[i - 1])) &&
          !std::isspace(static_cast<unsigned char>(text[i + 1])) && text[i - 1] != '|' && text[i + 1] != '|')
        text[i] = '/';
    Append(text);
  }

  // A raw literal delimited py (R"py(...)py") holds Python, not shell: its lines are counted only.
  void ReadRaw() {
    const size_t open = src_.find('(', pos_);
    const std::string delimiter(src_.substr(pos_ + 2, open - pos_ - 2));
    const std::string close = ")" + delimiter + "\"";
    const size_t end = src_.find(close, open);
    const std::string_view body = src_.substr(open + 1, end - open - 1);
    for (char c : body) {
      if (delimiter != "py") {
        current_.text += c;
        current_.lines.push_back(line_);
      }
      if (c == '\n') ++line_;
    }
    pos_ = end == std::string_view::npos ? src_.size() : end + close.size();
  }

  std::string_view src_;
  size_t pos_ = 0;
  int line_ = 1;
  ShellText current_;
  std::vector<ShellText> texts_;
};

}  // namespace

std::vector<CommandWord> CommandsOfShell(std::string_view text, const ProgramTest& isProgram) {
  return Scan(LinedText(text, 1), isProgram);
}

// A literal is shell text when it has what shell text has and prose has not: an operator, a
// redirection, an option, or an expression joined into it.
bool LooksLikeShell(const std::string& text) {
  for (const char* mark : {"|", "&&", ";", "$(", ">", "<", " -", "\x01"})
    if (text.find(mark) != std::string::npos) return true;
  return false;
}

std::vector<CommandWord> CommandsOfCpp(std::string_view source, const ProgramTest& isProgram) {
  std::vector<CommandWord> found;
  for (const ShellText& text : LiteralReader(source).Texts()) {
    if (!LooksLikeShell(text.text)) continue;
    std::vector<CommandWord> more = Scan(text, isProgram);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

std::vector<std::string> PackageList(std::string_view script) {
  std::vector<std::string> packages;
  const size_t start = script.find("packages=(");
  if (start == std::string_view::npos) return packages;
  // Line by line, comments left out (they may hold parentheses), up to the list's closing one.
  std::string_view list = script.substr(start + 10);
  size_t at = 0;
  bool closed = false;
  while (at < list.size() && !closed) {
    const size_t lineEnd = std::min(list.find('\n', at), list.size());
    std::string_view line = list.substr(at, lineEnd - at);
    line = line.substr(0, std::min(line.find('#'), line.size()));
    if (const size_t close = line.find(')'); close != std::string_view::npos) {
      line = line.substr(0, close);
      closed = true;
    }
    size_t w = 0;
    while (w < line.size()) {
      const size_t blank = std::min(line.find_first_of(" \t", w), line.size());
      if (blank > w) packages.emplace_back(line.substr(w, blank - w));
      w = blank + 1;
    }
    at = lineEnd + 1;
  }
  // And the packages added where they are needed only sometimes: packages+=(NAME ...).
  for (size_t more = script.find("packages+=("); more != std::string_view::npos;
       more = script.find("packages+=(", more + 1)) {
    const size_t from = more + 11, close = script.find(')', from);
    if (close == std::string_view::npos) break;
    std::istringstream words{std::string(script.substr(from, close - from))};
    for (std::string word; words >> word;) packages.push_back(word);
  }
  return packages;
}
