"""Forms sent twice and forms that outlived their log-in, in headless Chromium: Reload
after Add Death and after add-report stores one row each, Back and Add again after
add-player and add-pseudonym too, and a form whose log-in ended meanwhile, or whose
text was over its limit, comes back filled with what was typed, acting only when
sent again.
Runs with and without CGI.so (VANTREL_BROWSER_CGI_SO, as test_flows)."""

import os
import unittest

import harness
import test_flows as flows
import test_game as game

try:
    from selenium.webdriver.common.by import By
except ImportError:  # said by BrowserTest.setUp
    pass

TITLE = flows.TITLE
UMPIRE = flows.UMPIRE
ANN = flows.PLAYER
DONE = "This form was sent before and has been acted on; nothing was done again."
GO_ON = DONE + " What it stored is kept; how to go on from there is below."
AGAIN = "This form was made for an earlier log-in, so nothing was done yet."
FOLLOWS = ("Nothing was done with the form you sent yet: once you have logged in, it follows, "
           "with what you entered in it.")
REFUSED_FORM = "This form was not made for your log-in and this command"


class FormsTest(game.GameTest):
    """Ann and Bob each play one assassin, active from the game's start; the game
    has test_game's plugins and the password plugin."""

    def make_game(self):
        super().make_game()
        # The password plugin too, for change-password.
        path = os.path.join(self.site.game, "config.xml")
        with open(path, encoding="utf-8") as f:
            config = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(config.replace(
                "</game>", '  <plugin name="Peach" class="oxmere.peach.Peach"></plugin>\n</game>'))
        start = 1767225600000 + 3600000  # 1-1-2026 1:00:00
        for statement in [
                "INSERT INTO T_players (name, email, password, college) VALUES "
                "('Bob Baker', 'bob@example.org', 'Bob-pw-5', 'Town')",
                "INSERT INTO T_assassins (pid) SELECT pid FROM T_players WHERE name IN "
                "('Ann Archer', 'Bob Baker') ORDER BY name",
                f"INSERT INTO T_events (headline, time, modified, active, visible) VALUES "
                f"('', {start}, {start}, 1, 0)",
                "INSERT INTO T_statechanges (class, event, assassin, pluginName, field, "
                "processed, value) VALUES "
                "('oxmere.AssassinActivation', 1, 1, 'vanilla', 'active', 0, 'true'), "
                "('oxmere.AssassinActivation', 1, 2, 'vanilla', 'active', 0, 'true')"]:
            self.rows(statement)

    def reload(self):
        """Reload, as the user presses it on the page of a post: the browser sends the
        post again. A page that moved on by its Refresh is left by Back first."""
        if flows.WITH_CGI_SO and self.driver.current_url.endswith("?add-report"):
            harness.next_page(self.driver)  # the Refresh to the event's page
            self.driver.back()
            self.wait_for_new_page(self.driver.refresh)
        else:
            self.wait_for_new_page(lambda: self.driver.execute_cdp_cmd("Page.reload", {}))

    def reload_post(self):
        """Reload on a page that carries no Refresh: the browser sends its post again."""
        self.wait_for_new_page(lambda: self.driver.execute_cdp_cmd("Page.reload", {}))

    def in_another_tab(self, steps):
        """Runs `steps` in a tab of its own, closes it and comes back."""
        form = self.driver.current_window_handle
        self.driver.switch_to.window(harness.open_tab(self.driver, "other"))
        steps()
        self.driver.close()
        self.driver.switch_to.window(form)

    def change_password_elsewhere(self, old, new):
        """In another tab Ann changes her password from `old` to `new`: every log-in
        of hers ends."""
        def change():
            self.go("?change-password", (ANN[0], old))
            self.fill("oldpw", old)
            for field in self.driver.find_elements(By.CSS_SELECTOR, "input[type='password']"):
                if field.get_attribute("name") != "oldpw":
                    field.send_keys(new)
            self.click_button("Change")
            self.expect("change-password", "Password change succeeded.")
        self.in_another_tab(change)

    def end_anns_log_in(self, password):
        """Ann's log-in in this tab ends, from another tab: with CGI.so she logs out
        there (the tabs share the cookie); without it each tab logs in on its own, and
        a new password ends them all. The password that logs her in from now on."""
        if not flows.WITH_CGI_SO:
            new = password + "x"
            self.change_password_elsewhere(password, new)
            return new

        def log_out():
            self.go("?logout", (ANN[0], password))
            self.click_button("Log Out")
            self.expect("logout", "you have been logged out.")
        self.in_another_tab(log_out)
        return password

    def at_add_death(self, who, command, key):
        """A new game, `who` logged in and at the Add Death step of `command` (named
        `key`) for an event of Ann and Bob, "[P1] ambushed [P2]": that event's id."""
        self.make_game()
        self.start()
        self.open()
        self.log_in(who)
        self.command(command, who)
        self.choose(self.field("assassins"), "Ann Archer", "Bob Baker")
        self.click_button("Add")
        self.expect(key, "Select Pseudonyms")
        self.set_value("headline", "[P1] ambushed [P2]")
        self.click_button("Add")
        self.expect(key, "Add Death")
        return self.rows("SELECT eid FROM T_events WHERE headline = '[P1] ambushed [P2]'")[0][0]

    def back_to_the_form(self, key, field):
        """Back, as the user presses it, until the tab shows the form of `key` again
        (once more when the page of the post had moved on by its Refresh). A page that
        was itself the answer to a post (every page without CGI.so) comes back as the
        browser's "Confirm Form Resubmission", which the user answers by sending the
        post again."""
        for _ in range(3):
            self.driver.back()
            if not self.driver.title.startswith(TITLE):
                self.wait_for_new_page(lambda: self.driver.execute_cdp_cmd("Page.reload", {}))
            if (self.driver.title == TITLE + key
                    and self.driver.find_elements(By.NAME, field)):
                return
        self.fail(f"Back led to no form of {key}; the tab is at {self.driver.current_url}")

    def submit_again(self, key, values):
        """Back to the form of `key`, the same values in it (as the browser refills
        them, or as typed again), and its button once more: the page that answers."""
        self.back_to_the_form(key, next(iter(values)))
        for name, value in values.items():
            self.set_value(name, value)
        self.click_button("Add")
        return self.expect(key)

    def test_back_and_submit_again_stores_one_player_and_one_pseudonym(self):
        # Back then Add on add-player stored a second "Dup Test" with the same
        # address, and on add-pseudonym gave a player's assassin a second "The Echo".
        self.make_game()
        self.start()
        self.open()
        self.log_in(UMPIRE)
        self.command("Add Player", UMPIRE)
        player = {"email": "dup@example.org", "name": "Dup Test"}
        for name, value in player.items():
            self.set_value(name, value)
        self.click_button("Add")
        self.expect("add-player", "New player added successfully.")
        text = self.submit_again("add-player", player)
        # A form the browser showed from its cache carries its used mark; one it
        # fetched again is new, and the address is refused then.
        self.assertTrue("dup@example.org\" is already the address of player #" in text
                        or DONE in text, text)
        self.assertEqual(self.rows("SELECT name FROM T_players WHERE email = 'dup@example.org'"),
                         [("Dup Test",)])

        self.driver.delete_all_cookies()
        self.open()
        self.log_in(ANN)
        self.command("Add Pseudonym", ANN)
        self.choose(self.field("assassin"), "Ann Archer")
        self.set_value("pseudonym", "The Echo")
        self.click_button("Add")
        self.expect("add-pseudonym", "Pseudonym Added.")
        text = self.submit_again("add-pseudonym", {"pseudonym": "The Echo"})
        self.assertTrue("already has the pseudonym \"The Echo\"" in text or DONE in text, text)
        self.assertEqual(self.rows("SELECT COUNT(*) FROM T_pseudonyms WHERE pseudonym = 'The Echo'"),
                         [("1",)])

    def test_reload_after_add_death_and_add_report_stores_one_row_each(self):
        # Reload on the page after a post repeated the command: two Death rows for
        # one victim, two identical reports on the news page.
        event = self.at_add_death(UMPIRE, "Add Event", "add-event")
        self.choose(self.field("victim"), "Bob Baker")
        self.choose(self.field("killer"), "Ann Archer")
        self.click_button("Add Death")
        self.expect("add-event", "Added kill of Bob Baker")
        self.reload()
        self.expect("add-event", DONE)
        deaths = f"SELECT COUNT(*) FROM T_statechanges WHERE event = {event} AND class = 'oxmere.Death'"
        self.assertEqual(self.rows(deaths), [("1",)])

        self.go(f"?add-report,{event}", UMPIRE)
        self.choose(self.field("assassin"), "Ann Archer")
        self.click_button("Add")
        self.set_value("report", "Waited behind the door.")
        self.click_button("Add")
        self.expect("add-report", "Report/Comment Successfully Added")
        self.reload()
        self.expect("add-report", DONE)
        self.assertEqual(self.rows(f"SELECT COUNT(*) FROM T_reports WHERE event = {event}"),
                         [("1",)])

    def test_a_kill_whose_log_in_ends_at_add_death_is_added_after_logging_in_again(self):
        # When Ann's log-in ended at the Add Death step, the form came back after she
        # logged in again, and sent as told it was refused "That record is not yours":
        # her event stayed on the pages with no death behind it.
        event = self.at_add_death(ANN, "Add Event", "add-event")
        deaths = f"SELECT COUNT(*) FROM T_statechanges WHERE event = {event} AND class = 'oxmere.Death'"

        password = self.end_anns_log_in(ANN[1])
        self.choose(self.field("victim"), "assassin #2")
        self.choose(self.field("killer"), "Ann Archer")
        self.click_button("Add Death")
        # The log-in page said only "Please log in.", and the form after it said
        # "(kept as you chose it)" without naming the victim and the killer.
        self.assertIn(FOLLOWS, self.text())
        self.log_in((ANN[0], password))
        self.expect("add-event", AGAIN)
        self.assertIn("assassin #2 (kept as you chose it)", self.text())
        self.assertIn("Ann Archer (associated assassin #1) (kept as you chose it)", self.text())
        self.assertEqual(self.rows(deaths), [("0",)])
        self.click_button("Add Death")
        self.expect("add-event", "Added kill of assassin #2 by Ann Archer")
        self.assertEqual(self.rows(deaths), [("1",)])
        self.assertEqual(self.rows(f"SELECT assassin, value FROM T_statechanges WHERE event = "
                                   f"{event} AND class = 'oxmere.Death'"),
                         [("2", "__::oxmere.Assassin(1)")])

    def test_an_add_death_form_whose_log_in_ended_is_refused_to_another_player(self):
        # Ann's Add Death form, its log-in ended, sent with Bob's log-in.
        self.at_add_death(ANN, "Add Event", "add-event")
        self.end_anns_log_in(ANN[1])
        self.choose(self.field("victim"), "assassin #2")
        self.choose(self.field("killer"), "Ann Archer")
        before = self.snapshot()
        self.click_button("Add Death")
        self.log_in(game.BOB)
        self.assertEqual(self.title(), TITLE + "Request Refused")
        self.assertIn(REFUSED_FORM, self.text())
        self.assertEqual(self.snapshot(), before)

    def test_reload_at_each_step_of_add_event_with_report_keeps_one_event_and_its_report(self):
        # Reload after "Added kill of assassin #2" said the form was sent before, with
        # no "No More Deaths", and opening the command again began a new event: the
        # report had nowhere to go.
        event = self.at_add_death(ANN, "Add Event with Report", "add-event-with-report")

        # The event is stored: sent again, the page leads on to its deaths.
        self.reload_post()
        self.expect("add-event-with-report", GO_ON, "Add Death")
        self.assertEqual(self.field("event").get_attribute("value"), f"__::oxmere.Event({event})")
        self.choose(self.field("victim"), "assassin #2")
        self.choose(self.field("killer"), "Ann Archer")
        self.click_button("Add Death")
        self.expect("add-event-with-report", "Added kill of assassin #2 by Ann Archer")
        self.reload_post()
        self.expect("add-event-with-report", GO_ON, "Add Death")
        self.click_button("No More Deaths")
        self.expect("add-event-with-report", "New event added successfully.",
                    "Select Event to add report to and reporting assassin:")
        # That step stored nothing: sent again, it simply runs again.
        self.reload_post()
        self.expect("add-event-with-report", "New event added successfully.")
        self.click_button("Add")
        self.expect("add-report", "Select Pseudonym for Assassin:")
        self.reload_post()
        self.expect("add-report", "Select Pseudonym for Assassin:")
        self.set_value("report", "Waited behind the door.")
        self.click_button("Add")
        self.expect("add-report", "Report/Comment Successfully Added")
        self.reload()
        self.expect("add-report", DONE)

        self.assertEqual(self.rows("SELECT eid FROM T_events WHERE headline = '[P1] ambushed [P2]'"),
                         [(event,)])
        self.assertEqual(self.rows(f"SELECT COUNT(*) FROM T_statechanges WHERE event = {event} "
                                   f"AND class = 'oxmere.Death'"), [("1",)])
        self.assertEqual(self.rows("SELECT event, assassin, text FROM T_reports"),
                         [(event, "1", "Waited behind the door.")])

    def open_anns_report_form(self):
        """Ann, logged in, at add-report's text step for her event 2 ("[P1] went walking")."""
        self.make_game()
        start = 1767225600000 + 7200000  # 1-1-2026 2:00:00
        self.rows(f"INSERT INTO T_events (headline, time, modified, active, visible) VALUES "
                  f"('[P1] went walking', {start}, {start}, 1, 1)")
        # Her own name (pseudonym 0), as the program stores it, past the declared key.
        self.rows("SET SESSION foreign_key_checks = 0; INSERT INTO T_eventparticipants "
                  "(aid, eid, psid, pindex) VALUES (1, 2, 0, 1)")
        self.start()
        self.open()
        self.log_in(ANN)
        self.go("?add-report,2", ANN)
        self.choose(self.field("assassin"), "Ann Archer")
        self.click_button("Add")
        self.expect("add-report", "Select Pseudonym for Assassin:")

    def test_a_form_whose_log_in_ended_comes_back_with_the_typed_text(self):
        # When a form's log-in ended before it was sent, what the user typed was lost.
        self.open_anns_report_form()
        typed = "Walked the long way round,\nthen back."
        self.set_value("report", typed)

        # In another tab Ann changes her password: every log-in of hers ends.
        new_password = "Ann-new-pw-8"
        self.change_password_elsewhere(ANN[1], new_password)

        before = self.snapshot()
        self.click_button("Add")
        self.log_in((ANN[0], new_password))
        self.expect("add-report", AGAIN)
        self.assertEqual(self.field("report").get_attribute("value"), typed)
        self.assertEqual(self.snapshot(), before)
        self.click_button("Add")
        self.expect("add-report", "Report/Comment Successfully Added")
        self.assertEqual(self.rows("SELECT assassin, text FROM T_reports"),
                         [("1", typed.replace("\n", "\r\n"))])

    def test_a_report_over_its_limit_comes_back_with_the_typed_text(self):
        # A report over its size limit (66,006 bytes) got the "Input Refused" page,
        # and Back then lost the typed text.
        self.open_anns_report_form()
        typed = "Walked the long way round. " * 2444 + "Then back, slowly."
        self.assertEqual(len(typed.encode()), 66006)
        self.set_value("report", typed)
        before = self.snapshot()
        self.click_button("Add")
        self.expect("add-report", "Report text is too long: 66006 bytes, at most 65535.",
                    "What you entered is below: shorten it and submit it again.")
        self.assertEqual(self.field("report").get_attribute("value"), typed)
        self.assertEqual(self.snapshot(), before)
        self.set_value("report", typed[:65535])
        self.click_button("Add")
        self.expect("add-report", "Report/Comment Successfully Added")
        self.assertEqual(self.rows("SELECT assassin, LENGTH(text) FROM T_reports"),
                         [("1", "65535")])


if __name__ == "__main__":
    unittest.main()
