#!/usr/bin/env python3
"""Python codecs as a benchmark peer: bytes.decode(FROM) then str.encode(TO).

    peer_python.py MIN_SECONDS MIN_RUNS 'LABEL|SRC|EXPECT|FROM|TO' ...

Times the conversion alone inside this process (time.perf_counter around the
decode and encode of bytes already in memory) and prints one JSON object per
case: the best of the runs in source bytes per second, and whether the output
equals EXPECT.
"""
import json
import sys
import time


def main():
    min_time = float(sys.argv[1])
    min_runs = int(sys.argv[2])
    for job in sys.argv[3:]:
        label, src_path, expect_path, frm, to = job.split("|")
        with open(src_path, "rb") as f:
            src = f.read()
        with open(expect_path, "rb") as f:
            expect = f.read()
        out = src.decode(frm).encode(to)
        best, total, runs = float("inf"), 0.0, 0
        while runs < min_runs or total < min_time:
            t0 = time.perf_counter()
            out = src.decode(frm).encode(to)
            t = time.perf_counter() - t0
            best, total, runs = min(best, t), total + t, runs + 1
        print(json.dumps({"case": label, "peer": "python", "bytes_per_second": len(src) / best,
                          "seconds": best, "runs": runs, "equal": out == expect,
                          "version": sys.version.split()[0]}), flush=True)


if __name__ == "__main__":
    main()
