// Root of the system's own error kinds. Every kind carries at most one message
// text, which may be absent; a kind made from a cause keeps only the cause's
// message (absent when the cause has none), never the cause itself.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace oxmere {

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string message) : message_(std::move(message)) {}
  // Takes the cause's message: ours may be absent, anyone else's is what().
  explicit Exception(const std::exception& cause) : message_(messageOf(cause)) {}

  const std::optional<std::string>& getMessage() const { return message_; }
  const char* what() const noexcept override { return message_ ? message_->c_str() : ""; }

  static std::optional<std::string> messageOf(const std::exception& e);
  // The error's full kind name in the dotted form the system names its classes by
  // ("oxmere.PluginInstantiationException"), for the two tops that report errors.
  static std::string kindName(const std::exception& e);

 private:
  std::optional<std::string> message_;
};

}  // namespace oxmere
