#pragma once
// The exception family every layer raises and catches. Messages are the texts users see.

#include <exception>
#include <string>

namespace dorvik {

// Base of every exception the system raises on purpose.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

  // The class name as the exception log and dialogs show it ("Exception", "EConvertError", ...).
  virtual const char* ClassName() const { return "Exception"; }

 private:
  std::string message_;
};

// The silent exception: unwinds an operation without any message being shown.
class EAbort : public Exception {
 public:
  explicit EAbort(std::string message = "Operation aborted") : Exception(std::move(message)) {}
  const char* ClassName() const override { return "EAbort"; }
};

// A text or value could not be converted (dates, numbers, encodings).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EConvertError"; }
};

// A data-access failure reported by a dataset or its fields.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EDatabaseError"; }
};

// Raises EAbort with the text "Operation aborted".
[[noreturn]] void Abort();

}  // namespace dorvik
