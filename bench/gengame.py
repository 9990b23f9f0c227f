#!/usr/bin/env python3
"""Makes a deterministic synthetic game of N players for the benchmarks.

Writes into the game folder: config.xml (plugins vanilla, chocolate and
tuttifrutti, one news date per week, one player-list template), the template,
a pages/ folder, style sheets (copied from --style), colour filters, game.sql (multi-row INSERTs
for the seven tables, run through the mariadb client after DatabaseSetup has made
the tables) and counts.txt (rows per table, for checking the load).

The same N and seed always give the same game, byte for byte: the random numbers
come from a splitmix64 generator of our own, not from Python's, whose streams are
not promised to stay the same across versions.

The game runs six weeks from 7-9-2026 (UTC; run the programs with TZ=UTC so the
time texts in config.xml read the same), sign-up in the week before. Act at
ACTING_TIME or later to see all of it.
"""

import argparse
import os
import shutil
import sys

DAY = 86_400_000
WEEK = 7 * DAY
# 7-9-2026 0:00:00 UTC
GAME_START = 1_788_739_200_000
WEEKS = 6
ACTING_TIME = "20-10-2026 0:00:00"

COLLEGES = ["Ashby", "Brennick", "Calloway", "Dunmere", "Elsworth", "Fairholt",
            "Garrow", "Hollins", "Ivers", "Jessop", "Kelmscott", "Lanyon"]
WORDS = ["Silent", "Crimson", "Velvet", "Iron", "Paper", "Hollow", "Amber", "Quiet",
         "Rusty", "Golden", "Midnight", "Lucky", "Wandering", "Clockwork", "Bitter"]
NOUNS = ["Fox", "Heron", "Teaspoon", "Lantern", "Badger", "Umbrella", "Otter", "Comet",
         "Kettle", "Sparrow", "Marmot", "Quill", "Raven", "Thimble", "Walrus"]


class Rng:
    """splitmix64: small, fast enough, and fixed forever."""

    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.s = (self.s + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.s
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def chance(self, p):
        return self.next() < p * 2.0 ** 64

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def sample(self, n, k):
        """k distinct numbers from 1..n."""
        out = []
        while len(out) < k:
            v = 1 + self.below(n)
            if v not in out:
                out.append(v)
        return out


def sql_text(s):
    if s is None:
        return "NULL"
    return "'" + s.replace("\\", "\\\\").replace("'", "\\'") + "'"


def sql_value(v):
    if v is None:
        return "NULL"
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, int):
        return str(v)
    return sql_text(v)


def ref(kind, ident):
    """A record in the stored reference form that state-change values use."""
    return "__::oxmere.%s(%d)" % (kind, ident)


