// One news page: the visible events from one news date up to the next, by event
// time and grouped by day, each with its headline, public anchor, time and
// reports, then links to the other pages. Entries stream into the page's file as
// the news run goes. Written as "NewsPage.dtd" XML and
// rendered with the "xsl-file" style sheet.
#pragma once

#include <memory>
#include <string>

#include "publish/PageCreator.h"

namespace oxmere {

class NewsPage : public PageCreator {
 public:
  // Event time, ascending.
  class NewsComparator : public EventTimeComparator {};

  // `target` ends in ".xml"; its file name is the news page name followed by the
  // two-digit page number.
  NewsPage(const std::string& target, const PluginMap* plugins);
  NewsPage(const std::string& target, const PluginMap* plugins,
           std::unique_ptr<EventComparator> comparator);

  // Writes the event's entry now, its reports included, and queues it.
  void addFilled(const FilledEvent& filled) override;
  void generate() override;
  // "News " and the number with at least two digits.
  std::string getTitle() const override { return title; }
  int getNum() const { return num; }

 private:
  void writeHead() override;
  std::string dayOf(Event* event) const override;
  void writeEntry(const Entry& entry) override;

  int num = 0;
  std::string title;
};

}  // namespace oxmere
