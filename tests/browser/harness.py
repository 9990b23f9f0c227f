"""The browser tests' harness: a private Apache per test game (scripts/localweb.sh),
plain HTTPS requests for what a browser hides, and headless Chromium under Selenium.

A test that needs the server or the browser skips only when it could not be started,
and run.py then says so loudly (and fails the run in CI, where both must start).

Steps that hold on a busy machine (see "Pages as they loaded" below): `act` runs an
action and returns the page it led to, read as it loaded (`open_tab` and `act_in_tab`
for an action aimed at another tab); `title` and `text` read
that page even when its Refresh has taken the browser on since; `next_page` waits
for the page that follows one; `open_page` types an address without racing the
Refresh of the page being left; `follow_link` clicks a link, or opens its address
when the page has moved on. None of them waits a fixed time."""

import http.client
import os
import re
import shutil
import ssl
import subprocess
import tempfile
import time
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

    def start(self, extra_env=None, path=None):
        """Serves the game under /PATH/ (`path`, default ketterby)."""
        env = dict(os.environ)
        env.update(extra_env or {})
        # Bounded far above a quiet start (seconds): on a busy machine the
        # certificate, the mail server and Apache itself start slowly.
        run = subprocess.run([LOCALWEB, "start", self.web, self.game] + ([path] if path else []),
                             env=env, capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            self.remove()
            # What localweb.sh said, with the tail of the server's logs (now removed).
            raise StartFailure("the private Apache", run.stderr or run.stdout)
        self.started = True
        self.env = read_env_file(os.path.join(self.web, "web.env"))
        self.url = self.env["WEB_URL"]
        self.path = f"/{self.env['WEB_PATH']}/"
        self.port = int(self.env["WEB_PORT"])
        self.base = f"https://127.0.0.1:{self.port}"
        return self

    def stop(self):
        if self.started:
            subprocess.run([LOCALWEB, "stop", self.web], capture_output=True, timeout=300)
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

    def error_log_digest(self, each=3):
        """The error log with the flood an attack test causes cut short: of the
        traffic limiter's lines of one message number, the first `each` and a
        count of the rest, so that a failure's own lines and the test's report
        still fit in what a CI run shows. The program's own lines are all kept."""
        kept, left = [], {}
        for line in self.error_log().splitlines():
            kind = re.search(r"mod_qos\(\d+\)", line)
            key = kind.group(0) if kind else None
            if key is not None:
                left[key] = left.get(key, 0) + 1
                if left[key] > each:
                    continue
            kept.append(line)
        kept += [f"... and {n - each} more {key} lines" for key, n in sorted(left.items())
                 if n > each]
        return "\n".join(kept)

    def request(self, path, method="GET", body=None, headers=None, source=None,
                timeout=None):
        """One HTTPS request to this server, redirects not followed: (status,
        header list, body text). The certificate is self-signed, so unchecked.
        `source`: the loopback address to send from (127.0.0.2 and so on), so that
        the server sees another client; `timeout`: seconds the socket waits (default
        STEP_TIMEOUT)."""
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=context,
                                           timeout=timeout or STEP_TIMEOUT,
                                           source_address=(source, 0) if source else None)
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


# Pages as they loaded.
#
# A page that carries a Refresh replaces itself after two seconds; on a loaded
# machine a check can take longer than that to read it, and then reads the next
# page. So every browser of ours records each page it loads, when its content has
# arrived (DOMContentLoaded) and before anything can move the tab on: its title,
# text and links, in the tab's own storage for the page's site (sessionStorage).
# The steps below read those records; the live page is read only while it is still
# the page the last step led to.
_LOG_KEY = "vantrel.pages"
_RECORDER = r"""
(() => {
  if (window.top !== window) return;
  const id = Date.now().toString(36) + '.' + Math.random().toString(36).slice(2);
  window.__vantrelPage = id;
  document.addEventListener('DOMContentLoaded', () => {
    const record = {id, t: Date.now(), url: location.href, title: document.title,
                    text: document.body ? document.body.innerText.slice(0, 1 << 20) : '',
                    links: [...document.links].map(a => [a.textContent.trim(), a.href])};
    try {
      const log = JSON.parse(sessionStorage.getItem('%(key)s') || '[]');
      log.push(record);
      for (let keep = 40; keep > 0; keep = Math.floor(keep / 2)) {
        try { sessionStorage.setItem('%(key)s', JSON.stringify(log.slice(-keep))); break; }
        catch (full) { /* fewer records then */ }
      }
    } catch (e) { /* no storage for this page (about:blank, data:) */ }
  });
})();
""" % {"key": _LOG_KEY}
# The live page's id, the time in the browser and its records loaded at or after
# the time given, in one call.
_READ = """
let log = [];
try { log = JSON.parse(sessionStorage.getItem('%(key)s') || '[]'); } catch (e) {}
return [window.__vantrelPage || null, Date.now(), document.readyState,
        log.filter(record => record.t >= arguments[0])];
""" % {"key": _LOG_KEY}
# Commands with which a test may take the tab elsewhere itself; after one, the live
# page is what the test sees again.
_MAY_NAVIGATE = {"get", "clickElement", "sendKeysToElement", "goBack", "goForward", "refresh",
                 "switchToWindow", "newWindow", "close", "w3cExecuteScript",
                 "w3cExecuteScriptAsync"}
