#include "web/PagesAddress.h"

#include <climits>
#include <cstdlib>

namespace oxmere::web {

namespace {

const char* const kServedFolder = "pages";

std::optional<std::string> physical(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

std::optional<std::string> servedPageAddress(const std::string& pathToPages,
                                             const std::string& cgiurl, const std::string& page) {
  // The setting is a prefix joined to the file names as plain text: a folder, and
  // possibly the start of every name after its last "/".
  const size_t slash = pathToPages.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string folder = slash == 0 ? "/" : pathToPages.substr(0, slash);
  const std::string namePrefix = pathToPages.substr(slash + 1);
  const std::optional<std::string> written = physical(folder);
  const std::optional<std::string> served = physical(kServedFolder);
  if (!written || !served || *written != *served) return std::nullopt;
  const size_t cgiSlash = cgiurl.rfind('/');
  const std::string base = cgiSlash == std::string::npos ? "" : cgiurl.substr(0, cgiSlash + 1);
  return base + kServedFolder + "/" + namePrefix + page;
}

}  // namespace oxmere::web
