#!/usr/bin/env bash
# vortelan-dat2xlsx on data files of 10^4 to 10^6 rows of 22 columns: the converter's peak resident
# memory, wall and CPU time by rows, beside a plain Python csv read of the same file (every row kept)
# as the floor. One column holds reals that need 17 digits, so the workbook's exact-number pass runs
# too. Prints a table; the converter's memory should stay flat whatever the rows.
# Usage: bench/dat2xlsx_memory.sh [largest rows] [build-dir]
#
# Measured on the 8-core development machine while seven other builds and test runs kept it at a
# load of about 30 (Debian 12, release build), so the times are well above an idle machine's:
#   rows        file     converter: peak     wall      CPU    floor: peak     wall
#   10,000     1.1 MB              14 MB    5.2 s    1.1 s           26 MB    1.2 s
#   100,000     11 MB              18 MB   23.2 s   10.2 s          137 MB    2.0 s
#   1,000,000  107 MB              18 MB  149.8 s  100.0 s         1.25 GB   41.1 s
# Of the converter's CPU, about a quarter is deflating the sheet and a third formatting numbers; the
# pass that writes 17-digit numbers exactly costs about 30 % more where a column needs it. Before rows
# were written as they were read the workbook took 2.66 GB at 10^6 rows and 279 MB at 10^5.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
largest="${1:-1000000}"
converter="${2:-$top/build}/vortelan-dat2xlsx"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$converter" "$largest" "$work" <<'EOF'
import os, subprocess, sys, time

converter, largest, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def write_data(path, rows):
    header = ["date", "time", "subject", "group", "session", "blockcode", "blocknum", "trialcode", "trialnum",
              "values.code", "response", "correct", "latency", "stimulusitem1", "stimulusnumber1", "mean",
              "sd", "count", "percent", "text", "expressions.d", "list.next"]
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("\t".join(header) + "\n")
        for i in range(rows):
            mean = (i % 977) / 3 + 0.1  # most need 17 digits
            out.write("\t".join([
                "121726", "10:%02d:%02d" % (i // 60 % 60, i % 60), str(i % 40 + 1), "1", "1",
                "block%d" % (i % 7), str(i % 7 + 1), "trial", str(i), "007", str(57 + i % 2), str(i % 2),
                str(300 + i % 700), "word%d" % (i % 50), str(i % 50 + 1), repr(mean), "%.2f" % (i % 97 / 7),
                str(i % 13), "%.1f" % (i % 1000 / 10), "a b", "-0.%03d" % (i % 1000), str(i % 3),
            ]) + "\n")

def measure(argv):
    begun = time.monotonic()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - begun
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("%s failed: %s" % (argv[0], process.stderr.read().decode()))
    return usage.ru_maxrss / 1024, wall, usage.ru_utime + usage.ru_stime

floor = "import csv, sys\nrows = list(csv.reader(open(sys.argv[1], encoding='utf-8', newline=''), delimiter='\\t'))\n"
print("%-10s %8s   %-34s %s" % ("rows", "file", "converter: peak   wall      CPU", "floor: peak   wall"))
rows = 10000
while rows <= largest:
    data = os.path.join(work, "d%d.vtdat" % rows)
    write_data(data, rows)
    book_peak, book_wall, book_cpu = measure([converter, "/s:" + data, "/x:" + os.path.join(work, "d%d.xlsx" % rows)])
    floor_peak, floor_wall, _ = measure([sys.executable, "-c", floor, data])
    print("%-10s %6.1f MB   %8.0f MB %6.1f s %6.1f s   %8.0f MB %6.1f s" % (
        format(rows, ","), os.path.getsize(data) / 1e6, book_peak, book_wall, book_cpu, floor_peak, floor_wall))
    os.remove(data)
    rows *= 10
EOF
