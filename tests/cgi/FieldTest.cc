// The markup of each field and of a whole form.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/CheckBox.h"
#include "cgi/DisplayField.h"
#include "cgi/DropDown.h"
#include "cgi/HTMLForm.h"
#include "cgi/HiddenField.h"
#include "cgi/MultipleDropDown.h"
#include "cgi/Password.h"
#include "cgi/Radio.h"
#include "cgi/ScriptedCGI.h"
#include "cgi/SubmitButton.h"
#include "cgi/TextArea.h"
#include "cgi/TextField.h"
#include "exceptions/Exception.h"

namespace brackle::cgi {
namespace {

// The shared option list for the drop-down cases: index 1 is "green", and index 3 is one past its
// end, which the error test below relies on.
const std::vector<std::string> kThree = {"red", "green", "blue"};

// Each row pairs one field with the exact text its print() gives. A text field with no size still
// leaves two blanks before "/>", and a default of std::nullopt prints the same as no default. A
// drop-down default of -1 selects nothing. A default given by value marks every option with equal
// text, so "a" is selected twice.
TEST(FieldTest, EachFieldsMarkup) {
  struct Case {
    std::string what;
    // Held through the base pointer so that every field kind fits in one array and print() is
    // reached through Field.
    std::shared_ptr<Field> field;
    std::string markup;
  };
  const Case cases[] = {
      {"text, no default, no size", std::make_shared<TextField>("n", "L"),
       R"(<input type="text" name="n" value=""  />)"},
      {"text, default none", std::make_shared<TextField>("n", "L", std::nullopt),
       R"(<input type="text" name="n" value=""  />)"},
      {"text with size", std::make_shared<TextField>("n", "L", "v", 40),
       R"(<input type="text" name="n" value="v" size="40" />)"},
      {"area, default none", std::make_shared<TextArea>("n", "L", std::nullopt),
       "<textarea name='n' cols='30' rows='4'></textarea>"},
      {"area sized", std::make_shared<TextArea>("n", "L", "a\nb", 60, 10),
       "<textarea name='n' cols='60' rows='10'>a\nb</textarea>"},
      {"password", std::make_shared<Password>("authpw", "Password:", "pw"),
       "<input type='password' name='authpw' value='pw' />"},
      {"hidden", std::make_shared<HiddenField>("pass", "2"),
       R"(<input type="hidden" name="pass" value="2" />)"},
      {"display, unchanged", std::make_shared<DisplayField>("<b>L</b>", "<b>shown</b>"),
       "<b>shown</b>"},
      {"box ticked", std::make_shared<CheckBox>("active", "Active", true),
       "<input type='checkbox' name='active' checked='checked' />"},
      {"box clear", std::make_shared<CheckBox>("active", "Active", false),
       "<input type='checkbox' name='active' />"},
      {"radio", std::make_shared<Radio>("r", "R", true),
       "<input type='radio' name='r' checked='checked' />"},
      {"button", std::make_shared<SubmitButton>("submit", "Add Plugin"),
       "<input type='submit' name='submit' value='Add Plugin' />"},
      {"drop-down by index", std::make_shared<DropDown>("c", "C", kThree, 1, false),
       "<select name='c'>\n   <option>red</option>\n   <option selected='selected'>green</option>\n"
       "   <option>blue</option>\n</select>\n"},
      {"drop-down indexed", std::make_shared<DropDown>("c", "C", kThree, 1, true),
       "<select name='c'>\n   <option value='0'>red</option>\n"
       "   <option value='1' selected='selected'>green</option>\n"
       "   <option value='2'>blue</option>\n</select>\n"},
      {"drop-down, no default", std::make_shared<DropDown>("c", "C", kThree, -1, false),
       "<select name='c'>\n   <option>red</option>\n   <option>green</option>\n"
       "   <option>blue</option>\n</select>\n"},
      {"drop-down, default by value, twice",
       std::make_shared<DropDown>("c", "C", std::vector<std::string>{"a", "b", "a"},
                                  std::optional<std::string>("a"), false),
       "<select name='c'>\n   <option selected='selected'>a</option>\n   <option>b</option>\n"
       "   <option selected='selected'>a</option>\n</select>\n"},
      {"multiple over six",
       std::make_shared<MultipleDropDown>(
           "p", "P", std::vector<std::string>{"a", "b", "c", "d", "e", "f"}, -1, false),
       "<select name='p' multiple='multiple' size='6'>\n   <option>a</option>\n"
       "   <option>b</option>\n   <option>c</option>\n   <option>d</option>\n"
       "   <option>e</option>\n   <option>f</option>\n</select>\n"},
  };
  for (const Case& c : cases) {
    // Names the failing case in the test output, since every case shares the single EXPECT_EQ
    // below.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.field->print(), c.markup);
  }
}

TEST(FieldTest, HostileTextStaysTextInEveryField) {
  // Symptom: a value holding quotes or markup broke out of its field and ran in the page.
  const std::string evil = "x' \"><script>alert(1)</script>&amp;";
  // The escaped form of evil: ' becomes &#39;, " becomes &quot;, < and > become &lt; and &gt;, and
  // & becomes &amp;. The "&amp;" already in evil is therefore escaped again to "&amp;amp;" rather
  // than passed through as an entity. The same form is expected whether the attribute is quoted
  // with ' or with ".
  const std::string shown = "x&#39; &quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;amp;";
  struct Case {
    std::string what;
    std::shared_ptr<Field> field;
    std::string markup;
  };
  // In the last case the default is matched against the raw option text, before escaping, so
  // passing evil itself still selects the option that prints as shown.
  const Case cases[] = {
      {"text", std::make_shared<TextField>("n", "L", evil),
       R"(<input type="text" name="n" value=")" + shown + R"("  />)"},
      {"area", std::make_shared<TextArea>("n", "L", "</textarea>" + evil),
       "<textarea name='n' cols='30' rows='4'>&lt;/textarea&gt;" + shown + "</textarea>"},
      {"password", std::make_shared<Password>("n", "L", evil),
       "<input type='password' name='n' value='" + shown + "' />"},
      {"hidden, name and value", std::make_shared<HiddenField>(evil, evil),
       R"(<input type="hidden" name=")" + shown + R"(" value=")" + shown + R"(" />)"},
      {"button", std::make_shared<SubmitButton>("submit", evil),
       "<input type='submit' name='submit' value='" + shown + "' />"},
      {"box name", std::make_shared<CheckBox>(evil, "L", false),
       "<input type='checkbox' name='" + shown + "' />"},
      {"option text, selected by the raw text",
       std::make_shared<DropDown>("d", "L", std::vector<std::string>{evil},
                                  std::optional<std::string>(evil), false),
       "<select name='d'>\n   <option selected='selected'>" + shown + "</option>\n</select>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.field->print(), c.markup);
  }
}

// The expected markup holds two line breaks after the opening tag. HTML parsers drop one line
// break directly after <textarea>, so the added one keeps the text's own.
TEST(FieldTest, TextAreaKeepsALeadingLineBreak) {
  // Symptom: a text area's text that began with a line break came back without it.
  EXPECT_EQ(TextArea("n", "L", "\nsecond line").print(),
            "<textarea name='n' cols='30' rows='4'>\n\nsecond line</textarea>");
}

// Index 3 of three options throws in the constructor, unlike -1, which prints no selection.
TEST(FieldTest, DropDownDefaultPastTheOptionsIsAnError) {
  EXPECT_THROW(DropDown("d", "L", kThree, 3, true), oxmere::Exception);
}

// Built on NoEnvironmentTest so the request made in shown() reads nothing from the test process's
// environment.
class FormTest : public NoEnvironmentTest {
 protected:
  std::string shown(HTMLForm& form) {
    ScriptedCGI request;
    // No header is set, so this first flush writes only the blank line that ends the header block.
    // After it, the form's output goes out as page lines.
    request.flush();  // the header block, out of the way
    form.display(request);
    request.flush();
    // Drops that single "\n". If a header were ever set in this helper, more than one character
    // would have to be cut.
    return request.written().substr(1);
  }
};

// Hidden fields leave the table rows. They are kept in the order they were added and placed in a
// last, centred row, followed by a submit button named "submit" that takes the form's second
// argument as its value. A SubmitButton added as a field still gets an ordinary row, with its
// value as the label.
TEST_F(FormTest, RowsThenHiddenFieldsAndSubmitInTheLastRow) {
  HTMLForm form("umpire.cgi?add-event", "Next");
  form.addField(new HiddenField("pass", "2"));
  form.addField(new TextField("headline", "Headline:", "[P1] killed [P2]"));
  // The trailing true gives each option value='index', and default index 0 selects "red".
  form.addField(new DropDown("c", "Colour", {"red", "green"}, 0, true));
  form.addField(new HiddenField("nowtime", "1-3-2027 12:00:00"));
  form.addField(new SubmitButton("submit", "Add Death"));
  const std::string expected =
      "<form action='umpire.cgi?add-event' method='post'>\n"
      "<table>\n"
      "   <tr>\n"
      "      <td>Headline:</td>\n"
      "      <td><input type=\"text\" name=\"headline\" value=\"[P1] killed [P2]\"  /></td>\n"
      "   </tr>\n"
      "   <tr>\n"
      "      <td>Colour</td>\n"
      "      <td><select name='c'>\n"
      "   <option value='0' selected='selected'>red</option>\n"
      "   <option value='1'>green</option>\n"
      "</select>\n"
      "</td>\n"
      "   </tr>\n"
      "   <tr>\n"
      "      <td>Add Death</td>\n"
      "      <td><input type='submit' name='submit' value='Add Death' /></td>\n"
      "   </tr>\n"
      "   <tr>\n"
      "      <td colspan='2' style='text-align:center;'>\n"
      "         <input type=\"hidden\" name=\"pass\" value=\"2\" />\n"
      "         <input type=\"hidden\" name=\"nowtime\" value=\"1-3-2027 12:00:00\" />\n"
      "         <input type='submit' name='submit' value='Next' />\n"
      "      </td>\n"
      "   </tr>\n"
      "</table>\n"
      "</form>\n";
  // Each call builds a fresh request, so the two results compare display output alone.
  EXPECT_EQ(shown(form), expected);
  // A second display must match the first, so display neither consumes nor reorders the fields it
  // holds.
  EXPECT_EQ(shown(form), expected);  // showing it again changes nothing
}

// With no visible fields the table has no ordinary rows, only the last row holding the hidden
// field and the submit button.
TEST_F(FormTest, OnlyHiddenFieldsGiveOnlyTheLastRow) {
  // The quotes in the action are escaped to &#39; because the action attribute is written inside
  // single quotes.
  HTMLForm form("umpire.cgi?edit-event,'x',", "Log In");
  form.addField(new HiddenField("authlogin", "true"));
  EXPECT_EQ(shown(form),
            "<form action='umpire.cgi?edit-event,&#39;x&#39;,' method='post'>\n"
            "<table>\n"
            "   <tr>\n"
            "      <td colspan='2' style='text-align:center;'>\n"
            "         <input type=\"hidden\" name=\"authlogin\" value=\"true\" />\n"
            "         <input type='submit' name='submit' value='Log In' />\n"
            "      </td>\n"
            "   </tr>\n"
            "</table>\n"
            "</form>\n");
}

}  // namespace
}  // namespace brackle::cgi