STEP_TIMEOUT = 120  # seconds; a bound for a step that never comes, not a pause
_NEVER = 1e18  # a browser time no record reaches (JSON has no infinity)


def _plain(inner_text):
    """A page's innerText as Selenium gives an element's text: blanks collapsed, no
    empty lines."""
    lines = (re.sub(r"[ \t\u00a0]+", " ", line).strip() for line in inner_text.split("\n"))
    return "\n".join(line for line in lines if line)


class Page:
    """One page as it loaded: id, t (the browser's clock, ms), url, title, text and
    links ((text, href) pairs)."""

    def __init__(self, record, window):
        self.id, self.t, self.url = record["id"], record["t"], record["url"]
        self.title, self.links = record["title"], [tuple(link) for link in record["links"]]
        self.text = _plain(record["text"])
        self.window = window

    def link(self, text):
        """The address of the page's first link with this text, or None."""
        return next((href for shown, href in self.links if shown == text), None)

    def __repr__(self):
        return f"<page {self.title!r} at {self.url}>"


class PageMovedOn(AssertionError):
    """The page the last step led to is no longer in the tab (its Refresh took the
    browser on) and what was asked of it cannot be done on a record."""


def _script(driver, source, *args):
    """Runs a script without counting as the test's own navigation."""
    return driver.vantrel_execute("w3cExecuteScript", {"script": source, "args": list(args)})["value"]


def _state(driver, since=_NEVER):
    """(live page id, browser time, readyState, records loaded at or after `since`),
    or None while the tab is between documents."""
    from selenium.common.exceptions import WebDriverException
    try:
        return _script(driver, _READ, since)
    except WebDriverException:
        return None


def _poll(driver, what, ask, timeout):
    """ask(driver) until it answers something other than None."""
    deadline = time.monotonic() + timeout
    while True:
        found = ask(driver)
        if found is not None:
            return found
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} within {timeout} s; the tab is at {driver.current_url}")
        time.sleep(0.05)  # asking again, not waiting a set time


def _wait(driver, what, find, timeout, since=_NEVER):
    """find(state) until it finds something (see _state)."""
    def ask(d):
        state = _state(d, since)
        return find(state) if state else None
    return _poll(driver, what, ask, timeout)


def _page_after(state, t, not_id, window):
    """The first record loaded at or after browser time t that is not page not_id,
    once it is either complete or gone; None before."""
    live, _, ready, log = state
    for record in log:
        if record["t"] >= t and record["id"] != not_id:
            if record["id"] == live and ready != "complete":
                return None
            return Page(record, window)
    return None


def act(driver, action, timeout=STEP_TIMEOUT):
    """Runs `action` (a click, a typed address, a key) and returns the page it led to,
    read as it loaded, once that page is complete or has already moved on. The
    driver keeps it as the page that `title` and `text` read."""
    state = _wait(driver, "no page to act on", lambda s: s, timeout)
    left, mark = state[0], state[1]
    action()
    window = driver.current_window_handle
    page = _wait(driver, f"no page loaded after the step from {driver.current_url}",
                 lambda s: _page_after(s, mark, left, window), timeout, since=mark)
    driver.vantrel_page = page
    return page


def open_tab(driver, name):
    """Opens an empty tab named `name` from the current page, so that the page's forms
    and links aimed at that name load there, and comes back; returns the tab's
    handle. The tab records its pages like the first: a tab that a page opens by
    itself would not (the recording is set up per tab)."""
    first = driver.current_window_handle
    before = set(driver.window_handles)
    _script(driver, "window.open('about:blank', arguments[0]);", name)
    tab = _poll(driver, f"no tab {name!r} opened",
                lambda d: next(iter(set(d.window_handles) - before), None), STEP_TIMEOUT)
    driver.switch_to.window(tab)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": _RECORDER})
    driver.switch_to.window(first)
    return tab


def act_in_tab(driver, tab, action, timeout=STEP_TIMEOUT):
    """Runs `action` in the current tab, aimed at the tab `tab` (see open_tab);
    switches to that tab and returns the page the action loaded there, read as it
    loaded even when its Refresh has taken the tab on since."""
    mark = _wait(driver, "no page to act on", lambda s: s, timeout)[1]
    action()
    driver.switch_to.window(tab)
    page = _wait(driver, "no page loaded in the tab",
                 lambda s: _page_after(s, mark, None, tab), timeout, since=mark)
    driver.vantrel_page = page
    return page


