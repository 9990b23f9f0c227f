#!/usr/bin/env python3
"""Times the web program over HTTPS for bench/web.sh, and turns the results into
its table (--report).

One N per call. Logs in once with the posted log-in form and sends the cookie it
got with every request after. Then, in rounds (every measure once per round, the
first round untimed), so that a slow spell of the shared machine weighs on a
measure and its floor alike:
  - the command list (umpire.cgi, no command), the page every visit starts from;
  - the minimal CGI program beside it: its floor; and the same program linked to
    umpire.cgi's libraries, which parts starting the process from our own work;
  - the event pickers' floor (bench/picker_floor.c, floor/umpire.cgi beside it):
    the rows the umpire's add-participant page shows read from the server, then
    the page that command gave in the untimed round written, and nothing else;
  - the web dump-state, and the console's dump-state on the same game and acting
    time, run as a process: its floor (in the untimed round the two must show the
    same states, line for line);
  - an update-state cycle: update-state opens on one button (untimed), then the
    request that presses it, which builds the state and shows the plugins'
    questions, and the request that posts the form back as shown, whose answers
    must all be used (nothing else writes to the game). Its answers are
    written to the game, so the rows it added are deleted after every cycle and
    the tables' checksums must come back to what they were. A question page larger
    than --page-cap is not answered: its asking request is timed once instead;
  - the first page of every command that lists records (LISTING), with the
    statements the server counted for it (its global Questions counter, less what
    reading the counter costs: the benchmark's server serves nobody else).
With --before-console, the build compared against (its umpire.cgi installed as the
game's umpire-before.cgi, served at before/umpire.cgi) is timed in the same rounds:
each of the command list, the web dump-state (which must show the same states),
the console's dump-state and every listing page right after the same request to
the build under test, so a slow spell of the machine weighs on both alike. Its
rows are named "before: ..." and the report shows them beside the others.
Last the load runs: several clients at once, each on a connection of its own kept
alive, for a bounded time, first on the minimal program, then on the command list
(and on the compared build's), the clients coming from local addresses of their own
(127.0.0.2 on), as players do; then the command list once more with more clients
than the server lets one address hold, all from one address, to show that cap.
A request that fails (no answer, a status other than 200, a page without what it
must hold) counts as an error.

Only the standard library: http.client, ssl and threads.
"""

import argparse
import html
import html.parser
import http.client
import os
import re
import ssl
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse
from collections import defaultdict

LIST_MARK = b"Select a command from the list below:"
DUMP_MARK = b"<h3>Assassin played by "
ASKED_MARK = b"Plugins have questions to ask:"
DONE_MARK = b"All questions asked, state updated."
# Nothing else writes to the benchmark's game, so an answer posted as shown must be
# used: this line means the answering request drew other questions than the asking
# one showed, and the cycle fails rather than answering again.
CHANGED_MARK = b"The game changed after these questions were asked"
# The commands whose first page lists players, events, assassins, reports or
# pseudonyms.
LISTING = ["add-event", "add-event-with-report", "edit-event", "add-participant",
           "change-participant-pseudonym", "add-report", "edit-report", "edit-assassin",
           "add-pseudonym", "edit-pseudonym", "add-assassin", "set-password"]
# The load run that shows the cap of connections per address.
ONE_ADDRESS = "command list, one address"
# The picker floor's parts, each a row of the table, and the header it comes in.
FLOOR_PARTS = [("picker floor: start", "X-Floor-Start-Ms"), ("picker floor: connect", "X-Floor-Connect-Ms"),
               ("picker floor: log-in", "X-Floor-Login-Ms"), ("picker floor: rows read", "X-Rows-Read-Ms")]
# The rows of the build compared against (--before-console) carry this prefix.
BEFORE = "before: "
TABLES = ["players", "assassins", "pseudonyms", "events", "eventparticipants", "reports", "statechanges"]


class Failed(Exception):
    pass


class Oversized(Exception):
    def __init__(self, ms, detail):
        super().__init__(detail)
        self.ms, self.detail = ms, detail


