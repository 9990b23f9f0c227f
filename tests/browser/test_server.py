"""The private Apache's set-up, with a stand-in program: what is served, how the
program is started, and that a browser reaches it over HTTPS."""

import http.client
import os
import socket
import subprocess
import time
import unittest

import harness

# Served with a stand-in program: neither the real one nor the test MariaDB
# (list_tests.py).
CGI_SO_VARIANTS = ()
PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probe.cgi")
SECRET = "database-password-must-not-leak"
PAGE = "<html><body><p>News of the game</p></body></html>\n"
# A page as a report that slipped past the style sheets would make it.
SCRIPTED = ("<html><head><title>unchanged</title></head><body><p>News</p>"
            "<script>document.title = 'script ran';</script>"
            "<img src=\"x\" onerror=\"document.title = 'handler ran'\"></body></html>\n")


def probe_output(body):
    """The stand-in's answer: arguments, then name/value pairs."""
    args = [line[4:] for line in body.splitlines() if line.startswith("arg=")]
    values = dict(line.split("=", 1) for line in body.splitlines()
                  if "=" in line and not line.startswith(("arg=", "env:")))
    env = dict(line[4:].split("=", 1) for line in body.splitlines() if line.startswith("env:"))
    return args, values, env


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        files = {name: SECRET + "\n" for name in (
            "config.xml", ".login-secret", ".login-ended", "email", "mail.txt", ".htaccess", "vantrel.so",
            "templates/players.xml", "pages/news00.xml", "authenticate.txt", "config.xml~",
            "leak.css", "img/leak.png", "style/page.xsl", "pages/.news00.html.tmp",
            "pages/email", "pages/leak.css", "pages/umpire.cgi", "minimal/umpire.cgi")}
        files["pages/news00.html"] = PAGE
        files["pages/updates-admin.html"] = PAGE
        files["pages/script.html"] = SCRIPTED
        cls.site = harness.Site(PROBE, files=files)
        # Nothing of the starting environment may reach the program.
        cls.site.start({"VANTREL_LEAK_CHECK": "leaked", "LD_PRELOAD": ""})

    @classmethod
    def tearDownClass(cls):
        cls.site.remove()

    def get(self, path):
        return self.site.request("/ketterby/" + path)

    def test_only_the_program_style_files_and_pages_are_served(self):
        # A mail batch written as leak.css could be fetched without logging in,
        # passwords included: files of the game folder are served by no extension.
        # config.xml holds the database password and mail files hold passwords.
        refused = ["config.xml", "CGI.so", ".login-secret", ".login-ended", "email", "mail.txt", ".htaccess",
                   "vantrel.so", "templates/players.xml", "pages/news00.xml",
                   "authenticate.txt", "config.xml~", "templates/", "pages/", "img/",
                   "umpire.cgi~", "%2elogin-secret", "img/../config.xml", "./config.xml",
                   "leak.css", "img/leak.png", "style/page.xsl", "pages/.news00.html.tmp",
                   "pages/email", "pages/leak.css", "pages/umpire.cgi", "pages/../config.xml",
                   "pages/%2e%2e/config.xml", "style/", "site/ketterby.css",
                   # the web benchmark's floor program, served by its own server only
                   "minimal/umpire.cgi"]
        for path in refused:
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertIn(status, (403, 404))
                self.assertNotIn(SECRET, body)
                self.assertNotIn("argc=", body)
        shipped = os.path.join(harness.SOURCE_DIR, "demo", "web")
        for path in ("ketterby.css", "img/cloak2.gif", "img/valid-xhtml11.png"):
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertEqual(status, 200)
                if path.endswith(".css"):
                    with open(os.path.join(shipped, path), encoding="utf-8") as f:
                        self.assertEqual(body, f.read())
        for path in ("pages/news00.html", "pages/updates-admin.html"):
            with self.subTest(path=path):
                status, headers, body = self.get(path)
                self.assertEqual(status, 200)
                self.assertEqual(body, PAGE)
                self.assertEqual(dict(headers)["Content-Type"].lower(), "text/html; charset=utf-8")
        status, _, body = self.get("umpire.cgi")
        self.assertEqual(status, 200)
        self.assertIn("argc=0", body)

    def test_pages_are_read_only(self):
        for method in ("POST", "PUT", "DELETE"):
            with self.subTest(method=method):
                status, _, _ = self.site.request("/ketterby/pages/news00.html", method, "x")
                self.assertIn(status, (403, 405))
        with open(os.path.join(self.site.game, "pages", "news00.html"), encoding="utf-8") as f:
            self.assertEqual(f.read(), PAGE)

    def test_every_answer_forbids_framing_and_sniffing_and_asks_for_https(self):
        for path in ("umpire.cgi", "ketterby.css", "pages/news00.html", "pages/nothing.html",
                     "config.xml", "nothing"):
            with self.subTest(path=path):
                headers = dict(self.get(path)[1])
                self.assertEqual(headers.get("X-Frame-Options"), "DENY")
                # The players' pages run no script, whatever a report holds.
                policy = "frame-ancestors 'none'"
                if path.startswith("pages/"):
                    policy += "; script-src 'none'"
                self.assertEqual(headers.get("Content-Security-Policy"), policy)
                self.assertEqual(headers.get("X-Content-Type-Options"), "nosniff")
                self.assertRegex(headers.get("Strict-Transport-Security", ""), r"^max-age=\d{7,}")

    def test_the_folder_and_the_site_root_lead_to_the_program(self):
        for path in ("/", "/ketterby", "/ketterby/"):
            with self.subTest(path=path):
                status, headers, _ = self.site.request(path)
                self.assertEqual(status, 302)
                self.assertTrue(dict(headers)["Location"].endswith("/ketterby/umpire.cgi"))

    def test_no_path_below_the_program_runs_it(self):
        for path in ("umpire.cgi/anything", "umpire.cgi/x.css", "umpire.cgi/"):
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertIn(status, (403, 404))
                self.assertNotIn("argc=", body)

    def test_query_without_equals_sign_becomes_the_first_argument(self):
        cases = [("edit-event,12", ["edit-event,12"]),
                 ("edit-assassin%2C7", ["edit-assassin,7"]),
                 ("logout", ["logout"]),
                 ("x=1", []),
                 ("nowtime=1-3-2027+12%3A00%3A00", []),
                 ("", [])]
        for query, expected in cases:
            with self.subTest(query=query):
                status, _, body = self.get("umpire.cgi?" + query)
                self.assertEqual(status, 200)
                args, values, env = probe_output(body)
                self.assertEqual(args, expected)
                self.assertEqual(values["argc"], str(len(expected)))
                self.assertEqual(env.get("QUERY_STRING", ""), query)
                # The raw query stays in REQUEST_URI (the program cuts it off).
                self.assertEqual(env["REQUEST_URI"], "/ketterby/umpire.cgi?" + query)

    def test_program_gets_a_clean_environment_in_its_folder(self):
        # CGI programs are started by mod_cgid's daemon, not by the worker that took
        # the request: what the request says reaches them all the same.
        _, _, body = self.site.request("/ketterby/umpire.cgi", headers={"Origin": self.site.base})
        _, values, env = probe_output(body)
        self.assertEqual(env["HTTP_ORIGIN"], self.site.base)
        self.assertEqual(env["REMOTE_ADDR"], "127.0.0.1")
        self.assertEqual(env["REQUEST_METHOD"], "GET")
        self.assertNotIn("VANTREL_LEAK_CHECK", env)
        self.assertNotIn("LD_PRELOAD", env)
        self.assertEqual(env["PATH"], "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin")
        self.assertEqual(env["HTTPS"], "on")
        self.assertEqual(env["SERVER_NAME"], "127.0.0.1")
        self.assertEqual(env["VANTREL_SETUP_CODE_FILE"], self.site.env["WEB_SETUP_CODE_FILE"])
        self.assertFalse(env["VANTREL_SETUP_CODE_FILE"].startswith(self.site.game))
        self.assertEqual(values["cwd"], self.site.game)
        if os.geteuid() == 0:
            self.assertEqual(values["user"], "www-data")
        # The program writes into its folder (config.xml at set-up, mail, secrets).
        self.assertEqual(values["wrote"], "yes")
        self.assertTrue(os.path.exists(os.path.join(self.site.game, "probe-wrote")))

    def test_posted_body_reaches_the_program_whole(self):
        for size in (0, 1, 70000):
            with self.subTest(size=size):
                status, _, body = self.site.request(
                    "/ketterby/umpire.cgi", "POST", "a" * size,
                    {"Content-Type": "application/x-www-form-urlencoded"})
                self.assertEqual(status, 200)
                self.assertEqual(probe_output(body)[1]["body"], str(size))

    def test_plain_http_is_refused(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.site.port, timeout=30)
        try:
            conn.request("GET", "/ketterby/umpire.cgi")
            response = conn.getresponse()
            self.assertEqual(response.status, 400)
            self.assertNotIn("argc=", response.read().decode("utf-8", "replace"))
        finally:
            conn.close()

    def test_listens_on_loopback_only(self):
        with open(os.path.join(self.site.web, "conf", "httpd.conf"), encoding="utf-8") as f:
            listens = [line.split() for line in f if line.startswith("Listen")]
        self.assertEqual(listens, [["Listen", "127.0.0.1:${VANTREL_WEB_PORT}"]])

    def test_chromium_runs_the_program_over_https(self):
        driver = harness.chromium()
        try:
            driver.get(self.site.url + "?edit-event,12")
            text = driver.find_element("tag name", "body").text
            self.assertIn("arg=edit-event,12", text)
            self.assertIn("env:HTTPS=on", text)
            self.assertTrue(driver.current_url.startswith("https://127.0.0.1:"))
            # The served pages run no script, inline or in an attribute.
            driver.get(self.site.base + "/ketterby/pages/script.html")
            self.assertEqual(driver.find_element("tag name", "p").text, "News")
            self.assertEqual(driver.title, "unchanged")
        finally:
            driver.quit()

    def test_a_program_killed_mid_request_gets_the_sites_error_page(self):
        # Symptom: a request whose program was killed got the server's bare "500
        # Internal Server Error ... contact the server administrator", outside the
        # site's frame and silent on what the program may have stored.
        title = "Dunmere University Ketterby: Request Failed"
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        for method, body, headers in (("GET", None, None), ("POST", "report=" + "x" * 5000, form)):
            with self.subTest(method=method):
                status, _, page = self.site.request("/ketterby/umpire.cgi?killed", method, body,
                                                    headers)
                self.assertEqual(status, 500, page[:300])
                self.assertIn(f"<title>{title}</title>", page)
                self.assertIn("Part of the request may be stored already: look before you send "
                              "it again", page)
                self.assertNotIn("server administrator", page)
        # The program's own error page, with its status, is passed on as it sent it.
        status, _, page = self.get("umpire.cgi?failed")
        self.assertEqual(status, 500)
        self.assertEqual(page, "the program says why\n")

        # Chromium shows it in the site's frame: the style sheet and the dagger load
        # from the program's folder, as on the program's own pages.
        driver = harness.chromium()
        try:
            harness.open_page(driver, self.site.url)
            harness.act(driver, lambda: driver.execute_script(
                "const form = document.createElement('form');"
                "form.method = 'post'; form.action = 'umpire.cgi?killed';"
                "const field = document.createElement('input');"
                "field.type = 'hidden'; field.name = 'report'; field.value = 'An ambush';"
                "form.appendChild(field); document.body.appendChild(form); form.submit();"))
            self.assertEqual(harness.title(driver), title)
            self.assertIn("Part of the request may be stored already", harness.text(driver))
            self.assertTrue(driver.execute_script(
                "return document.styleSheets.length === 1 &&"
                " document.styleSheets[0].cssRules.length > 0 &&"
                " document.querySelector('img.dagger').naturalWidth > 0;"))
            self.assertIn("Go Back to Function List", harness.text(driver))
        finally:
            driver.quit()


