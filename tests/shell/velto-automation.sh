#!/bin/sh
# Started by WebKitWebDriver in the window tests: runs velto, with its own
# arguments untouched, with automation allowed. VELTO_EXE names the binary.
VELTO_WEBDRIVER_AUTOMATION=1
export VELTO_WEBDRIVER_AUTOMATION
exec "$VELTO_EXE" "$@"
