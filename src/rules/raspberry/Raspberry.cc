/*
 * Loading keeps the base connector, then reads the required integer setting at once, so a missing
 * or malformed value fails when the plugin is loaded.
 */
#include "rules/raspberry/Raspberry.h"

#include "plugin/PluginSettings.h"

namespace oxmere::raspberry {

std::string Raspberry::getDescription() { return "Manages the auto-resurrection of players"; }

void Raspberry::setPluginConnector(PluginConnector* connector) {
  Plugin::setPluginConnector(connector);
  defaultTimeExtension = PluginSettings::requiredInt(getPluginName(), "defaultTimeExtension");
}

}  // namespace oxmere::raspberry
