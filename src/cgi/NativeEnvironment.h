// The toolkit's one seam to the process environment: the support library
// "./CGI.so" from the working folder, loaded once on first use. Without it there
// is no environment access at all (get answers nothing), and the toolkit runs in
// its no-environment mode (links become posting forms, the log-in travels in
// hidden fields). Everything of the web program that reads the environment goes
// through here.
#pragma once

#include <optional>
#include <string>

namespace brackle::cgi {

class NativeEnvironment {
 public:
  NativeEnvironment() = delete;

  // True when the library was loaded (it is tried once, on the first call).
  static bool available();
  // The variable's value; nothing when it is not set or there is no access.
  static std::optional<std::string> get(const std::string& name);
  // Sets a variable; false when there is no access or it could not be set.
  static bool set(const std::string& name, const std::string& value);

  // Loads the library from `path` instead, dropping the one loaded before; a path
  // that does not load leaves no access. The programs never call this: tests use
  // it to run both modes in one process.
  static bool load(const std::string& path);
};

}  // namespace brackle::cgi
