#!/usr/bin/env bash
# The figure files (docs/figures/*.md) are written by the commands that
# measure them: each must still open with the line naming its command, its
# machine and its date, then a blank line, then at least one Markdown table
# whose rows all have the header's number of cells (a caption may stand
# before a table, prose after it). The
# numbers themselves are not checked: they move with every run.
# Usage: check_figures.sh FOLDER   (prints each fault; exit 1 if any)
set -euo pipefail
folder=${1:?usage: check_figures.sh FOLDER}
shopt -s nullglob
files=("$folder"/*.md)
[ ${#files[@]} -gt 0 ] || { echo "$folder: no figure files"; exit 1; }
status=0
for file in "${files[@]}"; do
    awk -v name="$file" '
        function cells(line,    n, i, c, escaped) {
            # The cells of a table row: its "|" not escaped by a backslash, less one.
            n = 0; escaped = 0
            for (i = 1; i <= length(line); ++i) {
                c = substr(line, i, 1)
                if (c == "|" && !escaped) ++n
                escaped = (c == "\\" && !escaped)
            }
            return n - 1
        }
        function fault(why) { print name ":" NR ": " why; bad = 1 }
        function endTable() {
            if (rows == 1) fault("a table with a header row and no separator row")
            else if (rows == 2 && !separatorBad) fault("a table without rows")
            rows = 0; separatorBad = 0
        }
        NR == 1 {
            header = "^<!-- Written by `[^`]+` on [^`]+, [0-9]+ cores, [^`]+, [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\\. Run it again to refresh; do not edit by hand\\. -->$"
            if ($0 !~ header) {
                fault("the first line does not name the command, the machine (CPU, N cores, system) and the date as the generators write it")
                exit 1
            }
            next
        }
        NR == 2 { if ($0 != "") fault("the header line is not followed by a blank line"); next }
        /^\|/ {
            ++rows
            if (rows == 1) { columns = cells($0); ++tables }
            else if (rows == 2 && $0 !~ /^\|( *:?-+:? *\|)+ *$/) {
                fault("the second row of a table is not a separator row")
                separatorBad = 1
            }
            if (cells($0) != columns) fault("a row with " cells($0) " cells in a table of " columns " columns")
            next
        }
        { endTable() }
        END {
            if (bad && NR == 1) exit 1
            endTable()
            if (tables == 0) fault("no table after the header line")
            exit bad
        }
    ' "$file" || status=1
done
exit $status
