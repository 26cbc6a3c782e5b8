#!/bin/bash
# Every C++ file of the tree as .clang-format lays it out, with the
# clang-format this system has (Debian 12's 14 and Debian 13's 19 must agree:
# where they would not, the code is written so that they do).
set -euo pipefail
cd "$(dirname "$0")/.."
# A copy of the tree without .git (a download, or the fresh roots' copy) lists
# its files itself.
if command -v git >/dev/null && git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
else
    find . \( -path ./build -o -path ./out -o -name node_modules \) -prune -o \
        \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror
fi
