"""The web program in headless Chromium, through the private Apache over HTTPS: log
in, the command list, links that carry positional values, log out, and setting a
game up from nothing. VANTREL_BROWSER_CGI_SO=1 puts ./CGI.so beside the program
(environment access: links and cookies); 0 leaves it out (links become posting
forms and the log-in travels in hidden fields)."""

import concurrent.futures
import os
import secrets
import shutil
import stat
import subprocess
import tempfile
import unittest

import harness

try:
    from selenium.webdriver.common.by import By
except ImportError as missing:  # python3-selenium not installed: said in setUp
    SELENIUM_MISSING = str(missing)
else:
    SELENIUM_MISSING = ""

WITH_CGI_SO = os.environ.get("VANTREL_BROWSER_CGI_SO", "1") == "1"
PROGRAM = os.environ.get("VANTREL_UMPIRE", os.path.join(harness.BINARY_DIR, "umpire.cgi"))
TITLE = "Dunmere University Ketterby: "
UMPIRE = ("umpire@localhost", "Umpire-pw-7")
PLAYER = ("ann@example.org", "Ann-pw-3")
# The command keys in ascending order, with the names the list shows (the built-in
# ones and the demo's plugins').
COMMANDS = [
    ("add-assassin", "Add Assassin", False), ("add-event", "Add Event", True),
    ("add-event-with-report", "Add Event with Report", True),
    ("add-participant", "Add Participant", True), ("add-player", "Add Player", False),
    ("add-player-with-assassin", "Add Player with Assassin", False),
    ("add-pseudonym", "Add Pseudonym", True), ("add-report", "Add Report", True),
    ("change-participant-pseudonym", "Change Participant Pseudonym", True),
    ("change-password", "Change Password", True),
    ("dump-state", "Dump State", False), ("edit-assassin", "Edit Assassin", False),
    ("edit-event", "Edit Event", True), ("edit-pseudonym", "Edit Pseudonym", True),
    ("edit-report", "Edit Report", True), ("generate-mail", "Generate Mail", False),
    ("generate-pages", "Generate Pages", False),
    ("issue-passwords", "Issue Passwords", False), ("logout", "Logout", True),
    ("set-password", "Set Password", False),
    ("show-plugins", "Show Plugins", False), ("update-state", "Update State", False),
    ("update-stats", "Update Stats", False)]
# The demo's password and statistics plugins bring these; a game set up without
# plugins lacks them.
PLUGIN_COMMANDS = {"change-password", "issue-passwords", "set-password", "update-stats"}


def test_database():
    """The MariaDB that ctest started for the run (scripts/testdb.sh)."""
    path = os.path.join(os.environ.get("VANTREL_TEST_DB_DIR", ""), "db.env")
    if not os.path.exists(path):
        raise harness.StartFailure("the test MariaDB", f"no {path}")
    return harness.read_env_file(path)


def sql(db, statement):
    return subprocess.run(
        ["mariadb", "--no-defaults", "--protocol=tcp", "-h", db["DB_HOST"], "-P", db["DB_PORT"],
         "-u", db["DB_USER"], f"-p{db['DB_PASSWORD']}", "-N", "-B", "-e", statement,
         db["DB_NAME"]], check=True, capture_output=True, text=True).stdout


def new_prefix():
    return "web" + secrets.token_hex(4)


