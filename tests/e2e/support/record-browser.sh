#!/bin/sh
# Stands in for the system browser: writes each link it is asked to open on a line of its own.
printf '%s\n' "$1" >> "${TESSARY_TEST_BROWSER_LOG:?}"