class Client:
    """One connection kept alive, opened again when the server closed it."""

    def __init__(self, host, port, context, cookie=None, source=None):
        self.host, self.port, self.context, self.cookie = host, port, context, cookie
        self.source = (source, 0) if source else None  # the local address it connects from
        self.conn = None
        self.used = 0.0

    def request(self, method, path, fields=None, keep=None):
        """The response and its body; with `keep`, only the body's first `keep`
        bytes are kept and the rest is read and counted (resp.length_read)."""
        body = urllib.parse.urlencode(fields, doseq=True) if fields is not None else None
        headers = {}
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        if self.cookie:
            headers["Cookie"] = self.cookie
        # Apache closes a connection idle for five seconds (KeepAliveTimeout): one
        # idle that long is not worth a failed first try.
        if self.conn is not None and time.perf_counter() - self.used > 4:
            self.conn.close()
            self.conn = None
        for attempt in (1, 2):
            if self.conn is None:
                self.conn = http.client.HTTPSConnection(self.host, self.port, context=self.context, timeout=600,
                                                        source_address=self.source)
            try:
                self.conn.request(method, path, body=body, headers=headers)
                resp = self.conn.getresponse()
                if keep is None:
                    data = resp.read()
                    resp.length_read = len(data)
                else:
                    parts, kept, total = [], 0, 0
                    while True:
                        chunk = resp.read(1 << 20)
                        if not chunk:
                            break
                        total += len(chunk)
                        if kept < keep:
                            parts.append(chunk[:keep - kept])
                            kept += len(parts[-1])
                    data = b"".join(parts)
                    resp.length_read = total
                if resp.will_close:
                    self.conn.close()
                    self.conn = None
                self.used = time.perf_counter()
                return resp, data
            except (http.client.RemoteDisconnected, ConnectionError, ssl.SSLEOFError):
                # A kept connection the server had already closed: once more, anew.
                self.conn.close()
                self.conn = None
                if attempt == 2:
                    raise

    def timed(self, method, path, fields=None, mark=None, keep=None):
        t0 = time.perf_counter()
        resp, data = self.request(method, path, fields, keep)
        ms = (time.perf_counter() - t0) * 1000
        if resp.status != 200:
            raise Failed("%s %s: status %d" % (method, path, resp.status))
        if mark is not None and mark not in data:
            raise Failed("%s %s: the page lacks %r" % (method, path, mark.decode()))
        self.last_length = resp.length_read
        self.last_headers = resp.msg
        return ms, data


class FormReader(html.parser.HTMLParser):
    """The fields a browser would post from the page's one form, as shown."""

    def __init__(self):
        super().__init__()
        self.action = None
        self.fields = []
        self.submits = []  # (name, value) of each submit button, in page order
        self.select = None
        self.first_option = None
        self.chosen = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form" and self.action is None:
            self.action = a.get("action")
        elif tag == "input":
            kind = (a.get("type") or "text").lower()
            name = a.get("name")
            if kind == "submit":
                if name:
                    self.submits.append((name, a.get("value", "")))
                return
            if not name:
                return
            if kind in ("checkbox", "radio"):
                if "checked" in a:
                    self.fields.append((name, a.get("value", "on")))
            else:
                self.fields.append((name, a.get("value", "")))
        elif tag == "textarea" and a.get("name"):
            self.fields.append((a["name"], ""))
        elif tag == "select":
            self.select, self.first_option, self.chosen = a.get("name"), None, None
        elif tag == "option" and self.select:
            value = a.get("value", "")
            if self.first_option is None:
                self.first_option = value
            if "selected" in a:
                self.chosen = value

    def handle_endtag(self, tag):
        if tag == "select" and self.select:
            value = self.chosen if self.chosen is not None else self.first_option
            if value is not None:
                self.fields.append((self.select, value))
            self.select = None


