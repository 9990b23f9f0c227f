"""A small game played through the web program in headless Chromium: the umpire's
side (players and assassins with the plugins' questions, a kill with a report,
update-state answering the targets plugin, edit-assassin, dump-state) and a
player's side (their own kill and report, editing it, and being refused someone
else's records). The game runs the targets plugin under the name the set-up page
proposes, "Tuttifrutti", beside the competency, wanted and police plugins.

VANTREL_BROWSER_CGI_SO chooses, as in test_flows, whether ./CGI.so sits beside the
program; without it the browser keeps no log-in, so a finished command offers a
button that posts the log-in on to the next page in place of a "Refresh"."""

import os
import re
import subprocess
import unittest

import harness
import test_flows as flows

try:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
except ImportError:  # said by BrowserTest.setUp
    pass

TITLE = flows.TITLE
UMPIRE = flows.UMPIRE
ANN = flows.PLAYER
BOB = ("bob@example.org", "Bob-pw-5")

PLUGINS = """
  <plugin name="Tuttifrutti" class="oxmere.tuttifrutti.Tuttifrutti"></plugin>
  <plugin name="Chocolate" class="oxmere.chocolate.Chocolate">
    <property name="deadline-at">Your competence deadline is at: </property>
    <property name="incompetent">You are currently marked as incompetent.</property>
    <property name="default-extension">7</property>
    <property name="warning">2</property>
  </plugin>
  <plugin name="Watermelon" class="oxmere.watermelon.Watermelon"></plugin>
  <plugin name="Pistachio" class="oxmere.pistachio.Pistachio">
    <property name="default-rank">Constable</property>
    <property name="default-num-rank">0</property>
  </plugin>
</game>"""

# What no page of a finished command may show.
NOT_BUILT = "is not available in the web program yet"
ERROR_PAGE = "Exception Message:"
REFUSED = "That record is not yours"


