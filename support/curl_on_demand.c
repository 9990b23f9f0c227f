/* libcurl, opened the first time it is used rather than at every start.
 *
 * The programs link Xerces-C from its archive, whose network accessor calls the
 * sixteen libcurl functions below. Nothing here ever has Xerces fetch a document
 * (external entities resolve to nothing), yet linking libcurl made every process
 * load it and the 27 libraries it brings (GnuTLS, Kerberos, LDAP, SSH and more):
 * half the page faults of starting the web program, on every request. These
 * definitions stand in for libcurl's: the first call that needs it opens the
 * library Xerces-C was built against and passes the call on, so a fetch, should
 * one ever be made, works as before. curl_global_init only notes its flags until
 * then: libcurl's own must come before its first other call, not at start.
 *
 * Handles, enumerations and return codes are libcurl's, passed through untouched
 * (pointers and ints here). libcurl's curl_easy_setopt and curl_easy_getinfo are
 * variadic, and are called through variadic pointers: a call through any other
 * type is undefined (on x86-64 the callee reads the count of vector registers
 * that only a variadic call sets). */
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/select.h>

/* libcurl's codes for a library that could not be set up. */
enum { kFailedInit = 2, kMultiInternalError = 4 };

/* libcurl's option numbers: the type of the one argument after the option. */
enum { kObjectPoint = 10000, kFunctionPoint = 20000, kOffT = 30000, kBlob = 40000 };

static pthread_once_t opened = PTHREAD_ONCE_INIT;
static void *library;
static long globalFlags;
static int globalWanted;
static int globalDone;
static pthread_mutex_t globalLock = PTHREAD_MUTEX_INITIALIZER;

static void openLibrary(void) {
  /* Xerces-C's shared build links the GnuTLS flavour; the OpenSSL one serves too. */
  library = dlopen("libcurl-gnutls.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
}

/* The real function of that name, or NULL when libcurl cannot be opened. When the
 * program asked for libcurl's global set-up, it is done first, once. */
static void *real(const char *name) {
  pthread_once(&opened, openLibrary);
  if (library == NULL) return NULL;
  pthread_mutex_lock(&globalLock);
  if (globalWanted && !globalDone) {
    int (*init)(long) = (int (*)(long))dlsym(library, "curl_global_init");
    if (init != NULL && init(globalFlags) == 0) globalDone = 1;
  }
  pthread_mutex_unlock(&globalLock);
  return dlsym(library, name);
}

/* The real function, in a variable of the given pointer type named after it. */
#define REAL(type, name) __typeof__(type) name##_real = (__typeof__(type))real(#name)

int curl_global_init(long flags) {
  pthread_mutex_lock(&globalLock);
  globalFlags = flags;
  globalWanted = 1;
  pthread_mutex_unlock(&globalLock);
  return 0;
}

void curl_global_cleanup(void) {
  pthread_mutex_lock(&globalLock);
  const int done = globalDone;
  globalWanted = 0;
  globalDone = 0;
  pthread_mutex_unlock(&globalLock);
  if (!done) return;
  void (*cleanup)(void) = (void (*)(void))dlsym(library, "curl_global_cleanup");
  if (cleanup != NULL) cleanup();
}

void *curl_easy_init(void) {
  REAL(void *(*)(void), curl_easy_init);
  return curl_easy_init_real ? curl_easy_init_real() : NULL;
}

int curl_easy_setopt(void *handle, int option, ...) {
  va_list args;
  va_start(args, option);
  int code = kFailedInit;
  if (option < kObjectPoint) {
    const long value = va_arg(args, long);
    REAL(int (*)(void *, int, ...), curl_easy_setopt);
    if (curl_easy_setopt_real) code = curl_easy_setopt_real(handle, option, value);
  } else if (option >= kFunctionPoint && option < kOffT) {
    void (*const value)(void) = va_arg(args, void (*)(void));
    REAL(int (*)(void *, int, ...), curl_easy_setopt);
    if (curl_easy_setopt_real) code = curl_easy_setopt_real(handle, option, value);
  } else if (option >= kOffT && option < kBlob) {
    const long long value = va_arg(args, long long);
    REAL(int (*)(void *, int, ...), curl_easy_setopt);
    if (curl_easy_setopt_real) code = curl_easy_setopt_real(handle, option, value);
  } else {
    void *const value = va_arg(args, void *);
    REAL(int (*)(void *, int, ...), curl_easy_setopt);
    if (curl_easy_setopt_real) code = curl_easy_setopt_real(handle, option, value);
  }
  va_end(args);
  return code;
}

/* Every piece of information is asked for into a pointer. */
int curl_easy_getinfo(void *handle, int info, ...) {
  va_list args;
  va_start(args, info);
  void *const into = va_arg(args, void *);
  va_end(args);
  REAL(int (*)(void *, int, ...), curl_easy_getinfo);
  return curl_easy_getinfo_real ? curl_easy_getinfo_real(handle, info, into) : kFailedInit;
}

void curl_easy_cleanup(void *handle) {
  REAL(void (*)(void *), curl_easy_cleanup);
  if (curl_easy_cleanup_real) curl_easy_cleanup_real(handle);
}

void *curl_multi_init(void) {
  REAL(void *(*)(void), curl_multi_init);
  return curl_multi_init_real ? curl_multi_init_real() : NULL;
}

int curl_multi_add_handle(void *multi, void *easy) {
  REAL(int (*)(void *, void *), curl_multi_add_handle);
  return curl_multi_add_handle_real ? curl_multi_add_handle_real(multi, easy) : kMultiInternalError;
}

int curl_multi_remove_handle(void *multi, void *easy) {
  REAL(int (*)(void *, void *), curl_multi_remove_handle);
  return curl_multi_remove_handle_real ? curl_multi_remove_handle_real(multi, easy)
                                       : kMultiInternalError;
}

int curl_multi_cleanup(void *multi) {
  REAL(int (*)(void *), curl_multi_cleanup);
  return curl_multi_cleanup_real ? curl_multi_cleanup_real(multi) : kMultiInternalError;
}

int curl_multi_perform(void *multi, int *running) {
  REAL(int (*)(void *, int *), curl_multi_perform);
  return curl_multi_perform_real ? curl_multi_perform_real(multi, running) : kMultiInternalError;
}

int curl_multi_fdset(void *multi, fd_set *readable, fd_set *writable, fd_set *failed, int *max) {
  REAL(int (*)(void *, fd_set *, fd_set *, fd_set *, int *), curl_multi_fdset);
  return curl_multi_fdset_real ? curl_multi_fdset_real(multi, readable, writable, failed, max)
                               : kMultiInternalError;
}

int curl_multi_timeout(void *multi, long *milliseconds) {
  REAL(int (*)(void *, long *), curl_multi_timeout);
  return curl_multi_timeout_real ? curl_multi_timeout_real(multi, milliseconds)
                                 : kMultiInternalError;
}

void *curl_multi_info_read(void *multi, int *left) {
  REAL(void *(*)(void *, int *), curl_multi_info_read);
  return curl_multi_info_read_real ? curl_multi_info_read_real(multi, left) : NULL;
}

void *curl_slist_append(void *list, const char *text) {
  REAL(void *(*)(void *, const char *), curl_slist_append);
  return curl_slist_append_real ? curl_slist_append_real(list, text) : NULL;
}

void curl_slist_free_all(void *list) {
  REAL(void (*)(void *), curl_slist_free_all);
  if (curl_slist_free_all_real) curl_slist_free_all_real(list);
}
