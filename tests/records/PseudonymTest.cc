/*
 * Checks that pseudonym records are stored with or without an owning assassin, and that edits to a
 * looked-up pseudonym carry through listings and the write. Each test seeds rows or builds
 * records, calls commitRecords, then reads the table back with rows().
 */
#include "records/Pseudonym.h"

#include <gtest/gtest.h>

#include "records/Assassin.h"
#include "records/Player.h"
#include "support/Players.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

using namespace testsupport;

class PseudonymTest : public GameTest {};

TEST_F(PseudonymTest, InsertsWithAndWithoutAssassin) {
  Assassin* a = newAssassin({"Ann"});
  Pseudonym* with = new Pseudonym();
  with->setValue("O'Hare");
  with->setAssassin(a);
  Pseudonym* alone = new Pseudonym();
  alone->setValue("Loner");
  commitRecords();
  // The assassin is written in the same commit, so the pseudonym row can hold its new aid.
  ASSERT_NE(a->getAid(), 0);
  EXPECT_EQ(
      rows("SELECT pseudonym AS c1, assassin AS c2 FROM " + T("_pseudonyms") + " ORDER BY psid", 2),
      "O'Hare|" + std::to_string(a->getAid()) + ";Loner|NULL");
  EXPECT_EQ(with->getPrintable(), "O'Hare");
  EXPECT_EQ(with->getViewer(), nullptr);
}

TEST_F(PseudonymTest, EditsAndListings) {
  sql("INSERT INTO " + T("_pseudonyms") +
      " (psid, assassin, pseudonym) VALUES (1, 4, 'Old'), (2, 5, 'B')");
  Pseudonym* p = Pseudonym::getByPsid(1);
  p->setValue("New");
  p->setAssassin(nullptr);  // the stored assassin stays
  std::vector<Pseudonym*> all = Pseudonym::getAllPseudonyms();
  ASSERT_EQ(all.size(), 2u);
  // The listing hands back the object already cached for psid 1, so it still shows the unwritten
  // value "New".
  EXPECT_EQ(all[0], p);
  EXPECT_EQ(all[0]->getValue(), "New");
  commitRecords();
  EXPECT_EQ(
      rows("SELECT pseudonym AS c1, assassin AS c2 FROM " + T("_pseudonyms") + " WHERE psid = 1",
           2),
      "New|4");
}

}  // namespace
}  // namespace oxmere