class Game:
    """The game's tables through the mariadb client: checksums, and taking back
    what an update-state cycle wrote."""

    def __init__(self, db_env, prefix):
        env = {}
        with open(db_env) as f:
            for line in f:
                if "=" in line:
                    k, v = line.rstrip("\n").split("=", 1)
                    env[k] = v
        self.cmd = ["mariadb", "--no-defaults", "--protocol=tcp", "-h", env["DB_HOST"], "-P", env["DB_PORT"],
                    "-u", env["DB_USER"], "-p" + env["DB_PASSWORD"], "-N", "-B", env["DB_NAME"]]
        self.prefix = prefix

    def sql(self, text):
        return subprocess.run(self.cmd + ["-e", text], check=True, capture_output=True, text=True).stdout

    def questions(self):
        return int(self.sql("SHOW GLOBAL STATUS LIKE 'Questions'").split()[1])

    def checksums(self):
        return self.sql("CHECKSUM TABLE " + ", ".join("%s_%s" % (self.prefix, t) for t in TABLES))

    def high_marks(self):
        e, s = self.sql("SELECT (SELECT COALESCE(MAX(eid), 0) FROM %s_events), "
                        "(SELECT COALESCE(MAX(scid), 0) FROM %s_statechanges)" % (self.prefix, self.prefix)).split()
        return int(e), int(s)

    def take_back(self, marks):
        e, s = marks
        p = self.prefix
        self.sql("DELETE FROM %s_statechanges WHERE scid > %d OR event > %d; "
                 "DELETE FROM %s_reports WHERE event > %d; "
                 "DELETE FROM %s_eventparticipants WHERE eid > %d; "
                 "DELETE FROM %s_events WHERE eid > %d;" % (p, s, e, p, e, p, e, p, e))


DUMP_PARTS = re.compile(r"<h3>Assassin played by (.*?)</h3>|<td>(.*?)</td>\s*<td>(.*?)</td>\s*<td>(.*?)</td>"
                        r"|<li>(.*?)</li>", re.S)


def dump_as_console(page):
    """The web dump-state page in the console's words, line for line."""
    lines = []
    for m in DUMP_PARTS.finditer(page):
        name, plugin, field, value, pseudonym = (html.unescape(g) if g is not None else None for g in m.groups())
        if name is not None:
            lines.append("*** Assassin played by " + name)
        elif pseudonym is not None:
            lines.append(pseudonym.strip())
        elif (plugin, field, value) != ("Plugin", "Field", "Value"):
            lines.append("%s, %s => %s" % (plugin, field, value))
    return lines


def page_said(page):
    """A page's text, head and tail: whether the answers were used stands above the
    questions."""
    shown = " ".join(re.sub(r"<[^>]*>|\s+", " ", page.decode("utf-8", "replace")).split())
    return "the page began: %s ... and ended: %s" % (shown[:700], shown[-300:])


def percentile(values, p):
    v = sorted(values)
    if not v:
        return float("nan")
    k = max(0, min(len(v) - 1, int(round(p / 100 * len(v) + 0.5)) - 1))
    return v[k]


