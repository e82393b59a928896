// What the tests and benchmarks of every layer share for the process they run in: an environment
// variable set for a while. Header only; it needs nothing but the C++ library.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace dorvik::test_support {

// Sets (or, given null, removes) an environment variable for the life of the object and puts the
// old value back; for tests that point programs at scratch folders.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace dorvik::test_support
