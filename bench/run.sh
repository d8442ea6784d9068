#!/usr/bin/env bash
# The benchmark runner is bench/run.py; this name stays for the commands
# that call it (CI's smoke run among them).
exec python3 "$(dirname "${BASH_SOURCE[0]}")/run.py" "$@"
