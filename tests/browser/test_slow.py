"""Slow clients against the private Apache and the real program: connections that
send their headers or their body a few bytes at a time must neither take every
worker nor be kept for ever."""

import http.client
import os
import select
import socket
import ssl
import threading
import time
import unittest
import urllib.parse

import harness
import test_flows as flows

SLOW = 64  # connections held open at once, half slow headers, half slow bodies
PAGE = "<html><body><p>News of the game</p></body></html>\n"


def tls_context():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class SlowClient(threading.Thread):
    """One slot of the attack: a TLS connection that sends a request's headers
    (kind "headers") or a POST's promised 1 MB body (kind "body") a few bytes a
    second, and opens a new one whenever the server drops it, until told to stop.
    `open` is true while its connection is up and has begun its request."""

    def __init__(self, port, kind, stop):
        super().__init__(daemon=True)
        self.port, self.kind, self.stop = port, kind, stop
        self.open = False
        self.opened = 0  # connections begun
        self.dropped = 0  # connections the server ended
        self.error = None

    def begin(self):
        raw = socket.create_connection(("127.0.0.1", self.port), timeout=harness.STEP_TIMEOUT)
        conn = tls_context().wrap_socket(raw)  # the handshake: a worker has taken it
        if self.kind == "headers":
            conn.sendall(b"GET /ketterby/pages/news00.html HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        else:
            conn.sendall(b"POST /ketterby/umpire.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         b"Content-Type: application/x-www-form-urlencoded\r\n"
                         b"Content-Length: 1000000\r\n\r\na=b")
        return conn

    def run(self):
        try:
            while not self.stop.is_set():
                conn = self.begin()
                self.open = True
                self.opened += 1
                while not self.stop.is_set():
                    # The next few bytes a second later, unless the server has
                    # answered (status 408) or closed the connection meanwhile.
                    readable, _, _ = select.select([conn], [], [], 1.0)
                    if readable:
                        try:
                            conn.recv(4096)
                        except (OSError, ssl.SSLError):
                            pass
                        ended = True
                    else:
                        try:
                            conn.sendall(b"X-Slow: 1\r\n" if self.kind == "headers" else b"&c=d")
                            ended = False
                        except (OSError, ssl.SSLError):
                            ended = True
                    if ended:
                        self.open = False
                        self.dropped += 1
                        conn.close()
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

    def test_slow_connections_leave_the_pages_and_the_log_in_answered(self):
        # Symptom: 40 TLS connections, each sending a header line every 10 s, left
        # news00.html unanswered for 20 s; a POST that promised 1 MB and sent 3
        # bytes held a worker the same way.
        self.make_game()
        os.makedirs(os.path.join(self.site.game, "pages"), exist_ok=True)
        with open(os.path.join(self.site.game, "pages", "news00.html"), "w",
                  encoding="utf-8") as f:
            f.write(PAGE)
        self.site.start()
        stop = threading.Event()
        self.clients = [SlowClient(self.site.port, "headers" if i % 2 else "body", stop)
                        for i in range(SLOW)]
        self.addCleanup(lambda: [c.join(30) for c in self.clients])
        self.addCleanup(stop.set)
        for client in self.clients:
            client.start()
        # The server drops each slow connection after 10 to 40 s and its slot opens
        # another at once; on a busy machine a few slots are between two at any
        # moment.
        self.wait_for(f"{SLOW} slow connections begun, nearly all of them open at once",
                      lambda: all(c.opened for c in self.clients)
                      and sum(c.open for c in self.clients) >= SLOW - SLOW // 8)

        status, _, body = self.site.request("/ketterby/pages/news00.html")
        self.assertEqual((status, body), (200, PAGE))
        status, headers, body = self.site.request(
            "/ketterby/umpire.cgi", "POST",
            {"authuser": flows.UMPIRE[0], "authpw": flows.UMPIRE[1], "authlogin": "true",
             "submit": "Log In"},
            {"Origin": self.site.base})
        self.assertEqual(status, 200, body)
        self.assertIn(f"<title>{flows.TITLE}Select Command</title>", body)
        if flows.WITH_CGI_SO:
            cookies = [value for name, value in headers if name.lower() == "set-cookie"]
            self.assertTrue(any(c.startswith("authpw=") for c in cookies), headers)
        # The attack went on meanwhile: most slots still had a connection up.
        self.assertGreater(sum(c.open for c in self.clients), SLOW // 2)

        # A slow client is not kept for ever: the server ends its connection,
        # whether it dribbles its headers or its body.
        for kind in ("headers", "body"):
            self.wait_for(f"the server ending a connection with a slow {kind}",
                          lambda: any(c.dropped for c in self.clients if c.kind == kind))


if __name__ == "__main__":
    unittest.main()
