#!/bin/sh
# A stand-in for the web program in the server tests: shows what it was given.
# Asked "killed", it dies by SIGKILL before it answers, as a killed program does;
# asked "failed", it answers with an error page of its own.
case "${1:-}" in
  killed)
    [ "$REQUEST_METHOD" = POST ] && cat >/dev/null
    kill -KILL $$
    ;;
  failed)
    printf 'Status: 500 Internal Server Error\nContent-Type: text/plain\n\nthe program says why\n'
    exit 0
    ;;
esac
printf 'Content-Type: text/plain\n\n'
echo "argc=$#"
for a in "$@"; do echo "arg=$a"; done
echo "cwd=$(pwd)"
echo "user=$(id -un)"
if [ "$REQUEST_METHOD" = POST ]; then echo "body=$(cat | wc -c)"; fi
: >probe-wrote && echo "wrote=yes"
env | sort | sed 's/^/env:/'
