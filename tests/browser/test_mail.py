"""Passwords by mail in headless Chromium: the umpire issues passwords and sends
the mail of a game of 40 players through the server's private Exim, every message
once, and a player logs in with the password read from the delivered message and
changes it; the typed password is what Enter sets on Set Password; and a
change-password form posted from another site is refused."""

import email
import functools
import glob
import http.server
import os
import re
import shutil
import subprocess
import tempfile
import threading

import harness
from test_flows import TITLE, UMPIRE, WITH_CGI_SO, BrowserTest, sql

ANN = "ann@example.org"
PEACH = '  <plugin name="peach" class="oxmere.peach.Peach"/>\n'


class MailFlowTest(BrowserTest):
    def make_game(self, others=0):
        """The demo's game with the password plugin, the umpire (with a password)
        and Ann and `others` more players, who play but have no password yet."""
        super().make_game()
        config = os.path.join(self.site.game, "config.xml")
        with open(config, encoding="utf-8") as f:
            text = f.read()
        # Only the password plugin of the rule plugins: the others would ask their
        # questions when Ann is added and add their texts to her mail.
        text = re.sub(r'\s*<plugin name="[^"]*" class="oxmere\.[a-z]+\.[A-Za-z]+"'
                      r'(?:/>|>.*?</plugin>)', "", text, flags=re.S)
        with open(config, "w", encoding="utf-8") as f:
            f.write(text.replace("</game>", PEACH + "</game>"))
        sql(self.db, f"DELETE FROM {self.prefix}_players WHERE email = '{ANN}'")
        # Ann and Player 1, each with an active assassin, made by the console program
        # before "now"; the other players are copies of Player 1's rows (a console
        # run each took most of the entry's time on a busy machine).
        work = tempfile.mkdtemp(prefix="vantrel-console.")
        self.addCleanup(shutil.rmtree, work, True)
        for n in range(min(others, 1) + 1):
            answers = (f"Player {n}\np{n}@example.org\nTown\nRoom {n}\n\n\ny\ny\nP{n}\ny\n" if n
                       else f"Ann Archer\n{ANN}\nTown\nRoom 1\n\n.notes\ny\ny\nThe Owl\ny\n")
            subprocess.run([os.path.join(harness.BINARY_DIR, "vantrel"), "-f", config, "-t",
                            "2-1-2026 12:00:00", "add-player-with-assassin"], input=answers,
                           cwd=work, check=True, capture_output=True, text=True)
        if others > 1:
            sql(self.db, self.copies_of_player_1(range(2, others + 1)))
        self.assertEqual(sql(self.db, f"SELECT password FROM {self.prefix}_players "
                                      f"WHERE email = '{ANN}'").strip(), "")

    def copies_of_player_1(self, numbers):
        """SQL that adds Player n for each n of `numbers` as the console program added
        Player 1: the player, the assassin, the event of the addition, the pseudonym
        Pn and the same state changes, the pseudonym gain naming Pn (listed as
        values: a copy by INSERT ... SELECT leaves gaps in the ids, the program's
        rows have none)."""
        t = self.prefix
        aid1, eid1 = sql(self.db, f"SELECT a.aid, s.event FROM {t}_assassins a JOIN {t}_players p "
                                  f"ON p.pid = a.pid JOIN {t}_statechanges s ON s.assassin = a.aid "
                                  f"WHERE p.email = 'p1@example.org' LIMIT 1").split()
        changes = [line.split("\t") for line in sql(
            self.db, f"SELECT class, pluginName, field, processed, value FROM {t}_statechanges "
                     f"WHERE assassin = {aid1} ORDER BY scid").splitlines()]
        values = ", ".join(
            f"('{kind}', @eid, @aid, '{plugin}', '{field}', {processed}, "
            + ("CONCAT('__::oxmere.Pseudonym(', @psid, ')')" if kind == "oxmere.PseudonymGain"
               else f"'{value}'") + ")"
            for kind, plugin, field, processed, value in changes)
        return "".join(
            f"INSERT INTO {t}_players (name, college, email, address, waterstatus, notes, "
            f"password) SELECT 'Player {n}', college, 'p{n}@example.org', 'Room {n}', "
            f"waterstatus, notes, password FROM {t}_players WHERE email = 'p1@example.org';"
            f"INSERT INTO {t}_assassins (pid) VALUES (LAST_INSERT_ID());"
            f"SET @aid = LAST_INSERT_ID();"
            f"INSERT INTO {t}_events (headline, time, modified, active, visible) SELECT "
            f"headline, time, modified, active, visible FROM {t}_events WHERE eid = {eid1};"
            f"SET @eid = LAST_INSERT_ID();"
            f"INSERT INTO {t}_pseudonyms (assassin, pseudonym) VALUES (NULL, 'P{n}');"
            f"SET @psid = LAST_INSERT_ID();"
            f"INSERT INTO {t}_statechanges (class, event, assassin, pluginName, field, "
            f"processed, value) VALUES {values};" for n in numbers)

    def delivered(self):
        """The delivered messages, as (recipient, body) pairs."""
        found = []
        for path in glob.glob(os.path.join(self.site.env["WEB_MAIL_DIR"], "new", "*")):
            with open(path, "rb") as f:
                message = email.message_from_binary_file(f)
            found.append((message["Envelope-to"], message.get_payload()))
        return found

    def send_in_new_tab(self, name):
        """Presses "Send Emails" with its form aimed at a new tab of that name; the
        text of the page that answered there (its Refresh may have taken the tab on
        since). Each press has a tab of its own: a tab's Refresh could otherwise
        load a page after the next press."""
        from selenium.webdriver.common.by import By
        first = self.driver.current_window_handle
        tab = harness.open_tab(self.driver, name)
        self.driver.execute_script("document.forms[0].target = arguments[0];", name)
        button = self.driver.find_element(
            By.XPATH, "//input[@type='submit' and @value='Send Emails']")
        page = harness.act_in_tab(self.driver, tab, button.click)
        self.driver.close()
        self.driver.switch_to.window(first)
        return page.text

    def generate_and_send(self, field, value, shown, tab, count):
        """Generate Mail with `value` in its field `field`, which shows `shown`, then
        "Send Emails" answered in the new tab `tab` (the page with the button stays
        as the back button would bring it again): every one of the batch's `count`
        messages is sent and delivered."""
        self.go("Generate Mail")
        self.fill(field, value)
        self.click_button("Generate Emails")
        self.assertIn(shown, self.text())
        sent = self.send_in_new_tab(tab)
        self.assertIn("Email sent.", sent)
        self.assertIn(f"Messages in the batch: {count}; accepted by the mail transfer agent: "
                      f"{count}; delivered: {count}.", sent)

    def go(self, link):
        self.click_link(link)
        self.assertEqual(self.title(), TITLE + {
            "Issue Passwords": "issue-passwords", "Generate Mail": "generate-mail",
            "Change Password": "change-password", "Logout": "logout"}[link])

    def test_password_by_mail_then_changed(self):
        # Symptom: the private Exim delivered only the first 10 messages of a batch
        # and the page said "Email sent."; sending again sent the batch twice.
        self.make_game(others=39)
        self.start()
        self.open()
        self.log_in(UMPIRE)
        self.go("Issue Passwords")
        self.click_button("Issue Passwords")
        self.assertIn("All players without passwords have been issued new passwords.", self.text())
        self.click_link("Go Back to Function List")

        self.generate_and_send("text", "Welcome to the game.\n.\nGood hunting",
                               "The following emails will be sent to players", "first-press", 40)
        again = self.send_in_new_tab("second-press")
        self.assertIn("have been sent already", again)
        self.assertNotIn("Email sent.", again)

        messages = self.delivered()
        self.assertEqual(len(messages), 40)
        self.assertEqual(sorted(to for to, _ in messages),
                         sorted([ANN] + [f"p{n}@example.org" for n in range(1, 40)]))
        body = dict(messages)[ANN]
        self.assertIn("           Name: Ann Archer\n", body)
        self.assertIn("          Notes: .notes\n", body)  # the doubled dot is undone
        self.assertIn("\nWelcome to the game.\n.\nGood hunting\n", body)
        found = re.search(r"Your NEW password for logging in to the Vantrel is `([A-Za-z0-9]{8})'\. "
                          r"Be careful that this password is case-sensitive\.", body)
        self.assertTrue(found, body)
        password = found.group(1)

        self.click_link("Go Back to Function List")
        self.go("Logout")
        self.click_button("Log Out")
        self.open("?change-password")
        self.log_in((ANN, password))
        self.assertEqual(self.title(), TITLE + "change-password")
        self.fill("oldpw", password)
        self.fill("newpw", "Owl-nest-9")
        self.fill("newpw2", "Owl-nest-9")
        self.click_button("Change")
        self.assertIn("Password change succeeded.", self.text())
        self.assertEqual(sql(self.db, f"SELECT password FROM {self.prefix}_players "
                                      f"WHERE email = '{ANN}'").strip(), "Owl-nest-9")
        # The next log-in takes the new password only.
        self.driver.delete_all_cookies()
        self.open()
        self.log_in((ANN, password))
        self.assertEqual(self.title(), TITLE + "Log In")
        self.log_in((ANN, "Owl-nest-9"))
        self.assertEqual(self.title(), TITLE + "Select Command")

    def test_a_batch_the_console_made_is_sent_from_the_web(self):
        # Symptom: a batch the console wrote as root (-rw------- root) could not be
        # read by the web server, and Send said the mail transfer agent could not be
        # started; the console had also written an address the agent refuses into
        # it, which would have ended the batch there.
        self.make_game(others=2)
        sql(self.db, f"UPDATE {self.prefix}_players SET email = 'fay@-bad-.org' "
                     f"WHERE email = 'p1@example.org'")
        self.start()
        config = os.path.join(self.site.game, "config.xml")

        def console_batch(name, *options):
            run = subprocess.run([os.path.join(harness.BINARY_DIR, "vantrel"), "-f", config,
                                  "-t", "3-1-2026 12:00:00", "generate-mail", *options,
                                  "-o", name], cwd=self.site.game, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            return run.stderr

        self.assertEqual(console_batch("email.console"),
                         "vantrel: Player 1 <fay@-bad-.org> gets no email: the mail transfer "
                         "agent cannot take that address.\n")
        self.open()
        self.log_in(UMPIRE)
        self.generate_and_send("output", "email.console",
                               "holds a batch already, which has not been sent", "send", 2)
        self.assertEqual(sorted(to for to, _ in self.delivered()), [ANN, "p2@example.org"])

        # A batch the web server cannot read, as the console made them before, is
        # named as that.
        console_batch("email.root", "-a")
        batch = os.path.join(self.site.game, "email.root")
        os.chown(batch, 0, 0)
        os.chmod(batch, 0o600)
        self.click_link("Go Back to Function List")
        self.go("Generate Mail")
        self.fill("output", "email.root")
        self.click_button("Generate Emails")
        self.assertIn("The mail file 'email.root' cannot be read by the web server: "
                      "Permission denied (it belongs to user 0 and group 0, mode 0600", self.text())
        self.assertEqual(len(self.delivered()), 2)

    def test_enter_on_set_password_sets_the_typed_password(self):
        # Symptom: Enter in the password field pressed "Random Password", threw the
        # typed password away and said "Password change succeeded.".
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        from selenium.webdriver.support.ui import Select
        self.make_game()
        self.start()
        self.open("?set-password")
        self.log_in(UMPIRE)
        Select(self.driver.find_element(By.NAME, "newuser")).select_by_visible_text("Ann Archer")
        self.fill("newpw", "Typed-pw-7")
        field = self.driver.find_element(By.NAME, "newpw")
        self.wait_for_new_page(lambda: field.send_keys(Keys.ENTER))
        self.assertIn("Password change succeeded. The password typed in was set.", self.text())
        self.assertEqual(sql(self.db, f"SELECT password FROM {self.prefix}_players "
                                      f"WHERE email = '{ANN}'").strip(), "Typed-pw-7")

    def test_cross_site_change_password_is_refused(self):
        self.make_game()
        sql(self.db, f"UPDATE {self.prefix}_players SET password = 'Ann-pw-3' WHERE email = '{ANN}'")
        self.start()
        self.open()
        self.log_in((ANN, "Ann-pw-3"))
        self.assertEqual(self.title(), TITLE + "Select Command")
        # Another site (another host name and scheme) serves a page whose button
        # posts the change form to the game.
        folder = tempfile.mkdtemp(prefix="vantrel-other-site.")
        with open(os.path.join(folder, "prize.html"), "w", encoding="utf-8") as f:
            f.write(f"""<html><body>
<form method="post" action="{self.site.url}?change-password">
<input type="hidden" name="newpw" value="stolen"/>
<input type="submit" name="submit" value="Claim your prize"/>
</form></body></html>""")
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
        other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        self.addCleanup(other.server_close)
        self.addCleanup(other.shutdown)
        self.driver.get(f"http://localhost:{other.server_address[1]}/prize.html")
        self.click_button("Claim your prize")
        # With CGI.so the post's Origin is refused before the cookies are read.
        self.assertEqual(self.title(),
                         TITLE + ("Request Refused" if WITH_CGI_SO else "Log In"))
        self.assertNotIn("Password change succeeded.", self.text())
        self.assertEqual(sql(self.db, f"SELECT password FROM {self.prefix}_players "
                                      f"WHERE email = '{ANN}'").strip(), "Ann-pw-3")

