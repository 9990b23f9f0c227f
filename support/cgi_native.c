/* The web toolkit's support library, loaded as "./CGI.so" from the program's
 * working folder: the one way the toolkit reads (and could set) the process
 * environment. Without it the toolkit runs without environment access. */
#include <stdlib.h>

/* The variable's value, or NULL when it is not set. The text belongs to the
 * environment: copy it before the environment changes. */
const char *cgi_getenv(const char *name) { return getenv(name); }

/* Sets (replacing) one variable; 0 on success, -1 when it could not be set. */
int cgi_setenv(const char *name, const char *value) { return setenv(name, value, 1); }