def measure(args):
    url = urllib.parse.urlsplit(args.url)
    host, port = url.hostname, url.port
    program = url.path
    minimal = os.path.dirname(program) + "/minimal/umpire.cgi"
    linked = os.path.dirname(program) + "/linked/umpire.cgi"
    picker_floor_path = os.path.dirname(program) + "/floor/umpire.cgi"
    earlier = os.path.dirname(program) + "/before/umpire.cgi"
    context = ssl.create_default_context(cafile=args.cafile)
    results = open(args.results, "a")

    def record(measure, run, ms, detail=""):
        results.write("%d\t%s\t%d\t%.1f\t%s\n" % (args.n, measure, run, ms, detail))
        results.flush()

    # Each build compared is logged in to once, by itself, as a browser does, and
    # keeps its cookie: a build need not take the log-in token of another.
    def log_in(path):
        login = Client(host, port, context)
        resp, data = login.request("POST", path, {"authlogin": "true", "authuser": args.user,
                                                  "authpw": args.password})
        cookies = {}
        for line in resp.msg.get_all("Set-Cookie") or []:
            name, _, value = line.split(";", 1)[0].partition("=")
            cookies[name.strip()] = value
        if resp.status != 200 or not cookies.get("authpw") or LIST_MARK not in data:
            sys.exit("web_load: the log-in to %s as %s failed (status %d)" % (path, args.user, resp.status))
        return "authpw=%s; authuser=%s" % (cookies["authpw"], cookies["authuser"])

    compared = args.before_console is not None
    cookie = log_in(program)
    before_cookie = log_in(earlier) if compared else cookie
    c = Client(host, port, context, cookie)
    cb = Client(host, port, context, before_cookie)

    def client(path):
        return cb if path == earlier else c
    now = {"nowtime": args.nowtime}

    game = Game(args.db_env, args.prefix)
    before = game.checksums()

    def command_list(path=program):
        ms, data = client(path).timed("GET", path, mark=LIST_MARK)
        if b"umpire.cgi?dump-state" not in data:
            raise Failed("the command list is not the umpire's")
        return ms, ""

    def minimal_cgi():
        return c.timed("GET", minimal, mark=LIST_MARK)[0], ""

    def linked_cgi():
        return c.timed("GET", linked, mark=LIST_MARK)[0], ""

    # The untimed round checks that the web and the console show the same game at
    # the same time: the web page read as the console's lines must be its output.
    shown = {}

    def web_dump(path=program, key="web"):
        ms, data = client(path).timed("POST", path + "?dump-state", now, mark=DUMP_MARK)
        if key not in shown:
            shown[key] = dump_as_console(data.decode("utf-8"))
            if key != "web" and shown[key] != shown["web"]:
                raise Failed("the compared build's web dump-state does not show what this one's does")
        return ms, "%d assassins, %d bytes" % (data.count(DUMP_MARK), len(data))

    def console_dump(console=args.console, key="console"):
        t0 = time.perf_counter()
        p = subprocess.run([console, "-f", os.path.join(args.game, "config.xml"), "-t", args.nowtime,
                            "dump-state"], cwd=args.game, capture_output=True)
        ms = (time.perf_counter() - t0) * 1000
        if p.returncode != 0:
            raise Failed("console dump-state: status %d: %s" % (p.returncode, p.stderr.decode()[-500:]))
        if key not in shown:
            shown[key] = p.stdout.decode("utf-8").splitlines()
            if shown[key] != shown["web"]:
                raise Failed("the web dump-state does not show what the console's does")
            return ms, "%d bytes, the same states as the web page" % len(p.stdout)
        return ms, "%d bytes" % len(p.stdout)

    def press(page, keep=None):
        """Posts the page's form as shown, pressing its first button, as Enter would."""
        form = FormReader()
        form.feed(page.decode("utf-8", "replace"))
        if form.action is None:
            raise Failed("update-state showed no form")
        return c.timed("POST", os.path.dirname(program) + "/" + form.action,
                       form.fields + form.submits[:1], keep=keep), len(form.fields)

    def update_cycle():
        marks = game.high_marks()
        try:
            # The command opens on one button; pressing it builds the state and asks.
            open_ms, page = c.timed("POST", program + "?update-state", now)
            if ASKED_MARK in page or DONE_MARK in page:
                raise Failed("update-state acted when it was only opened")
            (ask_ms, page), _ = press(page, keep=args.page_cap)
            if DONE_MARK in page:
                return ask_ms, "nothing to ask"
            if ASKED_MARK not in page:
                raise Failed("update-state showed neither questions nor the end")
            if c.last_length > len(page):
                # Too large a page to read as a form here (a browser would fare no
                # better): the asking request alone is timed, once.
                raise Oversized(ask_ms, "ask only: a question page of %d bytes, not answered" % c.last_length)
            # Every round of questions answered as shown, until the end. Reading the
            # pages is the client's time, not the server's: left out.
            answer_ms = parse_ms = 0.0
            asked_bytes, fields, rounds = len(page), 0, 0
            while DONE_MARK not in page:
                if ASKED_MARK not in page or rounds == 10:
                    # Say what came instead: a failure under load is otherwise a guess.
                    raise Failed("update-state's answers did not end the questions: after %d "
                                 "round(s) %s" % (rounds, page_said(page)))
                t1 = time.perf_counter()
                (ms, page), n = press(page)
                if CHANGED_MARK in page:
                    raise Failed("update-state did not use the answers of round %d: %s" %
                                 (rounds + 1, page_said(page)))
                parse_ms += (time.perf_counter() - t1) * 1000 - ms
                answer_ms += ms
                fields += n
                rounds += 1
            return ask_ms + answer_ms, ("ask %.0f ms (%d bytes), answer %.0f ms (%d round(s), %d fields); "
                                        "opening %.0f ms and reading the pages %.0f ms, not counted" %
                                        (ask_ms, asked_bytes, answer_ms, rounds, fields, open_ms, parse_ms))
        finally:
            game.take_back(marks)

    # What reading the counter costs in statements, measured rather than assumed.
    q1 = game.questions()
    q_self = game.questions() - q1

    # The page the picker floor writes: add-participant's, as this build gave it.
    floor_page = os.path.join(args.game, "floor", "page.bin")

    def listing(command, path=program):
        def job():
            q0 = game.questions()
            ms, data = client(path).timed("POST", path + "?" + command, now, mark=b"<form ")
            count = game.questions() - q0 - q_self
            if command == "add-participant" and path == program and not os.path.exists(floor_page):
                with open(floor_page, "wb") as f:
                    f.write(data)
            return ms, "%d statements, %d bytes" % (count, len(data))
        return job

    # The floor's parts as it timed them (its headers): the client library's start,
    # the connection, the log-in check's read, and the page's rows alone, which is
    # the database server's share.
    floor_parts = {}

    def picker_floor():
        ms, data = c.timed("GET", picker_floor_path, mark=b"<form ")
        for name, header in FLOOR_PARTS:
            floor_parts[name] = float(c.last_headers[header])
        return ms, "%d bytes; %s" % (len(data), ", ".join(
            "%s %.1f ms" % (name[len("picker floor: "):], floor_parts[name]) for name, _ in FLOOR_PARTS))

    # Each job of the compared build right after the same job of this one.
    def pair(name, job, before_job):
        return [(name, job)] + ([(BEFORE + name, before_job)] if compared else [])

    jobs = pair("command list", command_list, lambda: command_list(earlier))
    jobs += [("minimal CGI", minimal_cgi), ("minimal CGI, our libraries", linked_cgi)]
    jobs += pair("web dump-state", web_dump, lambda: web_dump(earlier, "before web"))
    jobs += pair("console dump-state", console_dump,
                 lambda: console_dump(args.before_console, "before console"))
    jobs += [("update-state cycle", update_cycle)]
    for command in LISTING:
        jobs += pair("listing " + command, listing(command), listing(command, earlier))
    # After the listings: its page is the one add-participant gave in the untimed round.
    jobs += [("picker floor", picker_floor)]
    for r in range(args.runs + 1):
        for name, job in list(jobs):
            try:
                ms, detail = job()
            except Oversized as e:
                print("bench: N=%d %s: %s; %d ms, measured once" % (args.n, name, e.detail, e.ms), flush=True)
                record("update-state ask", 1, e.ms, e.detail)
                jobs.remove((name, job))
                continue
            if r == 0:
                print("bench: N=%d %s: %s" % (args.n, name, detail or "ok"), flush=True)
            else:
                record(name, r, ms, detail)
                if name == "picker floor":
                    for part, _ in FLOOR_PARTS:
                        record(part, r, floor_parts[part])
    if game.checksums() != before:
        sys.exit("web_load: the game's tables changed under the timed requests")

    # The load: every client on a connection of its own, as many requests as fit,
    # from `addresses` local addresses (127.0.0.2 on, the clients dealt out among
    # them in turn), as players come from addresses of their own: the server holds
    # one address to 30 connections at once.
    def load(name, path, mark, clients=args.clients, addresses=args.addresses):
        addresses = min(addresses, clients) if addresses > 0 else clients
        sources = ["127.0.0.%d" % (2 + i % addresses) for i in range(clients)]
        lat, errors, lock = [], [], threading.Lock()
        cookie = client(path).cookie
        # Every client's first request is untimed and the clock starts when all
        # have had theirs: the server has its processes for all of them by then.
        start = [0.0]

        def go():
            start[0] = time.perf_counter()

        ready = threading.Barrier(clients + 1, action=go)

        def worker(source):
            client = Client(host, port, context, cookie, source)
            mine, bad = [], []
            try:
                client.timed("GET", path, mark=mark)
            except Exception as e:
                bad.append(str(e) or type(e).__name__)
                client = Client(host, port, context, cookie, source)
            ready.wait()
            while time.perf_counter() < start[0] + args.seconds:
                try:
                    ms, _ = client.timed("GET", path, mark=mark)
                    mine.append(ms)
                except Exception as e:  # every kind of failure is counted, none ends the run
                    bad.append(str(e) or type(e).__name__)
                    client = Client(host, port, context, cookie, source)
            with lock:
                lat.extend(mine)
                errors.extend(bad)

        threads = [threading.Thread(target=worker, args=(source,)) for source in sources]
        for t in threads:
            t.start()
        ready.wait()
        t0 = start[0]
        for t in threads:
            t.join()
        wall = time.perf_counter() - t0
        detail = "clients=%d addresses=%d seconds=%.1f requests=%d errors=%d median=%.1f p99=%.1f" % (
            clients, addresses, wall, len(lat), len(errors), statistics.median(lat) if lat else float("nan"),
            percentile(lat, 99))
        record("load: " + name, 0, wall * 1000, detail)
        print("bench: N=%d load on the %s: %s" % (args.n, name, detail), flush=True)
        for e in sorted(set(errors))[:5]:
            print("bench:   error: %s" % e, flush=True)

    load("minimal CGI", minimal, LIST_MARK)
    load("command list", program, LIST_MARK)
    if compared:
        load(BEFORE + "command list", earlier, LIST_MARK)
    # And the cap itself: more clients than one address may hold, all from one.
    if args.cap_clients:
        load(ONE_ADDRESS, program, LIST_MARK, clients=args.cap_clients, addresses=1)
    if args.error_log and os.path.exists(args.error_log):
        with open(args.error_log, errors="replace") as f:
            tail = [l for l in f.readlines()[-200:] if "error" in l.lower()]
        if tail:
            print("bench: N=%d the server's error log has %d error lines; the last: %s" %
                  (args.n, len(tail), tail[-1].strip()), flush=True)