class BrowserTest(unittest.TestCase):
    def setUp(self):
        if SELENIUM_MISSING:
            raise harness.StartFailure("Chromium (Selenium)", SELENIUM_MISSING)
        if not os.path.exists(PROGRAM):
            self.fail(f"{PROGRAM} is not built")
        self.db = test_database()
        self.prefix = new_prefix()
        self.site = harness.Site(PROGRAM, with_cgi_so=WITH_CGI_SO)
        self.addCleanup(self.site.remove)
        self.driver = None

    def tearDown(self):
        # Python 3.11 resets the outcome's success flag for the tear-down itself, so
        # a failure is found among the result's records instead.
        result = self._outcome.result
        failed = any(test is self for test, _ in result.failures + result.errors)
        if self.driver is not None:
            if failed:
                print(f"--- the page at {self.driver.current_url}:\n{self.driver.page_source}")
            self.driver.quit()
            self.driver = None
        if failed:
            print(f"--- the server's error log:\n{self.site.error_log_digest()}")

    def start(self):
        # The browser starts while the server does: on a busy machine each takes
        # many seconds, mostly spent waiting on processes of its own.
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
            browser = pool.submit(harness.chromium)
            try:
                self.site.start()
            except BaseException:
                # The browser is still the test's to quit (tearDown); the server's
                # failure is the one reported.
                try:
                    self.driver = browser.result()
                except Exception:  # noqa: BLE001 - the server's failure says more
                    pass
                raise
            self.driver = browser.result()

    # What the browser shows: the page the last step led to, as it loaded, even
    # when its Refresh has taken the browser on since (harness: "Pages as they
    # loaded").
    def title(self):
        return harness.title(self.driver)

    def text(self):
        return harness.text(self.driver)

    def page(self):
        """The page the last step led to (harness.Page), or None."""
        return harness.current_page(self.driver)

    # Steps: each waits for the page it leads to, never a set time.
    def wait_for_new_page(self, action):
        """Runs `action` and waits for the page it leads to (harness.act)."""
        return harness.act(self.driver, action)

    def open(self, query=""):
        return harness.open_page(self.driver, self.site.url + query)

    def click_link(self, text):
        return harness.follow_link(self.driver, text)

    def click_button(self, label):
        page = self.page()
        if page is not None and not harness.is_live(self.driver, page):
            raise harness.PageMovedOn(f"{page!r} moved on before {label!r} was pressed")
        button = self.driver.find_element(
            By.XPATH, f"//input[@type='submit' and @value='{label}'] | "
                      f"//button[normalize-space()='{label}']")
        return self.wait_for_new_page(button.click)

    def fill(self, name, value):
        field = self.driver.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)

    def log_in(self, who):
        self.assertEqual(self.title(), TITLE + "Log In")
        self.assertIn("Please log in.", self.text())
        self.fill("authuser", who[0])
        self.fill("authpw", who[1])
        self.click_button("Log In")

    def listed_commands(self):
        return [a.text for a in self.driver.find_elements(By.CSS_SELECTOR, "ul.commandlist li a")]

    # A game made without the set-up page: the demo's configuration with a table
    # prefix of its own, the tables, the umpire and one player with passwords. In
    # the site's game folder with the test's prefix unless told otherwise.
    def make_game(self, game=None, prefix=None):
        with open(os.path.join(harness.SOURCE_DIR, "demo", "config.xml.in"), encoding="utf-8") as f:
            config = f.read()
        game = game or self.site.game
        prefix = prefix or self.prefix
        for key, value in {"@DB_HOST@": self.db["DB_HOST"], "@DB_PORT@": self.db["DB_PORT"],
                           "@DB_NAME@": self.db["DB_NAME"], "@DB_USER@": self.db["DB_USER"],
                           "@DB_PASSWORD@": self.db["DB_PASSWORD"], "@GAME@": game,
                           "@START@": "1-1-2026 0:00:00", "@WEEK2@": "8-1-2026 0:00:00",
                           ">demo<": f">{prefix}<"}.items():
            config = config.replace(key, value)
        with open(os.path.join(game, "config.xml"), "w", encoding="utf-8") as f:
            f.write(config)
        subprocess.run([os.path.join(harness.BINARY_DIR, "DatabaseSetup"),
                        os.path.join(game, "config.xml")], input="y\n", check=True,
                       capture_output=True, text=True)
        sql(self.db, f"INSERT INTO {prefix}_players (name, email, password) VALUES "
                     f"('Umpire', '{UMPIRE[0]}', '{UMPIRE[1]}'), "
                     f"('Ann Archer', '{PLAYER[0]}', '{PLAYER[1]}')")


