#!/bin/sh
# A stand-in for the web program in the server tests: shows what it was given.
printf 'Content-Type: text/plain\n\n'
echo "argc=$#"
for a in "$@"; do echo "arg=$a"; done
echo "cwd=$(pwd)"
echo "user=$(id -un)"
if [ "$REQUEST_METHOD" = POST ]; then echo "body=$(cat | wc -c)"; fi
: >probe-wrote && echo "wrote=yes"
env | sort | sed 's/^/env:/'
