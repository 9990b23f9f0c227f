// A CGI whose request handler is a test's lambda, on string streams, and a
// fixture that puts the toolkit into the mode a test wants.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/CGI.h"
#include "cgi/NativeEnvironment.h"

namespace brackle::cgi {

class ScriptedCGI : public CGI {
 public:
  using Body = std::function<void(ScriptedCGI&, const Variables& POST)>;

  explicit ScriptedCGI(const std::string& input = "", Body body = {})
      : CGI(inStream, outStream), inStream(input), body(std::move(body)) {}
  std::string written() const { return outStream.str(); }

  std::istringstream inStream;
  std::ostringstream outStream;

 protected:
  void cgi(const Variables& POST, const Variables& GET, const Environment& ENV,
           const Variables& COOKIE, const std::vector<std::string>& params) override {
    if (body) body(*this, POST);
  }

 private:
  Body body;
};

// The no-environment mode, so nothing of the test process's own environment
// reaches the request.
class NoEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { NativeEnvironment::load("/nonexistent/CGI.so"); }
};

}  // namespace brackle::cgi