# At the largest N the pickers that list every event of the game are held to half
# the web dump-state, the other listing pages to the whole of it.
EVENT_PICKERS = {"edit-event", "add-participant", "change-participant-pseudonym", "add-report"}
# The pages whose size follows the game's events (the event pickers, and edit-report,
# which names each report's event): at the smaller N held to the picker floor, which
# reads the same rows and writes a page of that size, rather than to the command list.
EVENT_LISTS = EVENT_PICKERS | {"edit-report"}


def report(path, before_label="before"):
    rows = defaultdict(list)
    counts = defaultdict(list)
    loads = {}
    with open(path) as f:
        next(f)
        for line in f:
            n, name, run, ms, detail = line.rstrip("\n").split("\t")
            if name.startswith("load: "):
                loads[(name[6:], int(n))] = dict(kv.split("=") for kv in detail.split())
            else:
                rows[(name, int(n))].append(float(ms))
                m = re.match(r"(\d+) statements", detail)
                if m:
                    counts[(name, int(n))].append(int(m.group(1)))
    sizes = sorted({n for _, n in rows} | {n for _, n in loads})
    med = {k: statistics.median(v) for k, v in rows.items()}
    compared = any(name.startswith(BEFORE) for name, _ in rows)

    def ratio(name, floor, n):
        """The median of `name` over its floor's; for the compared build, over the
        compared build's own floor where it has one."""
        if name.startswith(BEFORE) and (BEFORE + floor, n) in med:
            floor = BEFORE + floor
        if (name, n) not in med or (floor, n) not in med:
            return None
        return med[(name, n)] / med[(floor, n)]

    def beside(name, floor, n):
        """The compared build's median and ratio, as two cells."""
        if not compared:
            return ""
        b = BEFORE + name
        if (b, n) not in med:
            return " | |"
        r = ratio(b, floor, n) if floor else None
        return " | %.0f | %s" % (med[(b, n)], "%.2f×" % r if r is not None else "")

    head = " %s: median ms | %s: ratio |" % (before_label, before_label) if compared else ""
    rule = "---:|---:|" if compared else ""
    floors = {"command list": ("minimal CGI", 3.0), "web dump-state": ("console dump-state", 1.3),
              "minimal CGI, our libraries": ("minimal CGI", None), "picker floor": ("command list", None),
              "update-state cycle": ("console dump-state", None), "update-state ask": ("console dump-state", None)}
    floors.update({name: ("picker floor", None) for name, _ in FLOOR_PARTS})
    order = ["command list", "minimal CGI", "minimal CGI, our libraries", "picker floor"] + \
            [name for name, _ in FLOOR_PARTS] + ["web dump-state",
             "console dump-state", "update-state cycle", "update-state ask"]
    out = ["| request | N | median ms | spread ms | ratio |%s target |" % head,
           "|---|---:|---:|---:|---:|%s---:|" % rule]
    verdicts = []
    for name in order:
        for n in sizes:
            if (name, n) not in rows:
                continue
            v = rows[(name, n)]
            cell = target = ""
            floor, limit = floors.get(name, (None, None))
            r = ratio(name, floor, n) if floor else None
            if r is not None:
                cell = "%.2f× %s" % (r, floor)
                if limit:
                    target = "≤ %g×: %s" % (limit, "met" if r <= limit else "MISSED")
                    if r > limit:
                        verdicts.append("%s at N=%d: %.2f× the %s (target %g×)" % (name, n, r, floor, limit))
            out.append("| %s | %d | %.0f | %.0f–%.0f | %s%s | %s |" %
                       (name, n, med[(name, n)], min(v), max(v), cell, beside(name, floor, n), target))
    # Listing pages: at most 30 statements, the same at every N. At the largest N
    # (10,000 or more) no dearer than the web dump-state, the event pickers at most
    # half of it in every round; at the others the pages that list every event
    # (EVENT_LISTS) at most 1.5× the picker floor, the rest at most twice the
    # command list.
    out += ["", "| listing page | N | median ms | spread ms | statements | ratio |%s target |" % head,
            "|---|---:|---:|---:|---:|---:|%s---:|" % rule]
    listed = sorted({name for name, _ in rows if name.startswith("listing ")},
                    key=lambda name: LISTING.index(name[8:]) if name[8:] in LISTING else 99)

    def worst_round(name, floor, n):
        """The largest of the rounds' ratios of `name` to its floor in the same round."""
        if name.startswith(BEFORE) and (BEFORE + floor, n) in rows:
            floor = BEFORE + floor
        pairs = list(zip(rows.get((name, n), []), rows.get((floor, n), [])))
        return max(a / b for a, b in pairs) if pairs else None

    for name in listed:
        seen = {n: statistics.median(counts[(name, n)]) for n in sizes if counts.get((name, n))}
        for n in sizes:
            if (name, n) not in rows:
                continue
            v = rows[(name, n)]
            every_round = False
            if n == max(sizes) and n >= 10000:
                every_round = name[8:] in EVENT_PICKERS
                floor, limit = "web dump-state", 0.5 if every_round else 1.0
            elif name[8:] in EVENT_LISTS:
                floor, limit = "picker floor", 1.5
            else:
                floor, limit = "command list", 2.0
            cell = target = ""
            r = ratio(name, floor, n)
            if r is not None:
                cell = "%.2f× %s" % (r, floor)
                judged = r
                if every_round:
                    judged = worst_round(name, floor, n)
                    cell += ", worst round %.2f×" % judged
                st = seen.get(n)
                ok = judged <= limit and st is not None and st <= 30 and len(set(seen.values())) == 1
                target = "≤ %g×%s, ≤ 30, same at every N: %s" % (limit, " every round" if every_round else "",
                                                                "met" if ok else "MISSED")
                if not ok:
                    verdicts.append("%s at N=%d: %.2f× the %s%s, %s statements (target ≤ %g×, ≤ 30, the same at every N)" %
                                    (name, n, judged, floor, " in its worst round" if every_round else "",
                                     "%d" % st if st is not None else "?", limit))
            out.append("| %s | %d | %.0f | %.0f–%.0f | %s | %s%s | %s |" %
                       (name, n, med[(name, n)], min(v), max(v),
                        "%d statements" % seen[n] if n in seen else "", cell, beside(name, floor, n), target))
    out += ["", "| load run | N | clients | addresses | seconds | requests | req/s | median ms | p99 ms | p99/median | errors | target |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for name in ("minimal CGI", "command list", BEFORE + "command list", ONE_ADDRESS):
        for n in sizes:
            d = loads.get((name, n))
            if not d:
                continue
            reqs, secs, m, p99, errs = int(d["requests"]), float(d["seconds"]), float(d["median"]), float(d["p99"]), int(d["errors"])
            ok = errs == 0 and p99 <= 3 * m
            judged = name == "command list"  # the minimal program and the compared build are references
            shown = name.replace(BEFORE, before_label + ": ")
            out.append("| %s | %d | %s | %s | %.0f | %d | %.1f | %.0f | %.0f | %.2f× | %d | %s |" %
                       (shown, n, d["clients"], d.get("addresses", "1"), secs, reqs, reqs / secs, m, p99,
                        p99 / m if m else float("nan"), errs,
                        ("met" if ok else "MISSED") if judged else "reference"))
            if judged and not ok:
                verdicts.append("load on the %s at N=%d: %d errors, p99 %.2f× the median (target none, ≤ 3×)" %
                                (name, n, errs, p99 / m))
    out.append("")
    out.append("Rounds: every request once per round, the first round untimed; the console's dump-state runs "
               "as a process on the same game and acting time. Load: every client on a connection of its "
               "own kept alive, for a bounded time, the clients dealt out among the local addresses shown; "
               "the %s run has more clients than the server lets one address hold (30), so its errors are "
               "the connections it refused." % ONE_ADDRESS +
               (" The %s columns: that build, timed in the same rounds, each request right after the same "
                "request to this one; its ratios are to its own command list and dump-states." % before_label
                if compared else ""))
    out.append("")
    if verdicts:
        out.append("Targets missed:")
        out += ["- " + v for v in verdicts]
    else:
        out.append("All targets met.")
    print("\n".join(out))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--report", help="print the table of this results file and stop")
    ap.add_argument("--n", type=int)
    ap.add_argument("--url", help="the web program's address (WEB_URL of localweb.sh)")
    ap.add_argument("--cafile", help="the server's certificate")
    ap.add_argument("--user")
    ap.add_argument("--password")
    ap.add_argument("--nowtime", help="the acting time, as the game writes times")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--clients", type=int, default=8)
    ap.add_argument("--addresses", type=int, default=0,
                    help="the local addresses the load's clients come from (default: one each)")
    ap.add_argument("--cap-clients", type=int, default=32,
                    help="clients of the load run from one address, to show the server's cap (0: none)")
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--results")
    ap.add_argument("--console", help="the console program vantrel")
    ap.add_argument("--game", help="the game folder")
    ap.add_argument("--db-env", help="db.env of the game's database")
    ap.add_argument("--prefix", help="the game's table prefix")
    ap.add_argument("--error-log")
    ap.add_argument("--before-console", help="the compared build's vantrel; its umpire.cgi is "
                    "served at before/umpire.cgi beside the program")
    ap.add_argument("--before-label", default="before", help="the compared build's name in the table")
    ap.add_argument("--page-cap", type=int, default=64 << 20,
                    help="the largest update-state question page read and answered (bytes)")
    args = ap.parse_args()
    if args.report:
        report(args.report, args.before_label)
        return
    try:
        measure(args)
    except Failed as e:
        sys.exit("web_load: N=%d: %s" % (args.n, e))


if __name__ == "__main__":
    main()
