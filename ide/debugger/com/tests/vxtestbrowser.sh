#!/bin/sh
# A browser for the tests: vxtestbrowser FILE URL writes the URL it was
# started at into FILE.
printf '%s\n' "$2" > "$1.part" && mv "$1.part" "$1"
