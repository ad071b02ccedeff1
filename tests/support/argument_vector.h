// A program name and its arguments as the argv of main() or execv(): the strings are owned here,
// so the pointers stay valid as long as the object lives.
#pragma once

#include <string>
#include <utility>
#include <vector>

class ArgumentVector {
 public:
  ArgumentVector(std::string program, const std::vector<std::string>& arguments) : strings_{std::move(program)} {
    strings_.insert(strings_.end(), arguments.begin(), arguments.end());
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  int count() const { return static_cast<int>(strings_.size()); }
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};