def next_page(driver, page=None, timeout=STEP_TIMEOUT):
    """The page that followed `page` (default: the page the last step led to) in its
    tab, by its Refresh or otherwise: waited for, then kept as the current page."""
    page = page or driver.vantrel_page
    if page is None:
        raise AssertionError("no page to follow: no step has led to one")
    found = _wait(driver, f"no page after {page!r}",
                  lambda s: _page_after(s, page.t, page.id, page.window), timeout, since=page.t)
    driver.vantrel_page = found
    return found


def current_page(driver):
    """The page the last step led to, or None when the test has taken the tab
    elsewhere itself since."""
    page = getattr(driver, "vantrel_page", None)
    if page is not None and page.window != driver.current_window_handle:
        return None
    return page


def is_live(driver, page):
    state = _state(driver)
    return bool(state) and page is not None and state[0] == page.id


def _shown(driver, field):
    """`field` ("title" or "text") of the page the last step led to: of the live page
    while it is that page, read in one call with the page's id so that a Refresh
    cannot slip in between; else as it loaded."""
    page = current_page(driver)
    live_id, live_title, live_text = _poll(driver, "no page to read", _live, STEP_TIMEOUT)
    if page is None or live_id == page.id:
        return live_title if field == "title" else _plain(live_text)
    return getattr(page, field)


def _live(driver):
    from selenium.common.exceptions import WebDriverException
    try:
        return _script(driver, "return [window.__vantrelPage || null, document.title, "
                               "document.body ? document.body.innerText : ''];")
    except WebDriverException:
        return None


def title(driver):
    """The title of the page the last step led to, even when it has moved on."""
    return _shown(driver, "title")


def text(driver):
    """The text of the page the last step led to, even when it has moved on."""
    return _shown(driver, "text")


def open_page(driver, url, timeout=STEP_TIMEOUT):
    """Types `url` into the tab. The page being left is replaced by an empty one
    first: a Refresh it still carries would otherwise race the typed address."""
    driver.vantrel_execute("get", {"url": "about:blank"})
    page = act(driver, lambda: driver.vantrel_execute("get", {"url": url}), timeout)
    if page.url.split("#")[0] != url.split("#")[0]:
        # Another page came first (a navigation the page left had begun, or a
        # redirect): typed once more, what answers is the address's page.
        page = act(driver, lambda: driver.vantrel_execute("get", {"url": url}), timeout)
    return page


def follow_link(driver, shown, timeout=STEP_TIMEOUT):
    """Clicks the link with text `shown` on the page the last step led to; when that
    page has moved on by its Refresh (before the click or under it), opens the
    link's address instead, as a click would have."""
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    page = current_page(driver)
    if page is None or is_live(driver, page):
        try:
            link = driver.find_element(By.LINK_TEXT, shown)
            return act(driver, link.click, timeout)
        except StaleElementReferenceException:
            if page is None:
                raise
    href = page.link(shown)
    if href is None:
        raise AssertionError(f"no link {shown!r} on {page!r}")
    if not href.startswith(("https:", "http:")):
        raise PageMovedOn(f"{page!r} moved on before its link {shown!r} ({href}) was clicked")
    return open_page(driver, href, timeout)


def chromium():
    """A new headless Chromium with an empty profile of its own; the caller quits it.
    It records every page it loads (see "Pages as they loaded")."""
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
                 # Headless, it still keeps the address bar's suggestion popup as a
                 # page of its own, redrawn on every navigation: a quarter of the
                 # browser's time per page, for a popup nobody sees.
                 "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup",
                 f"--user-data-dir={profile}", "--window-size=1200,900"):
        options.add_argument(flag)
    try:
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except Exception as e:  # noqa: BLE001 - any failure to start is a start failure
        shutil.rmtree(profile, ignore_errors=True)
        raise StartFailure("Chromium", str(e).splitlines()[0] if str(e) else repr(e))
    driver.set_page_load_timeout(STEP_TIMEOUT)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": _RECORDER})
    # A command with which the test takes the tab elsewhere itself ends the harness's
    # idea of the current page; the harness's own calls go around it.
    driver.vantrel_page = None
    driver.vantrel_execute = driver.execute

    def execute(command, params=None):
        if command in _MAY_NAVIGATE:
            driver.vantrel_page = None
        return driver.vantrel_execute(command, params)

    driver.execute = execute
    original_quit = driver.quit

    def quit_and_clean():
        try:
            original_quit()
        finally:
            shutil.rmtree(profile, ignore_errors=True)

    driver.quit = quit_and_clean
    return driver
