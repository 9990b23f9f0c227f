"""Forged requests in headless Chromium: an attacker's page served over HTTPS from
another port of 127.0.0.1 (the same site as the game, so SameSite=Strict cookies go
along) with a link and auto-posting forms aimed at the logged-in umpire; and a
log-in token kept from before a log-out, replayed. Nothing may change, and the
user stays who they were. Runs with and without ./CGI.so like the other flows."""

import html
import http.server
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import urllib.parse

import harness
import test_flows as flows

try:
    from selenium.webdriver.common.by import By
except ImportError:  # said in BrowserTest.setUp
    pass

MALLORY = ("mallory@example.org", "Mallory-pw-6")


class AttackerSite:
    """Pages of an attacker on another port of 127.0.0.1, over HTTPS with a
    self-signed certificate of its own: path -> page text."""

    def __init__(self, pages):
        self.folder = tempfile.mkdtemp(prefix="vantrel-attacker.")
        cert = os.path.join(self.folder, "cert.pem")
        key = os.path.join(self.folder, "key.pem")
        made = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
             "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
            capture_output=True, text=True)
        if made.returncode != 0:
            raise harness.StartFailure("the attacker's server", made.stderr)

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                page = pages.get(self.path.split("?")[0])
                body = (page or "not here").encode("utf-8")
                self.send_response(200 if page else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.base = f"https://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        subprocess.run(["rm", "-rf", self.folder], check=False)


def auto_post(action, fields):
    inputs = "".join(f'<input type="hidden" name="{html.escape(k)}" value="{html.escape(v)}"/>'
                     for k, v in fields.items())
    return (f'<html><body><form method="post" action="{html.escape(action)}">{inputs}'
            "</form><script>window.addEventListener('load', function () {"
            # A field named "submit" hides the form's own submit().
            " HTMLFormElement.prototype.submit.call(document.forms[0]); });"
            "</script></body></html>")


class ForgeryTest(flows.BrowserTest):
    def state(self):
        """What a forged request could change: the players with their passwords, and
        how many events and state changes there are."""
        return (flows.sql(self.db, f"SELECT email, password FROM {self.prefix}_players "
                                   "ORDER BY pid"),
                flows.sql(self.db, f"SELECT (SELECT COUNT(*) FROM {self.prefix}_events), "
                                   f"(SELECT COUNT(*) FROM {self.prefix}_statechanges)"))

    def test_attackers_link_and_auto_posting_forms_change_nothing(self):
        self.make_game()
        flows.sql(self.db, f"INSERT INTO {self.prefix}_players (name, email, password) VALUES "
                           f"('Mallory', '{MALLORY[0]}', '{MALLORY[1]}')")
        self.start()
        url = self.site.url
        new_password = {"oldpw": flows.UMPIRE[1], "newpw": "Evil-pw-1", "newpw2": "Evil-pw-1",
                        "submit": "Change"}
        attacker = AttackerSite({
            "/news.html": (
                "<html><body><p>Read all about it:</p>"
                f'<a id="stats" href="{url}?update-stats">the stats</a> '
                f'<a id="pages" href="{url}?generate-pages">the pages</a> '
                f'<a id="password" href="{url}?change-password&amp;'
                f'{html.escape(urllib.parse.urlencode(new_password))}">the password</a>'
                "</body></html>"),
            "/stats.html": auto_post(url + "?update-stats",
                                     {"confirm": "true", "submit": "Update Stats"}),
            "/password.html": auto_post(url + "?change-password", new_password),
            "/login.html": auto_post(url, {"authuser": MALLORY[0], "authpw": MALLORY[1],
                                           "authlogin": "true", "submit": "Log In"}),
        })
        self.addCleanup(attacker.stop)
        self.open()
        self.log_in(flows.UMPIRE)
        self.assertEqual(self.title(), flows.TITLE + "Select Command")
        before = self.state()

        # The links, as a report on a news page would carry them: each only opens its
        # command (with CGI.so the cookies go along, the site being the same).
        for link, key in (("stats", "update-stats"), ("pages", "generate-pages"),
                          ("password", "change-password")):
            with self.subTest(link=link):
                self.driver.get(attacker.base + "/news.html")
                self.wait_for_new_page(self.driver.find_element(By.ID, link).click)
                self.assertEqual(self.title(),
                                 flows.TITLE + (key if flows.WITH_CGI_SO else "Log In"))
                self.assertEqual(self.state(), before)

        # The forms post themselves as soon as the page is open.
        for page in ("stats", "password"):
            with self.subTest(page=page):
                self.driver.get(attacker.base + f"/{page}.html")
                self.wait_for_page_title()
                self.assertIn(self.title(), (flows.TITLE + "Request Refused",
                                             flows.TITLE + "Log In"))
                if flows.WITH_CGI_SO:
                    self.assertEqual(self.title(), flows.TITLE + "Request Refused")
                self.assertEqual(self.state(), before)

        if flows.WITH_CGI_SO:
            # Log-in forgery: the attacker's own log-in posted from their page.
            self.driver.get(attacker.base + "/login.html")
            self.wait_for_page_title()
            self.assertEqual(self.title(), flows.TITLE + "Request Refused")
            cookies = {c["name"]: c["value"] for c in self.driver.get_cookies()}
            self.assertEqual(urllib.parse.unquote(cookies.get("authuser", "")), flows.UMPIRE[0])
            # Still the umpire: the root user's commands are listed.
            self.open()
            self.assertEqual(self.title(), flows.TITLE + "Select Command")
            self.assertIn("Show Plugins", self.listed_commands())
        self.assertEqual(self.state(), before)

    def test_a_players_javascript_link_on_the_news_page_changes_nothing(self):
        # A player's report put a javascript: link on the news page, served from
        # the program's own origin: the umpire clicked it, and the player's script
        # changed the umpire's password with the umpire's log-in.
        self.make_game()
        game = self.site.game
        for folder in ("style", "templates"):
            shutil.copytree(os.path.join(harness.SOURCE_DIR, "demo", folder),
                            os.path.join(game, folder))
        os.mkdir(os.path.join(game, "pages"))
        p = self.prefix
        attack = ("javascript:void(document.title='taken over',fetch('/ketterby/umpire.cgi"
                  "?change-password',{method:'POST',body:'oldpw=" + flows.UMPIRE[1] +
                  "&amp;newpw=Evil-pw-1&amp;newpw2=Evil-pw-1&amp;submit=Change'}))")
        report = f'The video: <links><a href="{attack}">watch it here</a></links>'
        # Mallory's assassin took part in the event of 2 January and reported on it,
        # as add-report stores a report.
        flows.sql(self.db, f"INSERT INTO {p}_players (name, email, password) VALUES "
                           f"('Mallory', '{MALLORY[0]}', '{MALLORY[1]}');"
                           f"INSERT INTO {p}_assassins (aid, pid) VALUES (1, 3);"
                           f"INSERT INTO {p}_events (eid, headline, time, modified, active, "
                           "visible) VALUES (4, 'A quiet night', 1767355200000, 1767355200000, 1, 1);"
                           f"INSERT INTO {p}_eventparticipants (aid, eid, psid, pindex) "
                           "VALUES (1, 4, NULL, 1);"
                           f"INSERT INTO {p}_reports (event, assassin, pseudonym, text) VALUES "
                           f"(4, 1, NULL, '{report.replace(chr(39), chr(39) * 2)}')")
        self.start()
        self.open()
        self.log_in(flows.UMPIRE)
        before = self.state()

        self.click_link("Generate Pages")
        if "Generating News and List Pages" not in self.text():  # a confirming form first
            self.click_button(self.driver.find_element(
                By.CSS_SELECTOR, "form input[type='submit']").get_attribute("value"))
        self.assertIn("The pages are available here.", self.text())
        news = f"{self.site.base}/ketterby/pages/news01.html"
        self.driver.get(news)
        self.assertIn("watch it here", self.text())
        for page in ("news01", "updates", "headlines", "updates-admin", "headlines-admin"):
            with self.subTest(page=page):
                self.driver.get(f"{self.site.base}/ketterby/pages/{page}.html")
                addresses = self.driver.execute_script(
                    "return Array.from(document.querySelectorAll('[href], [src], [action]'),"
                    " e => e.href || e.src || e.action || '');")
                for address in addresses:
                    self.assertFalse(address.lower().startswith(("javascript:", "vbscript:", "data:")),
                                     address)

        # The umpire clicks the link on the news page: it goes nowhere.
        self.driver.get(news)
        link = self.driver.find_element(By.LINK_TEXT, "watch it here")
        link.click()
        self.assertEqual(self.driver.execute_script("return document.readyState"), "complete")
        self.assertEqual(self.driver.current_url, news)
        self.assertNotEqual(self.title(), "taken over")
        self.assertEqual(self.state(), before)
        # Still the umpire, with the same password.
        self.open()
        if flows.WITH_CGI_SO:
            self.assertEqual(self.title(), flows.TITLE + "Select Command")
            self.assertIn("Show Plugins", self.listed_commands())
        else:
            self.log_in(flows.UMPIRE)
            self.assertEqual(self.title(), flows.TITLE + "Select Command")

    def wait_for_page_title(self):
        """An auto-posting page is replaced by the program's answer."""
        from selenium.webdriver.support.ui import WebDriverWait
        def answered(driver):
            try:
                return (driver.title.startswith(flows.TITLE) and
                        driver.execute_script("return document.readyState") == "complete")
            except Exception:  # noqa: BLE001 - the page is being replaced: ask again
                return False
        WebDriverWait(self.driver, harness.STEP_TIMEOUT).until(
            answered, f"no answer to the posted form; at {self.driver.current_url}")

    def test_a_token_kept_from_before_log_out_no_longer_logs_in(self):
        self.make_game()
        self.start()
        path = urllib.parse.urlsplit(self.site.url).path
        self.open()
        self.log_in(flows.UMPIRE)
        if flows.WITH_CGI_SO:
            kept = "; ".join(f"{c['name']}={c['value']}" for c in self.driver.get_cookies())

            def replay():
                return self.site.request(path, headers={"Cookie": kept})
        else:
            token = self.driver.find_element(By.NAME, "authpw").get_attribute("value")
            kept = {"authuser": flows.UMPIRE[0], "authpw": token}

            def replay():
                return self.site.request(path, method="POST", body=kept)
        status, _, page = replay()
        self.assertEqual(status, 200)
        self.assertIn("Select a command from the list below:", page)

        self.click_link("Logout")
        self.assertEqual(self.title(), flows.TITLE + "logout")
        self.assertNotIn("you have been logged out", self.text())
        self.click_button("Log Out")
        self.assertIn(f"Thank you, {flows.UMPIRE[0]}, you have been logged out.", self.text())

        status, _, page = replay()
        self.assertIn("Please log in.", page)
        self.assertNotIn("Select a command from the list below:", page)
        if flows.WITH_CGI_SO:
            # The browser given the old cookies back is logged out as well.
            for c in kept.split("; "):
                name, value = c.split("=", 1)
                self.driver.add_cookie({"name": name, "value": value, "path": "/ketterby",
                                        "secure": True})
            self.open()
            self.assertEqual(self.title(), flows.TITLE + "Log In")


if __name__ == "__main__":
    import unittest
    unittest.main()
