// The system's form: the toolkit's form that also carries what must travel to the
// next request. Without environment access (no cookies) it carries the log-in in
// hidden fields "authuser" and "authpw"; when the request chose its own acting
// time it carries that in a hidden "nowtime". Every web form of the system is one.
#pragma once

#include <string>

#include "cgi/HTMLForm.h"

namespace oxmere {

class HTMLForm : public brackle::cgi::HTMLForm {
 public:
  HTMLForm(std::string target, std::string submitlabel);
};

}  // namespace oxmere
