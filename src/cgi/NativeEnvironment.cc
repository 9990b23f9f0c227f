/*
 * Loads the support library lazily and routes get and set through two functions looked up in it.
 * One process-wide Library record holds whether a load was tried, the handle and both function
 * pointers. available() triggers the first load of ./CGI.so, and get and set ask available()
 * first. load() resets the record before trying, so a failed reload leaves no access rather than
 * the library loaded before.
 */
#include "cgi/NativeEnvironment.h"

#include <dlfcn.h>

namespace brackle::cgi {

namespace {

using GetFn = const char* (*)(const char*);
using SetFn = int (*)(const char*, const char*);

struct Library {
  // Set before the dlopen, so a failed first load is not retried by ensureLoaded on later calls.
  bool tried = false;
  void* handle = nullptr;
  GetFn getFn = nullptr;
  SetFn setFn = nullptr;
};

Library& library() {
  static Library lib;
  return lib;
}

void ensureLoaded() {
  if (!library().tried) NativeEnvironment::load("./CGI.so");
}

}  // namespace

bool NativeEnvironment::load(const std::string& path) {
  Library& lib = library();
  if (lib.handle) dlclose(lib.handle);
  // Reset first, so a failed load leaves neither the old handle nor its function pointers.
  lib = Library{};
  lib.tried = true;
  // Any failure (missing file, unusable library, missing function) only means
  // running without environment access.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  auto getFn = reinterpret_cast<GetFn>(dlsym(handle, "cgi_getenv"));
  auto setFn = reinterpret_cast<SetFn>(dlsym(handle, "cgi_setenv"));
  if (!getFn || !setFn) {
    dlclose(handle);
    return false;
  }
  lib.handle = handle;
  lib.getFn = getFn;
  lib.setFn = setFn;
  return true;
}

bool NativeEnvironment::available() {
  ensureLoaded();
  return library().handle != nullptr;
}

std::optional<std::string> NativeEnvironment::get(const std::string& name) {
  if (!available()) return std::nullopt;
  const char* value = library().getFn(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool NativeEnvironment::set(const std::string& name, const std::string& value) {
  if (!available()) return false;
  return library().setFn(name.c_str(), value.c_str()) == 0;
}

}  // namespace brackle::cgi
