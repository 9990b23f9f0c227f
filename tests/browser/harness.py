"""The browser tests' harness: a private Apache per test game (scripts/localweb.sh),
plain HTTPS requests for what a browser hides, and headless Chromium under Selenium.

A test that needs the server or the browser skips only when it could not be started,
and run.py then says so loudly (and fails the run in CI, where both must start)."""

import http.client
import os
import shutil
import ssl
import subprocess
import tempfile
import unittest
import urllib.parse

SOURCE_DIR = os.environ.get(
    "VANTREL_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY_DIR = os.environ.get("VANTREL_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
LOCALWEB = os.path.join(SOURCE_DIR, "scripts", "localweb.sh")
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

# Why a server or browser could not start, one line per failure; run.py reports them.
START_FAILURES = []


class StartFailure(unittest.SkipTest):
    """The private Apache or Chromium could not be started: the test cannot run."""

    def __init__(self, what, detail):
        line = f"{what} could not start: {detail.strip()}"
        START_FAILURES.append(line)
        super().__init__(line)


def read_env_file(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line:
                key, value = line.rstrip("\n").split("=", 1)
                values[key] = value
    return values


class Site:
    """A scratch game folder served by a private Apache of its own.

    It lives under /tmp, which the server's user (www-data when run as root) can reach
    whatever the build folder's permissions; the program and the support library are
    copied in, not linked, for the same reason. `private` keeps the scratch folder
    closed to everyone but its owner, as a clone in root's home is: the server then
    keeps the game and its own folder elsewhere, linked from here."""

    def __init__(self, program, with_cgi_so=False, files=None, private=False):
        self.root = tempfile.mkdtemp(prefix="vantrel-web.")
        os.chmod(self.root, 0o700 if private else 0o755)
        self.game = os.path.join(self.root, "game")
        self.web = os.path.join(self.root, "web")
        os.mkdir(self.game)
        shutil.copy(program, os.path.join(self.game, "umpire.cgi"))
        os.chmod(os.path.join(self.game, "umpire.cgi"), 0o755)
        if with_cgi_so:
            lib = os.path.join(BINARY_DIR, "CGI.so")
            if not os.path.exists(lib):
                raise AssertionError(f"{lib} is not built")
            shutil.copy(lib, os.path.join(self.game, "CGI.so"))
        for name, text in (files or {}).items():
            path = os.path.join(self.game, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        self.env = {}
        self.started = False

    def start(self, extra_env=None):
        env = dict(os.environ)
        env.update(extra_env or {})
        run = subprocess.run([LOCALWEB, "start", self.web, self.game], env=env,
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            self.remove()
            # What localweb.sh said, with the tail of the server's logs (now removed).
            raise StartFailure("the private Apache", run.stderr or run.stdout)
        self.started = True
        self.env = read_env_file(os.path.join(self.web, "web.env"))
        self.url = self.env["WEB_URL"]
        self.port = int(self.env["WEB_PORT"])
        self.base = f"https://127.0.0.1:{self.port}"
        return self

    def stop(self):
        if self.started:
            subprocess.run([LOCALWEB, "stop", self.web], capture_output=True, timeout=60)
            self.started = False

    def remove(self):
        self.stop()
        # Folders the server had to keep elsewhere go too, not just their links.
        for path in (self.game, self.web):
            real = os.path.realpath(path)
            if real != path and os.path.isdir(real):
                shutil.rmtree(real, ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def error_log(self):
        try:
            with open(self.env.get("WEB_ERROR_LOG", ""), encoding="utf-8",
                      errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def request(self, path, method="GET", body=None, headers=None):
        """One HTTPS request to this server, redirects not followed: (status,
        header list, body text). The certificate is self-signed, so unchecked."""
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=context, timeout=60)
        try:
            if isinstance(body, dict):
                body = urllib.parse.urlencode(body, doseq=True)
                headers = dict(headers or {})
                headers.setdefault("Content-Type", "application/x-www-form-urlencoded")
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, resp.getheaders(), resp.read().decode("utf-8", "replace")
        finally:
            conn.close()


def chromium():
    """A new headless Chromium with an empty profile of its own; the caller quits it."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as e:  # python3-selenium missing
        raise StartFailure("Chromium (Selenium)", str(e))
    profile = tempfile.mkdtemp(prefix="vantrel-chromium.")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--ignore-certificate-errors", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 f"--user-data-dir={profile}", "--window-size=1200,900"):
        options.add_argument(flag)
    try:
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except Exception as e:  # noqa: BLE001 - any failure to start is a start failure
        shutil.rmtree(profile, ignore_errors=True)
        raise StartFailure("Chromium", str(e).splitlines()[0] if str(e) else repr(e))
    driver.set_page_load_timeout(60)
    original_quit = driver.quit

    def quit_and_clean():
        try:
            original_quit()
        finally:
            shutil.rmtree(profile, ignore_errors=True)

    driver.quit = quit_and_clean
    return driver