class LogInTest(BrowserTest):
    def test_log_in_list_commands_follow_a_link_and_log_out(self):
        self.make_game()
        self.start()
        self.open()
        self.log_in(UMPIRE)
        self.assertEqual(self.title(), TITLE + "Select Command")
        self.assertEqual(self.listed_commands(), [name for _, name, _ in COMMANDS])
        if WITH_CGI_SO:
            # The password itself never travels: the cookie holds a signed token.
            cookies = {c["name"]: c for c in self.driver.get_cookies()}
            devices = [name for name in cookies if name.startswith("authdevice")]
            self.assertEqual(len(devices), 1, cookies)
            self.assertEqual(set(cookies), {"authuser", "authpw", devices[0]})
            self.assertNotIn(UMPIRE[1], cookies["authpw"]["value"])
            for c in cookies.values():
                self.assertTrue(c["secure"] and c["httpOnly"])
                self.assertEqual(c["sameSite"], "Strict")
        self.assertNotIn(UMPIRE[1], self.driver.page_source)

        # umpire.cgi?show-plugins: the key arrives as the program's first argument
        # (with CGI.so a plain link, without it a form posting the log-in along).
        href = self.driver.find_element(By.LINK_TEXT, "Show Plugins").get_attribute("href")
        if WITH_CGI_SO:
            self.assertTrue(href.endswith("/ketterby/umpire.cgi?show-plugins"), href)
        else:
            self.assertEqual(href, "javascript:document.show_plugins.submit()")
        self.click_link("Show Plugins")
        self.assertEqual(self.title(), TITLE + "show-plugins")
        self.assertIn("I have instantiated the following plugins:", self.text())
        self.assertIn("vanilla", self.text())
        self.click_link("Go Back to Function List")
        self.assertEqual(self.title(), TITLE + "Select Command")

        self.click_link("Logout")
        self.assertEqual(self.title(), TITLE + "logout")
        self.click_button("Log Out")
        self.assertIn(f"Thank you, {UMPIRE[0]}, you have been logged out.", self.text())
        # Only the known-device cookie stays: it logs nobody in.
        self.assertEqual([c["name"] for c in self.driver.get_cookies()
                          if c["value"] and not c["name"].startswith("authdevice")], [])
        # The next request is logged out.
        self.open()
        self.assertEqual(self.title(), TITLE + "Log In")
        self.open("?show-plugins")
        self.assertEqual(self.title(), TITLE + "Log In")

    def test_positional_values_survive_the_log_in(self):
        self.make_game()
        # An event 12 to edit: a number that names no event is an error page.
        sql(self.db, f"INSERT INTO {self.prefix}_events (eid, headline, time, modified, active, "
                     "visible) VALUES (12, 'Twelfth night', 0, 0, 1, 1)")
        self.start()
        self.open("?edit-event,12")
        form = self.driver.find_element(By.TAG_NAME, "form")
        self.assertTrue(form.get_attribute("action").endswith("/ketterby/umpire.cgi?edit-event,12,"))
        self.log_in(UMPIRE)
        self.assertEqual(self.title(), TITLE + "edit-event")
        self.assertNotIn("Command Not Found", self.text())
        self.assertEqual(self.driver.find_element(By.NAME, "headline").get_attribute("value"),
                         "Twelfth night")
        if WITH_CGI_SO:
            # Logged in by the cookie, a typed address with values runs at once.
            self.open("?add-assassin%2C2")
            self.assertEqual(self.title(), TITLE + "add-assassin")
            self.assertIn("Ann Archer", self.text())

    def test_player_sees_only_public_commands(self):
        self.make_game()
        self.start()
        self.open("?add-player")
        self.log_in(PLAYER)
        self.assertEqual(self.title(), TITLE + "Command Not Found")
        self.assertIn("You have specified an invalid command (add-player)", self.text())
        self.click_link("Go Back to Function List")
        self.assertEqual(self.title(), TITLE + "Select Command")
        self.assertEqual(self.listed_commands(), [name for _, name, public in COMMANDS if public])

    def test_the_umpires_browser_logs_in_while_others_guess(self):
        # Symptom: wrong guesses from six other addresses kept the umpire's right
        # password at "429 Too many failed log-ins for this address" for as long as
        # they went on.
        self.make_game()
        self.start()

        def post(source, password, cookie=None):
            headers = {"Cookie": cookie} if cookie else {}
            status, answer_headers, _ = self.site.request(
                "/ketterby/umpire.cgi", "POST",
                {"authuser": UMPIRE[0], "authpw": password, "authlogin": "true"},
                headers, source)
            return status, [v.split(";")[0] for k, v in answer_headers if k == "Set-Cookie"]

        def held_back():
            self.assertEqual(self.title(), TITLE + "Log In")
            return "Too many failed log-ins for this address" in self.text()

        self.open()
        self.log_in(UMPIRE)
        self.assertEqual(self.title(), TITLE + "Select Command")
        self.click_link("Logout")
        self.click_button("Log Out")
        # The umpire's second browser, logged in once as well.
        status, cookies = post("127.0.0.1", UMPIRE[1])
        self.assertEqual(status, 200)
        phone = "; ".join(c for c in cookies if c.startswith("authdevice"))
        if WITH_CGI_SO:
            self.assertTrue(phone)
        # 40 wrong guesses from eight other clients.
        answers = [post(f"127.0.0.{2 + i % 8}", f"guess{i}")[0] for i in range(40)]
        self.assertEqual(set(answers) - {200, 429}, set(), answers)
        self.assertIn(429, answers)
        if not WITH_CGI_SO:
            # No cookie and no client address: every browser is the one client, and
            # the umpire waits with everyone (README, What the system does not do).
            # A guess counted just now (the wait after the last may have run out on
            # a busy machine) holds everyone back for 30 seconds.
            for _ in range(1000):
                if post("127.0.0.9", "again")[0] == 200:
                    break
            self.open()
            self.log_in(UMPIRE)
            self.assertTrue(held_back(), self.text())
            return
        # The second browser mistypes: a failure just now, whatever the time the
        # guesses took on a busy machine, so everyone else is held back again.
        self.assertEqual(post("127.0.0.1", "typo", phone)[0], 200)
        self.open()
        self.log_in(UMPIRE)
        self.assertEqual(self.title(), TITLE + "Select Command", self.text())
        # A new browser (no cookies) is held back, with the right password.
        self.assertEqual(post("127.0.0.1", "typo", phone)[0], 200)
        self.driver.delete_all_cookies()
        self.open()
        self.log_in(UMPIRE)
        self.assertTrue(held_back(), self.text())

    def test_wrong_password_gets_the_log_in_page_again(self):
        self.make_game()
        self.start()
        self.open()
        self.log_in((UMPIRE[0], "not-" + UMPIRE[1]))
        self.assertEqual(self.title(), TITLE + "Log In")
        self.assertEqual(self.driver.get_cookies(), [])


