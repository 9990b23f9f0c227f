/* The floor of a web request: the least a CGI program served by our Apache can
 * do. It is started, reads nothing and writes a short page, so the time it takes
 * is TLS, Apache and the fork and exec of a small program; bench/web.sh serves it
 * beside the game's umpire.cgi, under the same rules. */
#include <stdio.h>

int main(void) {
  fputs("Content-Type: text/html; charset=UTF-8\r\n\r\n"
        "<!DOCTYPE html>\n<html><head><title>Minimal</title></head>\n"
        "<body><p>Select a command from the list below:</p></body></html>\n",
        stdout);
  return 0;
}
