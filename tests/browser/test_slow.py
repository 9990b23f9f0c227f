"""Slow clients against the private Apache and the real program: connections that
send their headers or their body a few bytes at a time must neither take every
worker nor be kept for ever, one client address may hold only a few of them, and
a body larger than the program takes is answered at once with a page."""

import os
import select
import socket
import ssl
import threading
import time
import unittest

import harness
import test_flows as flows

# With CGI.so only: the server's behaviour does not depend on it (list_tests.py).
CGI_SO_VARIANTS = ("1",)
SLOW = 64  # connections held open at once, half slow headers, half slow bodies
# The slots of that attack come from these addresses, each under the server's
# limit of connections per address.
SPREAD = ("127.0.0.1", "127.0.0.3", "127.0.0.4", "127.0.0.5")
ONE_ADDRESS = 150  # the attack from one address: every worker the server has
PAGE = "<html><body><p>News of the game</p></body></html>\n"
# Seconds for a page and a log-in while an attack goes on. Before the server's
# limits they went unanswered for 60 s and more, until the attack stopped; on a
# loaded machine a log-in alone can take several seconds, and this test's own 150
# attacking threads share one interpreter with the request that checks.
ANSWERED_WITHIN = 30
BODY_LIMIT = 1048576  # bytes: the largest form the server and the program take


