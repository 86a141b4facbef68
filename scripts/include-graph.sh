#!/usr/bin/env bash
# Prints the layer table of src/ and which folders include which (one edge a line, "from -> to"),
# and exits 1 with one line per problem on stderr when an include does not look down the table or
# folders or files include one another in a cycle. `--files FOLDER` prints the file graph of one
# folder instead; a last argument names another src/ folder to check, such as a copy.
set -euo pipefail
exec python3 "$(dirname "$0")/include_layers.py" "$@"
