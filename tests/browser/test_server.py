"""The private Apache's set-up, with a stand-in program: what is served, how the
program is started, and that a browser reaches it over HTTPS."""

import http.client
import os
import socket
import unittest

import harness

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probe.cgi")
SECRET = "database-password-must-not-leak"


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
            "templates/players.xml", "pages/news00.xml", "authenticate.txt", "config.xml~")}
        cls.site = harness.Site(PROBE, files=files)
        # Nothing of the starting environment may reach the program.
        cls.site.start({"VANTREL_LEAK_CHECK": "leaked", "LD_PRELOAD": ""})

    @classmethod
    def tearDownClass(cls):
        cls.site.remove()

    def get(self, path):
        return self.site.request("/ketterby/" + path)

    def test_only_the_program_and_style_files_are_served(self):
        # config.xml holds the database password and mail files hold passwords.
        refused = ["config.xml", "CGI.so", ".login-secret", ".login-ended", "email", "mail.txt", ".htaccess",
                   "vantrel.so", "templates/players.xml", "pages/news00.xml",
                   "authenticate.txt", "config.xml~", "templates/", "pages/", "img/",
                   "umpire.cgi~", "%2elogin-secret", "img/../config.xml", "./config.xml"]
        for path in refused:
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertIn(status, (403, 404))
                self.assertNotIn(SECRET, body)
        for path in ("ketterby.css", "img/cloak2.gif", "img/valid-xhtml11.png"):
            with self.subTest(path=path):
                self.assertEqual(self.get(path)[0], 200)
        status, _, body = self.get("umpire.cgi")
        self.assertEqual(status, 200)
        self.assertIn("argc=0", body)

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
                self.assertEqual(status, 404)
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
        _, _, body = self.get("umpire.cgi")
        _, values, env = probe_output(body)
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
        finally:
            site.remove()


if __name__ == "__main__":
    unittest.main()
