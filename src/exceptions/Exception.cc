/*
 * Reads a message and a readable type name from any std::exception, for error reports.
 */
#include "exceptions/Exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace oxmere {

std::optional<std::string> Exception::messageOf(const std::exception& e) {
  // The system's own kinds may have no message; any other exception yields what().
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->getMessage();
  return std::string(e.what());
}

std::string Exception::kindName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // If demangling fails, the raw mangled name is kept. Each "::" then becomes ".", so
  // oxmere::PluginInstantiationException reads oxmere.PluginInstantiationException.
  const std::string full = status == 0 && demangled ? demangled.get() : mangled;
  std::string name;
  for (size_t i = 0; i < full.size(); ++i) {
    if (full.compare(i, 2, "::") == 0) {
      name += '.';
      ++i;
    } else {
      name += full[i];
    }
  }
  return name;
}

}  // namespace oxmere