class ServerLifeTest(unittest.TestCase):
    def test_start_again_reuses_the_server_and_stop_ends_it(self):
        site = harness.Site(PROBE)
        try:
            site.start()
            port = site.port
            site.start()
            self.assertEqual(site.port, port)
            self.assertEqual(site.request("/ketterby/umpire.cgi")[0], 200)
            site.stop()
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", port), timeout=5).close()
            self.assertFalse(os.path.exists(os.path.join(site.web, "web.env")))

            # Symptom: every start after a stop chose a new port, so the players'
            # news address changed with it. The port is kept while it is free...
            site.start()
            self.assertEqual(site.port, port)
            self.assertEqual(site.request("/ketterby/umpire.cgi")[0], 200)
            site.stop()
            # ...and another is taken when something else holds it meanwhile.
            with socket.socket() as holder:
                # The server's closed connections may still wait on the port.
                holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                holder.bind(("127.0.0.1", port))
                holder.listen()
                site.start()
                self.assertNotEqual(site.port, port)
                self.assertEqual(site.request("/ketterby/umpire.cgi")[0], 200)
        finally:
            site.remove()


class PrivateFolderTest(unittest.TestCase):
    # From a clone in root's home (mode 0700) the web server's user could not reach
    # the game folder, nor the mail server's user its maildir.
    def test_web_and_mail_servers_run_for_a_game_in_a_folder_only_its_owner_enters(self):
        site = harness.Site(PROBE, private=True)
        self.addCleanup(site.remove)
        self.assertEqual(os.stat(site.root).st_mode & 0o777, 0o700)
        site.start()
        status, _, body = site.request("/ketterby/umpire.cgi?logout")
        self.assertEqual(status, 200, site.error_log())
        _, values, env = probe_output(body)
        self.assertEqual(values["wrote"], "yes")
        # The program runs in the game folder, whatever path reaches it.
        self.assertEqual(values["cwd"], os.path.realpath(site.game))
        self.assertEqual(site.request("/ketterby/ketterby.css")[0], 200)

        # The program's mail: the batch goes in as the program's user would send it.
        batch = ("MAIL FROM:umpire@localhost\nRCPT TO:ann@example.org\nDATA\n"
                 "Your Details:\n.\n")
        command = [env["VANTREL_SENDMAIL"], "-bS"]
        if os.geteuid() == 0:
            command = ["runuser", "-u", values["user"], "--"] + command
        run = subprocess.run(command, input=batch, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        new = os.path.join(site.env["WEB_MAIL_DIR"], "new")
        deadline = time.monotonic() + harness.STEP_TIMEOUT
        while not (os.path.isdir(new) and os.listdir(new)) and time.monotonic() < deadline:
            time.sleep(0.1)  # until the message is there
        self.assertEqual(len(os.listdir(new)), 1)
        with open(os.path.join(new, os.listdir(new)[0]), encoding="utf-8") as f:
            self.assertIn("Envelope-to: ann@example.org", f.read())


if __name__ == "__main__":
    unittest.main()
