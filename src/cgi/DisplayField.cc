/*
 * Holds a label and a display text under an empty field name.
 */
#include "cgi/DisplayField.h"

namespace brackle::cgi {

DisplayField::DisplayField(std::string label, std::string text)
    : Field("", std::move(label)), value(std::move(text)) {}

}  // namespace brackle::cgi