class SetUpTest(BrowserTest):
    def test_set_a_game_up_from_nothing(self):
        self.start()
        self.open("?add-event")
        self.assertEqual(self.title(), TITLE + "New Game Setup")
        code_file = self.site.env["WEB_SETUP_CODE_FILE"]
        with open(code_file, encoding="utf-8") as f:
            code = f.readline().rstrip("\n")
        self.assertRegex(code, "^[0-9a-f]{40}$")

        self.fill("authcode", "0" * 40)
        self.click_button("Setup")
        self.assertEqual(self.title(), TITLE + "Invalid Auth Code")

        self.open()
        with open(code_file, encoding="utf-8") as f:
            new_code = f.readline().rstrip("\n")
        self.assertNotEqual(new_code, code)
        # A mistyped database password first.
        for name, value in {
                "authcode": new_code, "game_prefix": self.prefix, "dbhost": self.db["DB_HOST"],
                "dbport": self.db["DB_PORT"], "dbname": self.db["DB_NAME"],
                "dbuser": self.db["DB_USER"], "dbpass": "not-" + self.db["DB_PASSWORD"],
                "game-start-date": "1-1-2026 0:00:00",
                "umpire-name": "Umpire <Head> & Co", "umpire-college": "Town",
                "umpire-address": "The Lodge", "root-address": UMPIRE[0],
                "root-pw": UMPIRE[1]}.items():
            self.fill(name, value)
        self.click_button("Setup")
        self.assertEqual(self.title(), TITLE + "New Game Setup")
        self.fill("newnewsdate", "8-1-2026 0:00:00")
        self.click_button("Add News Page")
        self.assertIn("8-1-2026 0:00:00", self.text())
        self.click_button("Done")
        # Symptom: a failed Done sent the user Back through three resubmission
        # prompts, and the plugins and dates added were lost. The same page comes
        # again, with every value and the reason; the password is corrected there.
        self.assertEqual(self.title(), TITLE + "New Game Setup")
        self.assertIn("The database cannot be used:", self.text())
        self.assertIn("correct it below and press Done again", self.text())
        self.assertEqual(self.driver.find_element(By.NAME, "newsdates").get_attribute("value"),
                         "8-1-2026 0:00:00")
        self.assertEqual(self.driver.find_element(By.NAME, "root-address").get_attribute("value"),
                         UMPIRE[0])
        self.assertFalse(os.path.exists(os.path.join(self.site.game, "config.xml")))
        self.fill("dbpass", self.db["DB_PASSWORD"])
        self.click_button("Done")
        self.assertIn("The game has been created. Please log in", self.text())

        config = os.path.join(self.site.game, "config.xml")
        self.assertEqual(stat.S_IMODE(os.stat(config).st_mode), 0o660)
        with open(config, encoding="utf-8") as f:
            written = f.read()
        self.assertIn(f'<property name="game_prefix">{self.prefix}</property>', written)
        self.assertIn("<property name='news-date-1'>8-1-2026 0:00:00</property>", written)
        self.assertEqual(sql(self.db, f"SELECT name, email, college, address, password FROM "
                                      f"{self.prefix}_players"),
                         f"Umpire <Head> & Co\t{UMPIRE[0]}\tTown\tThe Lodge\t{UMPIRE[1]}\n")

        # The new game's umpire logs in and is its root user.
        self.click_link("here")
        self.log_in(UMPIRE)
        self.assertEqual(self.title(), TITLE + "Select Command")
        self.assertEqual(self.listed_commands(),
                         [name for key, name, _ in COMMANDS if key not in PLUGIN_COMMANDS])

        # The game it made publishes its pages, and players can read them.
        sql(self.db, f"INSERT INTO {self.prefix}_events (eid, headline, time, modified, active, "
                     "visible) VALUES (3, 'A quiet night', 1767355200000, 1767355200000, 1, 1)")
        self.generate_pages_and_read_them()

    def new_game_from_the_recipe(self, name):
        """A game folder `name` and its server, made by scripts/newgame.sh as the
        README's recipe has it: what the server's web.env says."""
        if not WITH_CGI_SO:
            self.skipTest("scripts/newgame.sh puts CGI.so beside the program")
        top = tempfile.mkdtemp(prefix="vantrel-newgame.")
        os.chmod(top, 0o755)
        game, web = os.path.join(top, name), os.path.join(top, "web")
        self.addCleanup(shutil.rmtree, top, True)
        self.addCleanup(subprocess.run, [harness.LOCALWEB, "stop", web], capture_output=True)
        env = dict(os.environ, BUILD_DIR=harness.BINARY_DIR,
                   VANTREL_DB_DIR=os.environ["VANTREL_TEST_DB_DIR"])
        run = subprocess.run([os.path.join(harness.SOURCE_DIR, "scripts", "newgame.sh"), game, web],
                             env=env, capture_output=True, text=True, timeout=300)
        if run.returncode != 0 and "could not start apache2" in run.stderr:
            raise harness.StartFailure("the private Apache", run.stderr)
        self.assertEqual(run.returncode, 0, run.stderr)
        served = harness.read_env_file(os.path.join(web, "web.env"))
        self.assertIn(served["WEB_URL"], run.stdout)
        return served

    def test_a_second_game_from_the_recipe(self):
        # Symptom: a new game folder answered 404 until umpire.cgi was copied in, and
        # the set-up page's database defaults matched no database of the server.
        served = self.new_game_from_the_recipe("game")
        self.driver = harness.chromium()
        self.driver.get(served["WEB_URL"])
        self.assertEqual(self.title(), TITLE + "New Game Setup")
        for name, key in (("dbhost", "DB_HOST"), ("dbport", "DB_PORT"), ("dbname", "DB_NAME"),
                          ("dbuser", "DB_USER")):
            self.assertEqual(self.driver.find_element(By.NAME, name).get_attribute("value"),
                             self.db[key])
        self.assertEqual(self.driver.find_element(By.NAME, "dbpass").get_attribute("value"), "")
        self.assertNotIn(self.db["DB_PASSWORD"], self.driver.page_source)
        with open(served["WEB_SETUP_CODE_FILE"], encoding="utf-8") as f:
            code = f.readline().rstrip("\n")
        for name, value in {"authcode": code, "game_prefix": self.prefix,
                            "umpire-name": "Second Umpire", "root-address": UMPIRE[0],
                            "root-pw": UMPIRE[1]}.items():
            self.fill(name, value)
        self.click_button("Setup")
        self.click_button("Done")
        self.assertIn("The game has been created. Please log in", self.text())
        self.click_link("here")
        self.log_in(UMPIRE)
        self.assertEqual(self.title(), TITLE + "Select Command")

    def test_the_demo_and_a_second_game_keep_their_log_ins_at_once(self):
        # Symptom: the second game was served on another port at the demo's path
        # /ketterby/; cookies ignore the port, so logging in to one game logged the
        # umpire out of the other.
        served = self.new_game_from_the_recipe("game2")
        self.assertTrue(served["WEB_URL"].endswith("/game2/umpire.cgi"), served["WEB_URL"])
        self.make_game(served["WEB_GAME_DIR"], new_prefix())
        self.make_game()
        self.start()
        self.assertTrue(self.site.url.endswith("/ketterby/umpire.cgi"), self.site.url)
        for url in (self.site.url, served["WEB_URL"]):
            harness.open_page(self.driver, url)
            self.log_in(UMPIRE)
            self.assertEqual(self.title(), TITLE + "Select Command")
        for url, path in ((self.site.url, "/ketterby"), (served["WEB_URL"], "/game2")):
            with self.subTest(url=url):
                harness.open_page(self.driver, url)
                self.assertEqual(self.title(), TITLE + "Select Command", self.text())
                self.assertEqual({c["path"] for c in self.driver.get_cookies()}, {path})
        # The page foot's Home link (/ketterby/) leads to the game it is on.
        self.click_link("Home")
        self.assertEqual(self.page().url, served["WEB_URL"])
        self.assertEqual(self.title(), TITLE + "Select Command")

    def generate_pages_and_read_them(self):
        # The link led to the pages' file path, which the server refused, and a
        # game set up on the web could not publish at all.
        self.click_link("Generate Pages")
        if "Generating News and List Pages" not in self.text():  # a confirming form first
            self.click_button(self.driver.find_element(
                By.CSS_SELECTOR, "form input[type='submit']").get_attribute("value"))
        self.assertIn("The pages are available here.", self.text())
        self.click_link("here")
        self.assertEqual(self.driver.current_url,
                         f"{self.site.base}/ketterby/pages/news00.html")
        self.assertIn("A quiet night", self.text())
        links = {a.get_attribute("href").split("#")[0]
                 for a in self.driver.find_elements(By.TAG_NAME, "a")}
        pages = sorted(link for link in links if link.startswith(self.site.base))
        self.assertIn(f"{self.site.base}/ketterby/pages/news01.html", pages)
        for link in pages:
            with self.subTest(link=link):
                status, _, body = self.site.request(link[len(self.site.base):])
                self.assertEqual(status, 200)
                self.assertIn("<html", body)

        # The umpire's copy shows the events of the public page and only adds a
        # link into the program (which asks for a log-in): it may be served too.
        shown = {}
        for name in ("hups", "hups-admin"):
            self.driver.get(f"{self.site.base}/ketterby/pages/{name}.html")
            shown[name] = self.text()
        self.assertIn("A quiet night [edit]", shown["hups-admin"])
        self.assertEqual(shown["hups-admin"].replace(" [edit]", ""), shown["hups"])


if __name__ == "__main__":
    unittest.main()
