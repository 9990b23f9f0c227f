// A form shown again from its layout and a post of it: what the user typed comes
// back in the same fields, nothing posted is dropped, and bytes that are no
// layout are refused.
#include "forms/FormLayout.h"

#include <gtest/gtest.h>

#include "cgi/CheckBox.h"
#include "cgi/DisplayField.h"
#include "cgi/DropDown.h"
#include "cgi/HiddenField.h"
#include "cgi/Password.h"
#include "cgi/ScriptedCGI.h"
#include "cgi/SubmitButton.h"
#include "cgi/TextArea.h"
#include "cgi/TextField.h"

namespace oxmere {
namespace {

namespace cgi = brackle::cgi;

// Flushes a fresh request once before displaying and keeps only the text written after that point,
// so the result is the form's own markup and nothing the request wrote on its first flush.
std::string shown(cgi::HTMLForm& form) {
  cgi::ScriptedCGI request;
  request.flush();
  const size_t head = request.written().size();
  form.display(request);
  request.flush();
  return request.written().substr(head);
}

TEST(FormLayoutTest, AFormShownAgainHoldsWhatWasPostedInTheSameFields) {
  // The label given here comes back through getSubmitLabel after parsing and shows as the closing
  // 'Add' button, separate from the 'Add Death' submit field.
  FormLayout layout("Add");
  std::vector<std::unique_ptr<cgi::Field>> fields;
  fields.emplace_back(new cgi::DisplayField("Event:", "<b>Night walk</b>"));
  fields.emplace_back(new cgi::HiddenField("event", "__::oxmere.Event(3)"));
  fields.emplace_back(new cgi::DropDown(
      "pseudonym", "Pseudonym:", std::vector<std::string>{"Owl", "Wren"}, -1, true));
  fields.emplace_back(new cgi::CheckBox("nopseud", "Use Real Name", false));
  fields.emplace_back(new cgi::CheckBox("visible", "Visible?", true));
  fields.emplace_back(new cgi::TextField("headline", "Headline:", "", 60));
  fields.emplace_back(new cgi::TextArea("report", "Report:", "", 80, 25));
  fields.emplace_back(new cgi::Password("oldpw", "Password:", ""));
  fields.emplace_back(new cgi::SubmitButton("submit", "Add Death"));
  for (auto& f : fields) layout.add(*f);
  // Parsing the serialized layout must give a layout that serializes to the very same bytes.
  const std::optional<FormLayout> read = FormLayout::parse(layout.bytes());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes(), layout.bytes());

  // Besides values for the layout's own fields, the post carries names the layout lacks ("pass"
  // and a two-item list) and names the fill is told to skip.
  const cgi::Variables posted = {
      {"event", std::string("__::oxmere.Event(3)")},
      {"pseudonym", std::string("1")},
      {"nopseud", std::string("on")},
      {"headline", std::string("Owl & <Wren>")},
      {"report", std::string("two\r\nlines")},
      {"oldpw", std::string("secret")},
      {"pass", std::string("3")},
      {"::wanted/Asked/0", std::vector<std::string>{"a", "b"}},
      {"submit", std::string("Add Death")},
      {"authpw", std::string("token")},
  };
  cgi::HTMLForm again("umpire.cgi?add-report", read->getSubmitLabel());
  // The third argument lists posted names that must not travel on, so neither "submit" nor
  // "authpw" appears among the hidden inputs expected below.
  read->fill(again, posted, {"submit", "authpw"});
  auto row = [](const std::string& label, const std::string& field) {
    return "   <tr>\n      <td>" + label + "</td>\n      <td>" + field + "</td>\n   </tr>\n";
  };
  auto hidden = [](const std::string& name, const std::string& value) {
    return "         <input type=\"hidden\" name=\"" + name + "\" value=\"" + value + "\" />\n";
  };
  // Posted names without a visible field come back as hidden inputs in name order, one per list
  // item. "pseudonym" travels hidden while its row shows kChoiceKept. The unposted "visible" box
  // is unchecked despite its true default, and the headline is escaped.
  EXPECT_EQ(
      shown(again),
      "<form action='umpire.cgi?add-report' method='post'>\n<table>\n" +
          row("Event:", "<b>Night walk</b>") + row("Pseudonym:", FormLayout::kChoiceKept) +
          row("Use Real Name", "<input type='checkbox' name='nopseud' checked='checked' />") +
          row("Visible?", "<input type='checkbox' name='visible' />") +
          row("Headline:",
              "<input type=\"text\" name=\"headline\" value=\"Owl &amp; "
              "&lt;Wren&gt;\" size=\"60\" />") +
          row("Report:", "<textarea name='report' cols='80' rows='25'>two\r\nlines</textarea>") +
          // A password is typed again, never written into a page.
          row("Password:", "<input type='password' name='oldpw' value='' />") +
          row("Add Death", "<input type='submit' name='submit' value='Add Death' />") +
          "   <tr>\n      <td colspan='2' style='text-align:center;'>\n" +
          hidden("::wanted/Asked/0", "a") + hidden("::wanted/Asked/0", "b") +
          hidden("event", "__::oxmere.Event(3)") + hidden("pass", "3") + hidden("pseudonym", "1") +
          "         <input type='submit' name='submit' value='Add' />\n"
          "      </td>\n   </tr>\n</table>\n</form>\n");

  // Each of these byte strings must be refused. Because the empty string is among them, an empty
  // input is not read as an empty layout, while "0:" is accepted.
  for (const char* bad : {"", "3:AddX1:a0:0:", "9:Add", "3:AddT1:a"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(FormLayout::parse(bad));
  }
  EXPECT_TRUE(FormLayout::parse("0:"));
}

}  // namespace
}  // namespace oxmere
