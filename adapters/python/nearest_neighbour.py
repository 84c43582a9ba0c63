#!/usr/bin/env python3
"""A recognizer for exttest in one file: nearest neighbour over resampled point clouds.

    exttest --recognizer "python3 adapters/python/nearest_neighbour.py"

It speaks the whole protocol of docs/external-recognizer.md (version 1) on its standard input and
output, one JSON object per line, and needs nothing beyond Python 3. Each sample's strokes are
joined into one pen path, resampled to POINTS points evenly spaced along it and scaled into the
unit box; a test sample's guesses are the codes of its three nearest training samples of distinct
codes (Euclidean distance over the clouds, among samples of its own stroke count when there are
any), weighted 1000 for the nearest and 1000 * (d1 / d) ** 8 for one at distance d, where d1 is
the nearest's: a close second keeps some weight, a distant one next to none.
"""
import json
import math
import sys

POINTS = 16


def cloud(strokes):
    """The strokes as one tuple of 2 * POINTS coordinates, or None when they hold no point."""
    path = [p for stroke in strokes for p in stroke]
    if not path:
        return None
    lengths = [0.0]
    for (x0, y0), (x1, y1) in zip(path, path[1:]):
        lengths.append(lengths[-1] + math.hypot(x1 - x0, y1 - y0))
    total = lengths[-1]
    points = []
    j = 0
    for i in range(POINTS):
        at = total * i / (POINTS - 1)
        while j + 1 < len(path) - 1 and lengths[j + 1] < at:
            j += 1
        if j + 1 >= len(path) or lengths[j + 1] == lengths[j]:
            points.append(path[j])
            continue
        t = (at - lengths[j]) / (lengths[j + 1] - lengths[j])
        (x0, y0), (x1, y1) = path[j], path[j + 1]
        points.append((x0 + t * (x1 - x0), y0 + t * (y1 - y0)))
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    side = max(max(xs) - min(xs), max(ys) - min(ys)) or 1.0
    return tuple(c for p in points for c in ((p[0] - min(xs)) / side, (p[1] - min(ys)) / side))


def guesses(model, strokes):
    """Up to three {"code", "weight"} of the nearest training samples of distinct codes."""
    sample = cloud(strokes)
    if sample is None:
        return []
    stored = model.get(len(strokes)) or [s for group in model.values() for s in group]
    ranked = sorted((math.dist(sample, c), code) for code, c in stored)
    out = []
    for distance, code in ranked:
        if code not in (g["code"] for g in out):
            out.append({"code": code, "weight": distance})
            if len(out) == 3:
                break
    nearest = out[0]["weight"] if out else 0.0
    for g in out:
        g["weight"] = round(1000 * ((nearest + 1e-9) / (g["weight"] + 1e-9)) ** 8)
    return out


def main():
    model = {}  # stroke count -> [(code, cloud)]
    answer = lambda message: print(json.dumps(message), flush=True)
    for line in sys.stdin:
        message = json.loads(line)
        kind = message["type"]
        if kind == "hello":
            answer({"type": "hello", "protocol": 1})
        elif kind == "init":
            model = {}
        elif kind == "train":
            c = cloud(message["strokes"])
            if c is not None:
                model.setdefault(len(message["strokes"]), []).append((message["code"], c))
        elif kind == "end_training":
            print(f"nearest_neighbour: {sum(map(len, model.values()))} samples kept", file=sys.stderr)
            answer({"type": "ready"})
        elif kind == "guess":
            answer({"type": "guess", "guesses": guesses(model, message["strokes"])})
    # The end of the input is the end of the run.


if __name__ == "__main__":
    main()