class GameTest(flows.BrowserTest):
    """One game per test: the demo's settings, with the plugins above in place of the
    demo's own, so the flows do not change whenever the demo gains a plugin."""

    def make_game(self):
        super().make_game()
        path = os.path.join(self.site.game, "config.xml")
        with open(path, encoding="utf-8") as f:
            config = f.read()
        config = re.sub(r'\n  <!--[^>]*-->(?=\n  <plugin )', "", config)
        config = re.sub(r'\n  <plugin name="(?!vanilla")[^"]*"[^>]*?(/>|>.*?</plugin>)', "",
                        config, flags=re.S)
        with open(path, "w", encoding="utf-8") as f:
            f.write(config.replace("</game>", PLUGINS.strip("\n") + "\n"))

    def add_by_console(self, name, email, college, address, pseudonym, seed, police=False,
                       rank="Constable"):
        """A player and an active assassin made by the console program, as an umpire
        adds them, each plugin question answered: a game state that later stages of
        the web flows start from without replaying the browser steps that make it."""
        answers = [name, email, college, address, "Full Water", "", "y", "y", pseudonym,
                   str(seed), "y", "10", "y" if police else "n", rank, "0", "y"]
        subprocess.run([os.path.join(harness.BINARY_DIR, "vantrel"), "-f",
                        os.path.join(self.site.game, "config.xml"), "-t", "2-1-2026 12:00:00",
                        "add-player-with-assassin"], input="\n".join(answers) + "\n",
                       cwd=self.site.game, check=True, capture_output=True, text=True)
        return self.aid_of(name)

    def three_assassins_by_console(self):
        """Cara (Quince, seed 5), Dan (Damson, 3) and Eve (Elder, 8, a police
        sergeant), as the umpire's first flow leaves them; Eve's address as the web
        form stores it. Their assassin ids."""
        cara = self.add_by_console("Cara Cole", "cara@example.org", "Corvine", "2 Quay Street",
                                   "Quince", 5)
        dan = self.add_by_console("Dan Dale", "dan@example.org", "Fenwick", "Flat 3", "Damson", 3)
        eve = self.add_by_console("Eve Eden", "eve@example.org", "Larkspur", "1 Mill Lane",
                                  "Elder", 8, police=True, rank="Sergeant")
        self.rows("UPDATE T_players SET address = '1 Mill Lane\\r\\nKetterby', "
                  "waterstatus = 'Water With Care', notes = 'Left-handed' WHERE name = 'Eve Eden'")
        return cara, dan, eve

    # The database.
    def rows(self, statement):
        """The rows as tuples of texts ("NULL" for none), line breaks in values kept
        as the browser posted them (CR LF from a text area)."""
        db = self.db
        # Bytes, not text mode, which would turn a CR into a line break.
        out = subprocess.run(
            ["mariadb", "--no-defaults", "--protocol=tcp", "-h", db["DB_HOST"], "-P",
             db["DB_PORT"], "-u", db["DB_USER"], f"-p{db['DB_PASSWORD']}", "-N", "-B", "-e",
             statement.replace("T_", self.prefix + "_"), db["DB_NAME"]],
            check=True, capture_output=True).stdout.decode("utf-8")
        escapes = {"n": "\n", "t": "\t", "0": "\0", "\\": "\\"}
        return [tuple(re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(0)), value)
                      for value in line.split("\t"))
                for line in out.split("\n") if line]

    def aid_of(self, name):
        return self.rows(f"SELECT a.aid FROM T_assassins a JOIN T_players p ON a.pid = p.pid "
                         f"WHERE p.name = '{name}'")[0][0]

    def snapshot(self):
        """Every row of the game's tables, to show that a request changed nothing."""
        return {table: sorted(self.rows(f"SELECT * FROM T_{table}"))
                for table in ("players", "assassins", "pseudonyms", "events",
                              "eventparticipants", "reports", "statechanges")}

    # The pages.
    def expect(self, key, *lines):
        """The page of command `key`, holding each line, with no error page and no
        stand-in for an unbuilt command."""
        text = self.text()
        self.assertNotIn(ERROR_PAGE, text)
        self.assertNotIn(NOT_BUILT, text)
        self.assertEqual(self.title(), TITLE + key)
        for line in lines:
            self.assertIn(line, text)
        return text

    def command(self, name, who):
        """From anywhere to the command list, then the command's link."""
        page = self.page()
        try:
            if page is None or not page.link("Go Back to Function List"):
                raise harness.PageMovedOn("no way back on this page")
            self.click_link("Go Back to Function List")
        except harness.PageMovedOn:
            # Without CGI.so the way back is a form, which a page that has moved on
            # no longer holds: the typed address, and the log-in it asks for.
            self.open()
            if self.title() == TITLE + "Log In":
                self.log_in(who)
        self.assertEqual(self.title(), TITLE + "Select Command")
        self.click_link(name)

    def go(self, query, who):
        """A typed address; without CGI.so it needs a log-in first."""
        self.open(query)
        if self.title() == TITLE + "Log In":
            self.assertFalse(flows.WITH_CGI_SO and self.driver.get_cookies())
            self.log_in(who)

    def follow_refresh(self, target, who):
        """The page the last step led to leads on to umpire.cgi + `target`: by its
        "Refresh" header, or without CGI.so (where a Refresh would lose the log-in)
        by its "Continue" button, which posts the log-in there."""
        if not flows.WITH_CGI_SO:
            buttons = self.driver.find_elements(
                By.XPATH, "//form[.//input[@type='submit' and @value='Continue']]")
            self.assertEqual(len(buttons), 1, "one Continue button on this page")
            self.assertTrue(buttons[0].get_attribute("action").endswith(
                "/ketterby/umpire.cgi" + target), buttons[0].get_attribute("action"))
            self.wait_for_new_page(buttons[0].find_element(
                By.XPATH, ".//input[@value='Continue']").click)
            self.assertNotEqual(self.title(), TITLE + "Log In")
            return
        page = harness.next_page(self.driver)
        self.assertTrue(page.url.endswith("/ketterby/umpire.cgi" + target), page.url)

    def field(self, name):
        return self.driver.find_element(By.NAME, name)

    def set_value(self, name, value):
        # Set directly: typing a line break into a one-line field would submit it.
        self.driver.execute_script("arguments[0].value = arguments[1];", self.field(name), value)

    def set_box(self, element, ticked):
        if element.is_selected() != ticked:
            element.click()

    def choose(self, element, *starts):
        """Chooses the options whose texts begin with the given texts (in the page
        itself: option by option through the driver is slow)."""
        texts = self.option_texts(element)
        picked = []
        for start in starts:
            matches = [i for i, text in enumerate(texts) if text.startswith(start)]
            self.assertEqual(len(matches), 1, f"one option starting {start!r} in {texts}")
            picked += matches
        self.driver.execute_script(
            "for (const o of arguments[0].options) o.selected = arguments[1].includes(o.index);",
            element, picked)

    def option_texts(self, element):
        return self.driver.execute_script(
            "return [...arguments[0].options].map(o => o.text);", element)

    def questions(self):
        """The plugin question fields of the page, in order: (label, element)."""
        return [tuple(pair) for pair in self.driver.execute_script("""
            const out = [];
            for (const row of document.querySelectorAll('form tr')) {
              if (row.cells.length < 2) continue;
              const field = row.cells[1].querySelector('[name^="::"]');
              if (field) out.push([row.cells[0].textContent.trim(), field]);
            }
            return out;""")]

    def question(self, label):
        found = [element for text, element in self.questions() if text == label]
        self.assertEqual(len(found), 1, f"one question {label!r} in {self.questions()}")
        return found[0]

    def answer(self, label, value):
        element = self.question(label)
        if element.tag_name == "select":
            self.choose(element, value)
        elif element.get_attribute("type") == "checkbox":
            self.set_box(element, value)
        else:
            element.clear()
            element.send_keys(value)

    def dump(self):
        """dump-state as {player name: (set of (plugin, field, value), pseudonyms)}."""
        sections = self.driver.execute_script("""
            const out = [];
            for (const h of document.querySelectorAll('h3')) {
              const head = h.textContent;
              if (!head.startsWith('Assassin played by ')) continue;
              const table = h.nextElementSibling;
              const rows = [...table.querySelectorAll('tbody tr')].map(
                  tr => [...tr.cells].map(c => c.textContent));
              const list = table.nextElementSibling.nextElementSibling;
              out.push([head.slice(19), rows, [...list.querySelectorAll('li')].map(
                  li => li.textContent)]);
            }
            return out;""")
        return {name: ({tuple(r) for r in rows}, pseudonyms)
                for name, rows, pseudonyms in sections}