class Game:
    def __init__(self, n, seed):
        self.n = n
        self.rng = Rng(seed * 1_000_003 + n)
        self.players = []       # (pid, name, college, email, address, waterstatus, notes, password)
        self.assassins = []     # (aid, pid)
        self.pseudonyms = []    # (psid, assassin, text)
        self.events = []        # dicts, eid given after sorting by time
        self.reports = []

    # Events are collected with a provisional key and numbered in time order at the
    # end, as they would be had the umpire entered them as they happened.
    def event(self, time, headline, active=True, visible=False, participants=(), modified=None):
        e = {"time": time, "headline": headline, "active": active, "visible": visible,
             "participants": list(participants), "changes": [], "reports": [],
             "modified": modified if modified is not None else time + 600_000 + self.rng.below(3_600_000)}
        self.events.append(e)
        return e

    def build(self):
        n, rng = self.n, self.rng
        first_psid = {}
        second_psid = {}
        used_names = set()

        def pseudonym_text():
            while True:
                t = "%s %s" % (rng.pick(WORDS), rng.pick(NOUNS))
                if t in used_names:
                    t = "%s %d" % (t, len(used_names))
                if t not in used_names:
                    used_names.add(t)
                    return t

        for i in range(1, n + 1):
            college = COLLEGES[rng.below(len(COLLEGES))]
            self.players.append((i, "Bench Player %05d" % i, college, "player%05d@bench.invalid" % i,
                                 "%d %s Court" % (1 + rng.below(40), college),
                                 rng.pick(["Full", "Water pistols only", "None"]),
                                 "" if rng.chance(0.8) else "Prefers mornings", "pw%05d" % i))
            self.assassins.append((i, i))
            psid = len(self.pseudonyms) + 1
            self.pseudonyms.append((psid, i, pseudonym_text()))
            first_psid[i] = psid
            if rng.chance(0.5):
                psid = len(self.pseudonyms) + 1
                self.pseudonyms.append((psid, i, pseudonym_text()))
                second_psid[i] = psid

        # Sign-up: one invisible event per new assassin, in the week before the start,
        # with what add-assassin records.
        signup = GAME_START - WEEK
        for aid in range(1, n + 1):
            t = signup + (aid * (WEEK - DAY)) // (n + 1) + rng.below(1000)
            e = self.event(t, "")
            e["changes"] += [
                ("oxmere.AssassinActivation", aid, "vanilla", "active", "true"),
                ("oxmere.PseudonymGain", aid, "vanilla", "pseudonym-gain", ref("Pseudonym", first_psid[aid])),
                ("oxmere.PluginStateChange", aid, "chocolate", "competent", "true"),
                ("oxmere.PluginStateChange", aid, "chocolate", "competency", str(GAME_START + 7 * DAY)),
                ("oxmere.PluginStateChange", aid, "tuttifrutti", "seed", str(rng.below(10))),
                ("oxmere.PluginStateChange", aid, "tuttifrutti", "in use", "true"),
            ]

        # Second pseudonyms come during the game, each in an event of its own.
        gained_at = {}
        for aid, psid in second_psid.items():
            t = GAME_START + rng.below(WEEKS * WEEK)
            gained_at[aid] = t
            e = self.event(t, "")
            e["changes"].append(("oxmere.PseudonymGain", aid, "vanilla", "pseudonym-gain", ref("Pseudonym", psid)))

        # First allocation of targets just before the start: a random cycle in which
        # everyone hunts the next three (fewer in tiny games).
        order = list(range(1, n + 1))
        for i in range(n - 1, 0, -1):
            j = rng.below(i + 1)
            order[i], order[j] = order[j], order[i]
        hunters = {a: [] for a in order}
        alloc = self.event(GAME_START - 3_600_000, "")
        for i, a in enumerate(order):
            for k in range(1, min(3, n - 1) + 1):
                t = order[(i + k) % n]
                alloc["changes"].append(("oxmere.PluginStateChange", a, "tuttifrutti", "entarget", ref("Assassin", t)))
                hunters[t].append(a)
            alloc["changes"].append(("oxmere.PluginStateChange", a, "tuttifrutti", "hasnewtargets", ""))

        # The game: 10·N events with two or three participants, evenly spread over six
        # weeks at distinct times; a death in about a third, a few resurrections,
        # competency extensions for some participants, some inactive or invisible.
        count = 10 * n
        span = WEEKS * WEEK
        deaths_by_week = [[] for _ in range(WEEKS)]
        for i in range(count):
            t = GAME_START + (i * span) // count + rng.below(max(1, span // count // 2))
            k = 2 if rng.chance(0.6) else 3
            aids = rng.sample(n, min(k, n))
            parts = []
            for aid in aids:
                psid = None
                if not rng.chance(0.15):
                    psid = second_psid[aid] if aid in gained_at and gained_at[aid] <= t and rng.chance(0.5) else first_psid[aid]
                parts.append((aid, psid))
            kill = len(aids) >= 2 and rng.chance(1 / 3)
            headline = ("[P1] killed [P2]" if kill else
                        rng.pick(["[P1] met [P2]", "[P1] and [P2] exchanged fire", "[P2] escaped [P1]"]))
            e = self.event(t, headline, active=not rng.chance(0.05), visible=not rng.chance(0.10),
                           participants=parts)
            if kill:
                killer, victim = aids[0], aids[1]
                e["changes"].append(("oxmere.Death", victim, "vanilla", "killed-by", ref("Assassin", killer)))
                if e["active"]:
                    deaths_by_week[(t - GAME_START) // WEEK].append(victim)
            if rng.chance(0.02):
                e["changes"].append(("oxmere.Resurrection", aids[-1], "vanilla", "resurrected", ""))
            for aid in aids:
                if rng.chance(0.4):
                    e["changes"].append(("oxmere.PluginStateChange", aid, "chocolate", "competent", "true"))
                    e["changes"].append(("oxmere.PluginStateChange", aid, "chocolate", "competency",
                                         str(t + 7 * DAY)))
            if rng.chance(0.2):
                author, psid = parts[0]
                e["reports"].append((author, psid, "I saw it all happen on the corner of %s Court." %
                                     rng.pick(COLLEGES)))

        # Weekly update-state: one hunter of every victim loses it and gets another
        # target; a few assassins past their deadline become incompetent.
        for w in range(WEEKS):
            upd = self.event(GAME_START + (w + 1) * WEEK - 60_000, "")
            for victim in deaths_by_week[w]:
                if not hunters[victim]:
                    continue
                h = hunters[victim].pop(0)
                new = 1 + rng.below(n)
                upd["changes"].append(("oxmere.PluginStateChange", h, "tuttifrutti", "detarget", ref("Assassin", victim)))
                upd["changes"].append(("oxmere.PluginStateChange", h, "tuttifrutti", "entarget", ref("Assassin", new)))
                upd["changes"].append(("oxmere.PluginStateChange", h, "tuttifrutti", "hasnewtargets", ""))
                hunters[new].append(h)
            for aid in rng.sample(n, max(1, n // 100)):
                upd["changes"].append(("oxmere.PluginStateChange", aid, "chocolate", "competent", "false"))

        self.events.sort(key=lambda e: e["time"])
        times = set()
        for eid, e in enumerate(self.events, start=1):
            e["eid"] = eid
            while e["time"] in times:   # keep times distinct: pages show one event per time
                e["time"] += 1
            times.add(e["time"])

    def write_sql(self, path, prefix):
        rows = {name: 0 for name in ("players", "assassins", "pseudonyms", "events",
                                     "eventparticipants", "reports", "statechanges")}
        with open(path, "w") as out:
            out.write("SET foreign_key_checks = 0;\nSET unique_checks = 0;\nSET autocommit = 0;\n")

            def insert(table, columns, values):
                rows[table] += len(values)
                for start in range(0, len(values), 2000):
                    chunk = values[start:start + 2000]
                    out.write("INSERT INTO %s_%s (%s) VALUES\n" % (prefix, table, ", ".join(columns)))
                    out.write(",\n".join("(" + ", ".join(sql_value(v) for v in row) + ")" for row in chunk))
                    out.write(";\n")

            insert("players", ["pid", "name", "college", "email", "address", "waterstatus", "notes", "password"],
                   self.players)
            insert("assassins", ["aid", "pid"], self.assassins)
            insert("pseudonyms", ["psid", "assassin", "pseudonym"], self.pseudonyms)
            insert("events", ["eid", "headline", "time", "modified", "active", "visible"],
                   [(e["eid"], e["headline"], e["time"], e["modified"], e["active"], e["visible"])
                    for e in self.events])
            insert("eventparticipants", ["aid", "eid", "psid", "pindex"],
                   [(aid, e["eid"], psid, i) for e in self.events
                    for i, (aid, psid) in enumerate(e["participants"], start=1)])
            reports, rid = [], 0
            for e in self.events:
                for author, psid, text in e["reports"]:
                    rid += 1
                    reports.append((rid, e["eid"], author, psid, text))
            insert("reports", ["rid", "event", "assassin", "pseudonym", "text"], reports)
            changes, scid = [], 0
            for e in self.events:
                for cls, aid, plugin, field, value in e["changes"]:
                    scid += 1
                    changes.append((scid, cls, e["eid"], aid, plugin, field, False, value))
            insert("statechanges", ["scid", "class", "event", "assassin", "pluginName", "field", "processed", "value"],
                   changes)
            out.write("COMMIT;\n")
        return rows


CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<!-- A synthetic benchmark game of {n} players, made by bench/gengame.py. -->
<game>
  <plugin name="vanilla" class="oxmere.Vanilla">
    <property name="dbtype">mysql</property>
    <property name="dbhost">{DB_HOST}</property>
    <property name="dbport">{DB_PORT}</property>
    <property name="dbname">{DB_NAME}</property>
    <property name="dbuser">{DB_USER}</property>
    <property name="dbpass">{DB_PASSWORD}</property>
    <property name="game_prefix">{prefix}</property>
    <property name="game-start-date">7-9-2026 0:00:00</property>
    <property name="default-headline">[P1] killed [P2]</property>
    <property name="from-address">umpire@bench.invalid</property>
    <property name="email-subject">Benchmark Game</property>
    <property name="root-address">umpire@bench.invalid</property>
    <property name="path-to-pages">{game}/pages/</property>
    <property name="news-page-name">news</property>
    <property name="updates-page-name">updates</property>
    <property name="headlines-page-name">headlines</property>
    <property name="xsl-file">{game}/style/{xsl}</property>
    <property name="admin-xsl-file">{game}/style/{admin_xsl}</property>
    <property name="cgiurl">http://localhost/umpire.cgi</property>
    <property name="obscurity-offset">1000</property>
{news_dates}    <property name="template-1">{game}/templates/players.xml</property>
    <property name="template-page-name-1">players</property>
    <property name="colourcount-dead">3</property>
    <property name="colourcount-alive">3</property>
  </plugin>
  <plugin name="chocolate" class="oxmere.chocolate.Chocolate">
    <property name="deadline-at">Your competence deadline is at: </property>
    <property name="incompetent">You are currently marked as incompetent.</property>
    <property name="default-extension">7</property>
    <property name="warning">2</property>
  </plugin>
  <plugin name="tuttifrutti" class="oxmere.tuttifrutti.Tuttifrutti"/>
  <colourfilter name="dead">
    <and><filter plugin="vanilla" property="live" condition="false"/></and>
  </colourfilter>
  <colourfilter name="alive">
    <and><filter plugin="vanilla" property="live" condition="true"/></and>
  </colourfilter>
</game>
"""

# The living players, by name, with their colleges and pseudonyms; used when no
# --template is given.
TEMPLATE = """<?xml version="1.0" encoding="UTF-8"?>
<webpage>
  <title>Players</title>
  <text>Everyone still in the game.</text>
  <list>
    <and><filter plugin="" property="live" condition="true"/></and>
    <sort plugin="vanilla" name="name" ascending="true"/>
    <column plugin="vanilla" name="name" title="Name"/>
    <column name="college" title="College"/>
    <column plugin="vanilla" name="pseudonym" title="Known as"/>
    <empty>Nobody is left.</empty>
  </list>
</webpage>
"""


def read_env(path):
    env = {}
    with open(path) as f:
        for line in f:
            if "=" in line:
                k, v = line.rstrip("\n").split("=", 1)
                env[k] = v
    return env


def xml_text(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=int, required=True, help="number of players N")
    ap.add_argument("--game", required=True, help="game folder to write")
    ap.add_argument("--db-env", required=True, help="db.env written by scripts/localdb.sh")
    ap.add_argument("--prefix", required=True, help="game_prefix (table prefix)")
    ap.add_argument("--style", required=True, help="folder of the style sheets to copy")
    ap.add_argument("--template", help="player-list template to copy (default: a built-in one)")
    ap.add_argument("--seed", type=int, default=20260907)
    args = ap.parse_args()
    if args.size < 2:
        sys.exit("gengame: a game needs at least two players")

    game_dir = os.path.abspath(args.game)
    for sub in ("pages", "templates", "style"):
        os.makedirs(os.path.join(game_dir, sub), exist_ok=True)
    for name in os.listdir(args.style):
        src = os.path.join(args.style, name)
        if os.path.isfile(src):
            shutil.copy(src, os.path.join(game_dir, "style", name))
    styles = sorted(os.listdir(os.path.join(game_dir, "style")))
    xsl = "page.xsl" if "page.xsl" in styles else next(s for s in styles if s.endswith(".xsl"))
    admin_xsl = "admin.xsl" if "admin.xsl" in styles else xsl

    env = read_env(args.db_env)
    news_dates = "".join(
        '    <property name="news-date-%d">%s</property>\n' %
        (w + 1, "%d-9-2026 0:00:00" % (7 + 7 * w) if 7 + 7 * w <= 30 else "%d-10-2026 0:00:00" % (7 + 7 * w - 30))
        for w in range(WEEKS))
    config = CONFIG.format(n=args.size, prefix=args.prefix, game=game_dir, xsl=xsl, admin_xsl=admin_xsl,
                           news_dates=news_dates,
                           **{k: xml_text(env[k]) for k in ("DB_HOST", "DB_PORT", "DB_NAME", "DB_USER", "DB_PASSWORD")})
    path = os.path.join(game_dir, "config.xml")
    with open(path, "w") as f:
        f.write(config)
    os.chmod(path, 0o600)
    if args.template:
        shutil.copy(args.template, os.path.join(game_dir, "templates", "players.xml"))
    else:
        with open(os.path.join(game_dir, "templates", "players.xml"), "w") as f:
            f.write(TEMPLATE)

    game = Game(args.size, args.seed)
    game.build()
    rows = game.write_sql(os.path.join(game_dir, "game.sql"), args.prefix)
    with open(os.path.join(game_dir, "counts.txt"), "w") as f:
        for table, count in rows.items():
            f.write("%s %d\n" % (table, count))
    print("gengame: N=%d: %s" % (args.size, ", ".join("%s %d" % kv for kv in rows.items())))


if __name__ == "__main__":
    main()
