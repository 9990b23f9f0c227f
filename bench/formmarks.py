#!/usr/bin/env python3
"""Times posts of a form against the number of used marks listed (bench/formmarks.sh).

Each game folder holds one build's umpire.cgi. For every number of marks, the
folder's store is filled with that many marks, live for eight hours, in the form
the build keeps them (it names ".form-marks.d": a file per mark, else the list
".form-marks"); then, in rounds, each build in turn (their order alternating)
gets POSTS posts of add-pseudonym, each after an untimed request that opens the
form and gives its token. A post is timed from the program's start to its exit.
A build that keeps a file per mark is also timed once on a post that sweeps the
folder (every mark live, so none is removed): what one post in ten minutes pays.
"""

import argparse
import os
import re
import secrets
import shutil
import statistics
import subprocess
import sys
import time

LIFETIME = 8 * 3600 * 1000
HIDDEN = re.compile(r'<input type="hidden" name="([^"]*)" value="([^"]*)" />')


def unescape(text):
    return (text.replace("&quot;", '"').replace("&#39;", "'").replace("&lt;", "<")
            .replace("&gt;", ">").replace("&amp;", "&"))


def encode(text):
    out = []
    for b in text.encode():
        c = chr(b)
        if c.isalnum() or c in "-._@":
            out.append(c)
        elif c == " ":
            out.append("+")
        else:
            out.append("%%%02X" % b)
    return "".join(out)


class Game:
    def __init__(self, label, folder):
        self.label = label
        self.folder = folder
        with open(os.path.join(folder, "umpire.cgi"), "rb") as f:
            self.folders = b".form-marks.d" in f.read()
        self.cookie = ""

    def run(self, query, body=""):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "TZ": "UTC", "LC_ALL": "C", "GATEWAY_INTERFACE": "CGI/1.1",
            "SERVER_NAME": "127.0.0.1", "SERVER_PORT": "443", "HTTPS": "on",
            "REMOTE_ADDR": "127.0.0.1", "SCRIPT_NAME": "/ketterby/umpire.cgi",
            "REQUEST_URI": "/ketterby/umpire.cgi" + ("?" + query if query else ""),
            "QUERY_STRING": query, "REQUEST_METHOD": "POST" if body else "GET",
        }
        if body:
            env["CONTENT_LENGTH"] = str(len(body))
            env["CONTENT_TYPE"] = "application/x-www-form-urlencoded"
        if self.cookie:
            env["HTTP_COOKIE"] = self.cookie
        argv = ["./umpire.cgi"] + ([query] if query and "=" not in query else [])
        start = time.perf_counter()
        r = subprocess.run(argv, input=body.encode(), env=env, cwd=self.folder,
                           capture_output=True, check=False)
        took = (time.perf_counter() - start) * 1000
        return r.returncode, r.stdout.decode("utf-8", "replace"), took

    def log_in(self, user, password):
        _, out, _ = self.run("", "authuser=%s&authpw=%s&authlogin=true"
                             % (encode(user), encode(password)))
        cookies = re.findall(r"^Set-Cookie: (auth(?:user|pw))=([^;]*);", out, re.M)
        self.cookie = "; ".join("%s=%s" % c for c in cookies)
        if len(cookies) != 2:
            sys.exit("bench: %s: the log-in set no cookies" % self.label)

    def clear_marks(self):
        shutil.rmtree(os.path.join(self.folder, ".form-marks.d"), ignore_errors=True)
        try:
            os.remove(os.path.join(self.folder, ".form-marks"))
        except FileNotFoundError:
            pass

    def fill_marks(self, count):
        """`count` marks, each as a form made now would carry it, live for 8 hours."""
        self.clear_marks()
        now = int(time.time() * 1000)
        expiry = now + LIFETIME
        marks = ["%012x%s" % (now, secrets.token_hex(10)) for _ in range(count)]
        if self.folders:
            folder = os.path.join(self.folder, ".form-marks.d")
            os.mkdir(folder, 0o700)
            for mark in marks:
                fd = os.open(os.path.join(folder, "%d-%s" % (expiry, mark)),
                             os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
                os.write(fd, b"\n")
                os.close(fd)
            self.swept_now()
        else:
            with open(os.path.join(self.folder, ".form-marks"), "w") as f:
                f.writelines("%d %s\n" % (expiry, mark) for mark in marks)
            os.chmod(os.path.join(self.folder, ".form-marks"), 0o600)

    def swept_now(self):
        """Swept just now, as the store is while posts keep coming: no post of the
        round sweeps."""
        if not self.folders:
            return
        marker = os.path.join(self.folder, ".form-marks.d", "swept")
        with open(marker, "w"):
            pass
        now = time.time_ns() // 1000000 * 1000000
        os.utime(marker, ns=(now, now))

    def post(self, aid, n):
        """One timed post of add-pseudonym; its form is opened first, untimed."""
        status, page, _ = self.run("add-pseudonym,%d" % aid)
        fields = [(name, unescape(value)) for name, value in HIDDEN.findall(page)]
        if status != 0 or not any(name == "formtoken" for name, _ in fields):
            sys.exit("bench: %s: add-pseudonym gave no form\n%s" % (self.label, page[-2000:]))
        body = "&".join("%s=%s" % (encode(k), encode(v)) for k, v in fields)
        body += "&pseudonym=%s&submit=Add" % encode("Bench %s %d" % (self.label, n))
        status, page, took = self.run("add-pseudonym", body)
        if status != 0 or "Pseudonym Added." not in page:
            sys.exit("bench: %s: the post stored nothing\n%s" % (self.label, page[-2000:]))
        return took


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", action="append", required=True, help="label=folder")
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--assassin", type=int, required=True)
    ap.add_argument("--marks", type=int, nargs="+", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--posts", type=int, default=7)
    a = ap.parse_args()

    games = [Game(*g.split("=", 1)) for g in a.game]
    for g in games:
        g.log_in(a.user, a.password)
    times = {}
    sweeps = {}
    n = 0
    for count in a.marks:
        t0 = time.perf_counter()
        for g in games:
            g.fill_marks(count)
        print("bench: %d marks listed for each build in %.1f s"
              % (count, time.perf_counter() - t0), file=sys.stderr)
        for g in games:
            n += 1
            g.post(a.assassin, n)  # untimed: the first start after the fill
        for r in range(a.rounds):
            order = games if r % 2 == 0 else list(reversed(games))
            for g in order:
                g.swept_now()
                for _ in range(a.posts):
                    n += 1
                    times.setdefault((g.label, count), []).append(g.post(a.assassin, n))
        for g in games:
            if g.folders:
                os.remove(os.path.join(g.folder, ".form-marks.d", "swept"))
                n += 1
                sweeps[(g.label, count)] = g.post(a.assassin, n)
        for g in games:
            g.clear_marks()

    print("| build | marks listed | post: median ms | min | max | posts | median / at %d marks |"
          % a.marks[0])
    print("|---|---:|---:|---:|---:|---:|---:|")
    for g in games:
        base = statistics.median(times[(g.label, a.marks[0])])
        for count in a.marks:
            t = times[(g.label, count)]
            m = statistics.median(t)
            print("| %s | %d | %.1f | %.1f | %.1f | %d | %.2f |"
                  % (g.label, count, m, min(t), max(t), len(t), m / base))
    for (label, count), took in sorted(sweeps.items()):
        print("\n%s: a post that sweeps %d live marks: %.1f ms" % (label, count, took))


if __name__ == "__main__":
    main()