class UmpireGameTest(GameTest):
    def add_assassin_answers(self, seed, police):
        # The assassin form posts to add-assassin whichever command showed it.
        self.expect("add-assassin", "Assassin Created, Additional Questions:")
        self.answer("Seed value", str(seed))
        self.answer("Use targetting?", True)
        self.answer("Initial Competence Period (Days):", "10")
        self.answer("Make Police", police)
        if police:
            self.answer("Rank (textual)", "Sergeant")
        self.click_button("Add")
        self.expect("add-assassin",
                    "New assassin added successfully, additional questions completed.")

    def add_player_with_assassin(self, name, email, college, address, pseudonym, seed,
                                 police=False):
        self.command("Add Player with Assassin", UMPIRE)
        self.expect("add-player-with-assassin", "Please enter their details below:")
        self.set_value("name", name)
        self.set_value("email", email)
        self.choose(self.field("college"), college)
        self.set_value("address", address)
        self.choose(self.field("water"), "Full Water")
        self.click_button("Add")
        self.expect("add-player-with-assassin", "New player added successfully.",
                    "Add a new assassin", name)
        # The new player is carried along, not offered in a picker.
        self.assertEqual(self.driver.find_elements(By.XPATH, "//select[@name='player']"), [])
        self.assertTrue(self.field("active").is_selected())
        self.set_value("pseudonym", pseudonym)
        self.click_button("Add")
        self.add_assassin_answers(seed, police)
        self.follow_refresh(f"?edit-assassin,{self.aid_of(name)}", UMPIRE)
        self.expect("edit-assassin", "Edit the assassin details.", pseudonym)

    def update_state_questions(self):
        self.command("Update State", UMPIRE)
        self.click_button("Update State")
        return self.expect("update-state", "Calculating state, please wait....")

    # The umpire's game in stages: each stage starts from the game as the stage
    # before leaves it, made by the console program, so that no entry replays the
    # browser steps of another.
    def test_umpire_adds_players_with_assassins_answering_the_plugins_questions(self):
        self.make_game()
        self.start()
        self.open()
        self.log_in(UMPIRE)
        self.add_player_with_assassin("Cara Cole", "cara@example.org", "Corvine",
                                      "2 Quay Street", "Quince", 5)
        self.add_player_with_assassin("Dan Dale", "dan@example.org", "Fenwick",
                                      "Flat 3", "Damson", 3)

    def test_umpire_adds_a_player_then_an_assassin_for_them(self):
        # add-player and add-assassin apart, the player picked from the list.
        self.make_game()
        self.start()
        self.open()
        self.log_in(UMPIRE)
        self.command("Add Player", UMPIRE)
        self.set_value("name", "Eve Eden")
        self.set_value("email", "eve@example.org")
        self.choose(self.field("college"), "Larkspur")
        self.set_value("address", "1 Mill Lane\nKetterby")
        self.choose(self.field("water"), "Water With Care")
        self.set_value("notes", "Left-handed")
        self.click_button("Add")
        self.expect("add-player", "New player added successfully.")
        self.follow_refresh("", UMPIRE)
        self.assertEqual(self.title(), TITLE + "Select Command")
        self.command("Add Assassin", UMPIRE)
        self.choose(self.field("player"), "Eve Eden")
        self.set_value("pseudonym", "Elder")
        self.click_button("Add")
        self.add_assassin_answers(8, police=True)
        eve = self.aid_of("Eve Eden")
        self.follow_refresh(f"?edit-assassin,{eve}", UMPIRE)

        self.assertEqual(self.rows("SELECT name, email, college, address, waterstatus, notes "
                                   "FROM T_players WHERE name = 'Eve Eden'"),
                         [("Eve Eden", "eve@example.org", "Larkspur", "1 Mill Lane\r\nKetterby",
                           "Water With Care", "Left-handed")])
        changes = set(self.rows(f"SELECT class, pluginName, field, value FROM T_statechanges "
                                f"WHERE assassin = {eve}"))
        for change in [("oxmere.AssassinActivation", "vanilla"),
                       ("oxmere.PluginStateChange", "tuttifrutti", "seed", "8"),
                       ("oxmere.PluginStateChange", "tuttifrutti", "in use", "true"),
                       ("oxmere.PluginStateChange", "Chocolate", "competent", "true"),
                       ("oxmere.PluginStateChange", "Pistachio", "police", "true"),
                       ("oxmere.PluginStateChange", "Pistachio", "rank", "Sergeant")]:
            self.assertTrue(any(c[:len(change)] == change for c in changes), (change, changes))

    def test_update_state_proposes_the_first_targets_and_keeps_the_umpires_choice(self):
        self.make_game()
        cara, dan, eve = self.three_assassins_by_console()
        self.start()
        self.open()
        self.log_in(UMPIRE)

        # update-state: the targets plugin proposes the first targets, one question a
        # link; the umpire keeps every proposal but the first, which goes elsewhere.
        self.update_state_questions()
        self.assertIn("Plugins have questions to ask:", self.text())
        asked = [(label, element) for label, element in self.questions()
                 if label.startswith("Assign as target for ")]
        self.assertTrue(asked, self.questions())
        names = {"Cara Cole": cara, "Dan Dale": dan, "Eve Eden": eve}
        chosen = []
        for n, (label, element) in enumerate(asked):
            hunter = names[label[len("Assign as target for "):]]
            select = Select(element)
            self.assertEqual(len(select.options), 3)
            if n == 0:
                other = [o for o in select.options if not o.is_selected()
                         and not o.text.endswith(f"#{hunter})")][0]
                select.select_by_index(int(other.get_attribute("index")))
            target = re.search(r"#(\d+)\)$", select.first_selected_option.text).group(1)
            chosen.append((hunter, f"__::oxmere.Assassin({target})"))
        self.click_button("Submit")
        self.expect("update-state", "All questions asked, state updated.")
        self.assertEqual(
            sorted(self.rows("SELECT assassin, value FROM T_statechanges WHERE "
                             "pluginName = 'tuttifrutti' AND field = 'entarget'")),
            sorted(chosen))
        self.assertEqual(
            sorted(self.rows("SELECT assassin, value FROM T_statechanges WHERE "
                             "pluginName = 'tuttifrutti' AND field = 'hasnewtargets'")),
            sorted((hunter, "") for hunter, _ in chosen))

    def test_umpire_records_a_kill_with_a_report_and_the_wanted_plugin_asks_about_it(self):
        self.make_game()
        cara, dan, eve = self.three_assassins_by_console()
        self.start()
        self.open()
        self.log_in(UMPIRE)

        # A kill with a report: Cara, as Quince, kills Dan, who shows his own name.
        self.command("Add Event with Report", UMPIRE)
        self.expect("add-event-with-report", "Select the assassins involved in the event:")
        self.choose(self.field("assassins"), "Cara Cole", "Dan Dale")
        self.click_button("Add")
        self.expect("add-event-with-report", "Select Pseudonyms", "1.Cara Cole", "2.Dan Dale")
        self.choose(self.field("pseudonym0"), "Quince")
        self.set_box(self.field("nopseud1"), True)
        self.assertEqual(self.field("headline").get_attribute("value"), "[P1] killed [P2]")
        self.assertTrue(self.field("active").is_selected())
        self.assertTrue(self.field("visible").is_selected())
        self.click_button("Add")
        self.expect("add-event-with-report", "Add Death")
        self.choose(self.field("victim"), "Dan Dale")
        self.choose(self.field("killer"), "Cara Cole")
        self.click_button("Add Death")
        self.expect("add-event-with-report",
                    f"Added kill of Dan Dale (associated assassin #{dan}) by Cara Cole "
                    f"(associated assassin #{cara}).")
        self.click_button("No More Deaths")
        self.expect("add-event-with-report", "Event added, Additional Questions:")
        self.answer("Make Cara Cole wanted?", True)
        labels = [label for label, _ in self.questions()]
        crime = self.questions()[labels.index("Make Cara Cole wanted?") + 1]
        self.assertEqual(crime[0], "Crime:")
        crime[1].send_keys("Splashing")
        self.click_button("Answer")
        self.expect("add-event-with-report",
                    "New event added successfully. All statechange events added. "
                    "All questions asked.", "Select Event to add report to")
        event = self.rows("SELECT MAX(eid) FROM T_events WHERE headline <> ''")[0][0]
        self.assertIn("Quince killed", Select(self.field("event")).first_selected_option.text)
        self.choose(self.field("assassin"), "Cara Cole")
        self.click_button("Add")
        self.expect("add-report", "Select Pseudonym for Assassin:")
        self.choose(self.field("pseudonym"), "Quince")
        self.set_value("report", "Caught him by the fountain.")
        self.click_button("Add")
        self.expect("add-report", "Report/Comment Successfully Added")
        self.follow_refresh(f"?edit-event,{event}", UMPIRE)
        self.expect("edit-event", "Participants", "Cara Cole (associated assassin",
                    "Report by Cara Cole")

        quince = self.rows("SELECT psid FROM T_pseudonyms WHERE pseudonym = 'Quince'")[0][0]
        self.assertEqual(self.rows(f"SELECT headline, active, visible FROM T_events "
                                   f"WHERE eid = {event}"), [("[P1] killed [P2]", "1", "1")])
        self.assertEqual(self.rows(f"SELECT pindex, aid, psid FROM T_eventparticipants "
                                   f"WHERE eid = {event} ORDER BY pindex"),
                         [("1", cara, quince), ("2", dan, "0")])
        changes = self.rows(f"SELECT class, assassin, pluginName, field, value FROM "
                            f"T_statechanges WHERE event = {event}")
        self.assertIn(("oxmere.Death", dan, "vanilla", "killed-by",
                       f"__::oxmere.Assassin({cara})"), changes)
        self.assertIn(("oxmere.PluginStateChange", cara, "Watermelon", "wanted", "true"), changes)
        self.assertIn(("oxmere.PluginStateChange", cara, "Watermelon", "crime", "Splashing"),
                      changes)
        self.assertEqual({c[1] for c in changes if c[2] == "Watermelon"}, {cara})
        self.assertEqual(self.rows(f"SELECT assassin, pseudonym, text FROM T_reports "
                                   f"WHERE event = {event}"),
                         [(cara, quince, "Caught him by the fountain.")])

        # The next update-state asks the wanted plugin about Cara; the default (no
        # redemption) keeps her wanted, and the chain ends.
        self.update_state_questions()
        self.assertIn("Plugins have questions to ask:", self.text())
        self.assertFalse(self.question("Redeem Cara Cole?").is_selected())
        for label, element in self.questions():
            self.assertFalse(label.endswith("Dan Dale"), label)
        self.click_button("Submit")
        self.expect("update-state", "All questions asked, state updated.")
        self.assertEqual(self.rows("SELECT COUNT(*) FROM T_statechanges WHERE "
                                   "field = 'wanted' AND value = 'false'"), [("0",)])

        # dump-state shows the kill's answers.
        self.command("Dump State", UMPIRE)
        self.expect("dump-state", "Assassin played by Cara Cole", "Assassin played by Dan Dale",
                    "Assassin played by Eve Eden")
        state = self.dump()
        self.assertLessEqual({("Watermelon", "wanted", "true"), ("Watermelon", "crime", "Splashing"),
                              ("tuttifrutti", "seed", "5"), ("tuttifrutti", "in use", "true")},
                             state["Cara Cole"][0])
        self.assertEqual(state["Cara Cole"][1], ["Quince"])

    def test_umpire_edits_an_assassin_and_sets_a_value_by_hand(self):
        self.make_game()
        cara, dan, eve = self.three_assassins_by_console()
        self.start()
        self.open()
        self.log_in(UMPIRE)

        # edit-assassin: new notes and seed for Eve; the rest posted back as shown.
        self.command("Edit Assassin", UMPIRE)
        self.choose(self.field("assassin"), "Eve Eden")
        self.click_button("Edit")
        self.expect("edit-assassin", "Edit the assassin details.", "tuttifrutti", "Elder")
        self.assertEqual(Select(self.field("college")).first_selected_option.text, "Larkspur")
        self.assertEqual(Select(self.field("water")).first_selected_option.text,
                         "Water With Care")
        self.assertTrue(self.field("alive").is_selected())
        self.assertEqual(self.field("tuttifrutti_seed").get_attribute("value"), "8")
        self.set_value("notes", "Left-handed; early riser")
        self.set_value("tuttifrutti_seed", "9")
        before = self.rows("SELECT MAX(eid) FROM T_events")[0][0]
        self.click_button("Edit")
        self.expect("edit-assassin", "Assassin updated.")
        self.follow_refresh(f"?edit-assassin,{eve}", UMPIRE)
        self.assertEqual(self.rows("SELECT college, address, waterstatus, notes FROM T_players "
                                   "WHERE name = 'Eve Eden'"),
                         [("Larkspur", "1 Mill Lane\r\nKetterby", "Water With Care",
                           "Left-handed; early riser")])
        written = self.rows(f"SELECT class, assassin, pluginName, field, value FROM "
                            f"T_statechanges WHERE event > {before}")
        self.assertIn(("oxmere.PluginStateChange", eve, "tuttifrutti", "seed", "9"), written)
        # Only what changed: no vanilla change, no text property posted back unchanged
        # (record-valued targets, posted back by their pickers, may come again).
        self.assertEqual([c for c in written if not c[4].startswith("__::")],
                         [("oxmere.PluginStateChange", eve, "tuttifrutti", "seed", "9")])

        # A value set by hand, under the wanted plugin's configured name.
        self.choose(self.field("plugin"), "Watermelon")
        self.set_value("variable", "crime")
        self.set_value("value", "Loitering")
        self.click_button("Manual Add")
        self.expect("edit-assassin", "Property Added.")
        self.follow_refresh(f"?edit-assassin%2C{eve}", UMPIRE)
        self.assertEqual(self.rows(f"SELECT class, pluginName, field, value FROM T_statechanges "
                                   f"WHERE assassin = {eve} AND field = 'crime'"),
                         [("oxmere.PluginStateChange", "Watermelon", "crime", "Loitering")])


        # dump-state shows the edits.
        self.command("Dump State", UMPIRE)
        self.expect("dump-state", "Assassin played by Cara Cole", "Assassin played by Dan Dale",
                    "Assassin played by Eve Eden")
        state = self.dump()
        self.assertLessEqual({("tuttifrutti", "seed", "9"), ("Watermelon", "crime", "Loitering"),
                              ("Pistachio", "rank", "Sergeant")}, state["Eve Eden"][0])
        self.assertEqual(state["Eve Eden"][1], ["Elder"])
        self.assertEqual(state["Dan Dale"][1], ["Damson"])
        self.assertEqual(state["Cara Cole"][1], ["Quince"])


