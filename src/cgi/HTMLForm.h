// A form laid out as a two-column table: label left, field right, one row per
// field in the order added; the hidden fields and the submit button (always named
// "submit") share a last, centred row. The form owns its fields and can be shown
// more than once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cgi/CGI.h"
#include "cgi/Field.h"

namespace brackle::cgi {

class HTMLForm {
 public:
  HTMLForm(std::string target, std::string submitlabel);
  virtual ~HTMLForm() = default;

  // Takes ownership.
  virtual void addField(Field* field);
  // Writes the form through the request's out, one line per call.
  virtual void display(CGI& request);

 private:
  std::string target;
  std::string submitlabel;
  std::vector<std::unique_ptr<Field>> fields;
};

}  // namespace brackle::cgi
