#!/usr/bin/python3
"""A 16-bit recorded take as an outside reader finds it, for bench_liveedits.

Usage: takecheck.py TAKE.wav PERIOD_FRAMES

Prints one line: the frames, then for the right channel (the one the
benchmark's listener hears) its silent periods and their longest run, then
per channel its peak in dBFS and its samples at full scale.
"""
import array
import math
import sys
import wave


def silent_periods(samples, period):
    silent = run = longest = 0
    for start in range(0, len(samples), period):
        chunk = samples[start:start + period]
        if max(chunk) == 0 and min(chunk) == 0:
            silent += 1
            run += 1
            longest = max(longest, run)
        else:
            run = 0
    return silent, longest


def peak_dbfs(samples):
    peak = max((abs(x) for x in samples), default=0)
    return 20.0 * math.log10(peak / 32768.0) if peak else -200.0


def main():
    path, period = sys.argv[1], int(sys.argv[2])
    with wave.open(path) as take:
        if take.getsampwidth() != 2 or take.getnchannels() != 2:
            sys.exit("not a 16-bit stereo take")
        frames = take.getnframes()
        data = array.array("h", take.readframes(frames))
    if sys.byteorder == "big":
        data.byteswap()
    channels = [data[0::2], data[1::2]]
    silent, longest = silent_periods(channels[1], period)
    full = [sum(1 for x in c if x >= 32767 or x <= -32768) for c in channels]
    print(frames, silent, longest, "%.1f %.1f" % tuple(peak_dbfs(c) for c in channels), *full)


main()