class PlayerGameTest(GameTest):
    """Ann plays; Bob's records are there before she logs in, and the umpire has given
    both their pseudonyms with add-pseudonym."""

    def make_game(self):
        super().make_game()
        start = 1767225600000 + 3600000  # 1-1-2026 1:00:00
        for statement in [
                f"INSERT INTO T_players (name, email, password, college) VALUES "
                f"('Bob Baker', '{BOB[0]}', '{BOB[1]}', 'Town')",
                "INSERT INTO T_assassins (pid) SELECT pid FROM T_players WHERE name IN "
                "('Ann Archer', 'Bob Baker') ORDER BY name",
                f"INSERT INTO T_events (headline, time, modified, active, visible) VALUES "
                f"('', {start}, {start}, 1, 0), ('[P1] juggled badly', {start + 60000}, "
                f"{start}, 1, 1)",
                "INSERT INTO T_statechanges (class, event, assassin, pluginName, field, "
                "processed, value) VALUES "
                "('oxmere.AssassinActivation', 1, 1, 'vanilla', 'active', 0, 'true'), "
                "('oxmere.AssassinActivation', 1, 2, 'vanilla', 'active', 0, 'true')"]:
            self.rows(statement)

    def add_pseudonyms(self):
        """Nightshade for Ann's assassin (1), Brick for Bob's (2), as the umpire."""
        self.open()
        self.log_in(UMPIRE)
        for aid, name in (("1", "Nightshade"), ("2", "Brick")):
            self.go(f"?add-pseudonym,{aid}", UMPIRE)
            self.set_value("pseudonym", name)
            self.click_button("Add")
            self.expect("add-pseudonym", "Pseudonym Added.")
        # The rows name no assassin: the gains tie the pseudonyms to them.
        self.assertEqual(self.rows("SELECT psid, assassin, pseudonym FROM T_pseudonyms "
                                   "ORDER BY psid"),
                         [("1", "NULL", "Nightshade"), ("2", "NULL", "Brick")])
        # Bob juggled as Brick, and reported it.
        self.rows("INSERT INTO T_eventparticipants (aid, eid, psid, pindex) VALUES (2, 2, 2, 1)")
        self.rows("INSERT INTO T_reports (event, assassin, pseudonym, text) VALUES "
                  "(2, 2, 2, 'Three balls, all dropped.')")
        self.go("?logout", UMPIRE)
        self.click_button("Log Out")
        self.expect("logout", "you have been logged out.")

    def test_player_records_their_kill_and_reports_it(self):
        self.make_game()
        self.start()
        self.add_pseudonyms()
        self.open()
        self.log_in(ANN)
        self.assertEqual(self.title(), TITLE + "Select Command")

        # Ann, as Nightshade, kills Bob, and reports it.
        self.command("Add Event with Report", ANN)
        self.expect("add-event-with-report", "Select the assassins involved in the event:")
        self.choose(self.field("assassins"), "Ann Archer", "Bob Baker")
        self.click_button("Add")
        # Bob is hers to name, by number: neither his real name nor his pseudonyms.
        self.expect("add-event-with-report", "Select Pseudonyms", "2.assassin #2")
        self.assertEqual(self.driver.find_elements(By.NAME, "pseudonym1"), [])
        self.assertNotIn("Brick", self.driver.page_source)
        self.choose(self.field("pseudonym0"), "Nightshade")
        self.set_value("headline", "[P1] ambushed [P2]")
        self.click_button("Add")
        # The death's pickers name Bob by number too.
        self.assertEqual(self.option_texts(self.field("victim")),
                         ["Ann Archer (associated assassin #1)", "assassin #2"])
        self.choose(self.field("victim"), "assassin #2")
        self.choose(self.field("killer"), "Ann Archer")
        self.click_button("Add Death")
        # Her kill earns her assassin at once what the umpire's form proposes for
        # it; the plugins' other questions, Bob's among them, are the umpire's.
        self.expect("add-event-with-report", "Added kill of assassin #2 "
                                             "by Ann Archer (associated assassin #1).",
                    "Applied for Ann Archer (associated assassin #1)'s kill",
                    "Competency Extension (days): 7")
        self.assertNotIn("Bob Baker?", self.driver.page_source)
        self.assertNotIn("Bob Baker from", self.driver.page_source)
        self.click_button("No More Deaths")
        self.expect("add-event-with-report", "New event added successfully.")
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "input[name^='::']"), [])
        event = self.rows("SELECT eid FROM T_events WHERE headline = '[P1] ambushed [P2]'")[0][0]
        self.assertEqual(self.rows(f"SELECT assassin, pluginName, field FROM T_statechanges "
                                   f"WHERE event = {event} AND class = 'oxmere.PluginStateChange' "
                                   f"ORDER BY scid"),
                         [("1", "Chocolate", "competent"), ("1", "Chocolate", "competency")])
        # She reports as one of her own assassins: the picker offers no other.
        self.assertEqual(self.option_texts(self.field("assassin")),
                         ["Ann Archer (associated assassin #1)"])
        self.click_button("Add")
        self.expect("add-report", "Select Pseudonym for Assassin:")
        self.choose(self.field("pseudonym"), "Nightshade")
        self.set_value("report", "Waited behind the door.")
        self.click_button("Add")
        self.expect("add-report", "Report/Comment Successfully Added")
        self.follow_refresh(f"?edit-event,{event}", ANN)
        # Bob stands by number alone, even in the headline: his pseudonym beside his
        # number would name him (add-event's list ties the number to his name). His
        # row is not hers to change.
        self.expect("edit-event", "1. Ann Archer (associated assassin #1) as Nightshade",
                    "2. assassin #2\n",
                    "Report by Ann Archer on Nightshade ambushed assassin #2")
        self.assertNotIn("Bob Baker", self.driver.page_source)
        self.assertNotIn("Brick", self.driver.page_source)
        self.assertNotIn("change-participant-pseudonym,%s,2" % event, self.driver.page_source)
        # A player changes the headline only; time and flags are the umpire's.
        self.assertEqual(self.field("headline").get_attribute("value"), "[P1] ambushed [P2]")
        for name in ("time", "active", "visible"):
            self.assertEqual([f for f in self.driver.find_elements(By.NAME, name)
                              if f.get_attribute("type") != "hidden" and f.is_enabled()], [],
                             name)
        self.assertEqual(self.rows(f"SELECT class, assassin, value FROM T_statechanges "
                                   f"WHERE event = {event} AND class = 'oxmere.Death'"),
                         [("oxmere.Death", "2", "__::oxmere.Assassin(1)")])
        own = self.rows(f"SELECT rid, assassin, pseudonym, text FROM T_reports "
                        f"WHERE event = {event}")
        self.assertEqual([r[1:] for r in own], [("1", "1", "Waited behind the door.")])

    def test_player_edits_her_report_and_may_not_touch_anothers(self):
        self.make_game()
        # Her kill of Bob and her report, as the first flow leaves them; Bob's
        # juggling and his report; each under the player's own name (pseudonym 0),
        # as the program stores it, past the declared key.
        start = 1767225600000 + 7200000  # 1-1-2026 2:00:00
        self.rows(f"INSERT INTO T_events (headline, time, modified, active, visible) VALUES "
                  f"('[P1] ambushed [P2]', {start}, {start}, 1, 1)")
        event = "3"
        self.rows("SET SESSION foreign_key_checks = 0; "
                  "INSERT INTO T_eventparticipants (aid, eid, psid, pindex) VALUES "
                  f"(2, 2, 0, 1), (1, {event}, 0, 1), (2, {event}, 0, 2); "
                  "INSERT INTO T_reports (event, assassin, pseudonym, text) VALUES "
                  "(2, 2, 0, 'Three balls, all dropped.'), "
                  f"({event}, 1, 0, 'Waited behind the door.')")
        self.assertEqual(self.rows("SELECT eid FROM T_events WHERE headline = '[P1] ambushed [P2]'"),
                         [(event,)])
        own = "2"
        self.start()
        self.open()
        self.log_in(ANN)
        self.go(f"?edit-event,{event}", ANN)
        self.expect("edit-event", "Report by Ann Archer")

        # Her report, edited from the event's page.
        self.click_link("Edit")
        self.expect("edit-report", "Report by Ann Archer:")
        self.set_value("text", "Waited behind the library door.")
        self.click_button("Edit")
        self.expect("edit-report", "Report Updated")
        self.assertEqual(self.rows(f"SELECT text FROM T_reports WHERE rid = {own}"),
                         [("Waited behind the library door.",)])

        # Bob's report and Bob's event are not hers: refused, nothing written.
        before = self.snapshot()
        self.go("?edit-report,1", ANN)
        self.expect("edit-report", REFUSED)
        self.assertNotIn("Three balls", self.driver.page_source)
        self.go("?edit-event,2", ANN)
        self.expect("edit-event", REFUSED)
        # Her own report's form, posted with Bob's report in its place.
        self.go(f"?edit-report,{own}", ANN)
        self.expect("edit-report", "Report by Ann Archer:")
        self.driver.execute_script(
            "document.getElementsByName('report')[0].value = '__::oxmere.Report(1)';")
        self.set_value("text", "Bob never juggled.")
        self.click_button("Edit")
        self.expect("edit-report", REFUSED)
        self.assertEqual(self.snapshot(), before)

    def test_a_bystander_reports_and_a_hidden_events_deaths_say_it_is_hidden(self):
        # Symptoms: a player who only saw an event got an empty author list on
        # add-report,<event>, and on Add "Request Failed ... Nothing was stored"; and
        # Add Death on their own event that the umpire had hidden said "That record
        # is not yours ... Only the player who added an event goes on to its deaths".
        self.make_game()
        self.start()
        self.add_pseudonyms()
        self.open()
        self.log_in(ANN)

        # Bob's juggling (event 2), which Ann took no part in.
        self.go("?add-report,2", ANN)
        self.expect("add-report", "Select Event to add report to and reporting assassin:")
        self.assertEqual(self.option_texts(self.field("assassin")),
                         ["Ann Archer (associated assassin #1)"])
        self.click_button("Add")
        self.expect("add-report", "takes no part in this event; the report is marked as a "
                                  "bystander's.", "Select Pseudonym for Assassin:")
        self.choose(self.field("pseudonym"), "Nightshade")
        self.set_value("report", "Saw it all from the window.")
        self.click_button("Add")
        self.expect("add-report", "Report/Comment Successfully Added")
        self.assertEqual(self.rows("SELECT assassin, pseudonym, text FROM T_reports "
                                   "WHERE event = 2 ORDER BY rid"),
                         [("2", "2", "Three balls, all dropped."),
                          ("1", "1", "Saw it all from the window.")])
        # The event is Bob's: she is led back to the command list, not to a refusal.
        self.follow_refresh("", ANN)
        self.expect("Select Command")

        # Her own event, hidden by the umpire while she is at its deaths.
        self.command("Add Event", ANN)
        self.choose(self.field("assassins"), "Ann Archer", "Bob Baker")
        self.click_button("Add")
        self.choose(self.field("pseudonym0"), "Nightshade")
        self.set_value("headline", "[P1] cornered [P2]")
        self.click_button("Add")
        event = self.rows("SELECT eid FROM T_events WHERE headline = '[P1] cornered [P2]'")[0][0]
        self.rows(f"UPDATE T_events SET visible = 0 WHERE eid = {event}")
        before = self.snapshot()
        self.choose(self.field("victim"), "assassin #2")
        self.choose(self.field("killer"), "Ann Archer")
        self.click_button("Add Death")
        text = self.expect("add-event", "The umpire has hidden this event, so no more deaths "
                                        "can be added to it here. Nothing was changed; ask "
                                        "the umpire to add them.")
        self.assertNotIn(REFUSED, text)
        self.assertNotIn("Only the player who added an event", text)
        self.assertEqual(self.snapshot(), before)


if __name__ == "__main__":
    unittest.main()