def tls_context():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class SlowClient(threading.Thread):
    """One slot of an attack from `source`: a TLS connection that sends a request's
    headers (kind "headers") or a POST's promised 1 MB body (kind "body") `chunk`
    every `pace` seconds, and opens a new one whenever the server drops it or
    refuses it, `pace` seconds later, until told to stop. `open` is true while its
    connection is up and has begun its request; `held` lists how long each
    connection the server ended had lasted."""

    def __init__(self, port, kind, stop, source="127.0.0.1", chunk=None, pace=1.0):
        super().__init__(daemon=True)
        self.port, self.kind, self.stop, self.source = port, kind, stop, source
        self.chunk = chunk or (b"X-Slow: 1\r\n" if kind == "headers" else b"&c=d")
        self.pace = pace
        self.open = False
        self.opened = 0  # connections begun
        self.refused = 0  # connections the server closed before the request began
        self.held = []  # seconds each connection the server ended had lasted
        self.error = None

    def begin(self):
        raw = socket.create_connection(("127.0.0.1", self.port), timeout=harness.STEP_TIMEOUT,
                                       source_address=(self.source, 0))
        try:
            conn = tls_context().wrap_socket(raw)  # the handshake: a worker has taken it
            if self.kind == "headers":
                conn.sendall(b"GET /ketterby/pages/news00.html HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            else:
                conn.sendall(b"POST /ketterby/umpire.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             b"Content-Type: application/x-www-form-urlencoded\r\n"
                             b"Content-Length: 1000000\r\n\r\na=b")
        except Exception:
            raw.close()
            raise
        return conn

    @staticmethod
    def answered(conn):
        """Whether the server has answered (status 408) or closed the connection.
        A readable TLS socket may only hold a session ticket: no answer yet."""
        conn.setblocking(False)
        try:
            conn.recv(4096)
            return True
        except ssl.SSLWantReadError:
            return False
        except OSError:
            return True
        finally:
            conn.setblocking(True)

    def run(self):
        try:
            while not self.stop.is_set():
                try:
                    conn = self.begin()
                except (OSError, ssl.SSLError):
                    self.refused += 1
                    self.stop.wait(self.pace)
                    continue
                self.open = True
                self.opened += 1
                began = time.monotonic()
                while not self.stop.is_set():
                    readable, _, _ = select.select([conn], [], [], self.pace)
                    if readable:
                        ended = self.answered(conn)
                    else:
                        try:
                            conn.sendall(self.chunk)
                            ended = False
                        except (OSError, ssl.SSLError):
                            ended = True
                    if ended:
                        self.open = False
                        self.held.append(time.monotonic() - began)
                        conn.close()
                        self.stop.wait(self.pace)
                        break
                else:
                    conn.close()
        except Exception as e:  # noqa: BLE001 - reported by the test
            self.error = e
        finally:
            self.open = False


class SlowClientsTest(flows.BrowserTest):
    def wait_for(self, what, condition, timeout=harness.STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not condition():
            errors = [c.error for c in self.clients if c.error]
            if errors:
                raise AssertionError(f"a slow client failed: {errors[0]!r}")
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} within {timeout} s")
            time.sleep(0.05)  # asking again, not waiting a set time

    def serve_game(self):
        self.make_game()
        os.makedirs(os.path.join(self.site.game, "pages"), exist_ok=True)
        with open(os.path.join(self.site.game, "pages", "news00.html"), "w",
                  encoding="utf-8") as f:
            f.write(PAGE)
        self.site.start()

    def attack(self, clients):
        stop = threading.Event()
        self.clients = clients(stop)
        self.addCleanup(lambda: [c.join(30) for c in self.clients])
        self.addCleanup(stop.set)
        for client in self.clients:
            client.start()
        return stop

    def assert_answered(self, source=None, within=harness.STEP_TIMEOUT):
        """The news page and a log-in, from `source`, each answered within `within`
        seconds."""
        began = time.monotonic()
        status, _, body = self.site.request("/ketterby/pages/news00.html", source=source,
                                            timeout=within)
        self.assertEqual((status, body), (200, PAGE))
        self.assertLess(time.monotonic() - began, within, "the news page's answer")
        began = time.monotonic()
        status, headers, body = self.site.request(
            "/ketterby/umpire.cgi", "POST",
            {"authuser": flows.UMPIRE[0], "authpw": flows.UMPIRE[1], "authlogin": "true",
             "submit": "Log In"},
            {"Origin": self.site.base}, source=source, timeout=within)
        self.assertLess(time.monotonic() - began, within, "the log-in's answer")
        self.assertEqual(status, 200, body)
        self.assertIn(f"<title>{flows.TITLE}Select Command</title>", body)
        if flows.WITH_CGI_SO:
            cookies = [value for name, value in headers if name.lower() == "set-cookie"]
            self.assertTrue(any(c.startswith("authpw=") for c in cookies), headers)

    def test_slow_connections_leave_the_pages_and_the_log_in_answered(self):
        # Symptom: 40 TLS connections, each sending a header line every 10 s, left
        # news00.html unanswered for 20 s; a POST that promised 1 MB and sent 3
        # bytes held a worker the same way.
        self.serve_game()
        self.attack(lambda stop: [
            SlowClient(self.site.port, "headers" if i % 2 else "body", stop,
                       SPREAD[i % len(SPREAD)])
            for i in range(SLOW)])
        # The server drops slow connections after a few seconds (sooner the busier
        # it is) and each slot opens another; on a busy machine a few slots are
        # between two at any moment.
        self.wait_for(f"{SLOW} slow connections begun, nearly all of them open at once",
                      lambda: all(c.opened for c in self.clients)
                      and sum(c.open for c in self.clients) >= SLOW - SLOW // 8)
        self.assert_answered()
        # The attack went on meanwhile.
        self.wait_for("most slots with a connection up",
                      lambda: sum(c.open for c in self.clients) > SLOW // 2)

        # A slow client is not kept for ever: the server ends its connection,
        # whether it dribbles its headers or its body.
        for kind in ("headers", "body"):
            self.wait_for(f"the server ending a connection with a slow {kind}",
                          lambda: any(c.held for c in self.clients if c.kind == kind))

    def test_one_address_with_every_connection_leaves_the_site_answered(self):
        # Symptom: 150 TLS connections from one address, each a POST sending 300
        # bytes every 0.5 s, left the log-in page unanswered for 60 s and more,
        # until the attacker stopped.
        self.serve_game()
        self.attack(lambda stop: [
            SlowClient(self.site.port, "body", stop, "127.0.0.1", b"x" * 300, 0.5)
            for _ in range(ONE_ADDRESS)])
        # Every slot has tried; the server keeps 30 of them at most.
        self.wait_for("every slot trying", lambda: all(c.opened or c.refused for c in self.clients))
        self.assert_answered(source="127.0.0.2", within=ANSWERED_WITHIN)
        self.assertTrue(any(c.open for c in self.clients), "the attack had stopped")

    def test_a_body_sent_slowly_is_ended_within_a_minute(self):
        # Symptom: a POST promising 1,000,000 bytes and sending 600 bytes a second
        # held its connection for as long as it kept sending (about 28 minutes).
        self.serve_game()
        self.attack(lambda stop: [
            SlowClient(self.site.port, "body", stop, "127.0.0.3", b"x" * 300, 0.5)])
        # 60 s is the server's bound on a whole body; the rest is for a busy machine.
        self.wait_for("the server ending a body sent at 600 bytes a second",
                      lambda: self.clients[0].held, timeout=150)
        self.assertLess(self.clients[0].held[0], 90)

    def test_a_body_over_the_limit_gets_a_page_at_once(self):
        # Symptom: a 1.1 MB post got an empty reply (the server closed the
        # connection before the program's answer).
        self.clients = []
        self.serve_game()
        origin = {"Origin": self.site.base,
                  "Content-Type": "application/x-www-form-urlencoded"}
        for size, status, title in ((BODY_LIMIT, 200, "Log In"),
                                    (BODY_LIMIT + 1, 413, "Request Too Large"),
                                    (1100000, 413, "Request Too Large")):
            with self.subTest(size=size):
                body = ("a=" + "x" * (size - 2)).encode()
                answer, _, page = self.site.request("/ketterby/umpire.cgi", "POST", body, origin)
                self.assertEqual(answer, status, page[:300])
                self.assertIn(f"<title>{flows.TITLE}{title}</title>", page)
        # The browser shows that page too.
        self.driver = harness.chromium()
        self.open()
        self.assertEqual(self.title(), flows.TITLE + "Log In")
        self.wait_for_new_page(lambda: self.driver.execute_script(
            "const form = document.forms[0];"
            "const big = document.createElement('input');"
            "big.type = 'hidden'; big.name = 'report'; big.value = 'x'.repeat(1100000);"
            "form.appendChild(big); HTMLFormElement.prototype.submit.call(form);"))
        self.assertEqual(self.title(), flows.TITLE + "Request Too Large")
        self.assertIn("Nothing was read or stored", self.text())


if __name__ == "__main__":
    unittest.main()
