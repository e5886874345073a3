#!/usr/bin/env python3
"""Writes a test image for nandjob: raw pages, main area then spare, with a pattern that differs
per page and byte.

    tools/make_image.py OUT --blocks N [--main 2048] [--spare 64] [--pages 64] [--seed 1]

The spare area of pages 0 and 1 of every block stays erased (0xFF), where a chip keeps its
bad-block mark: an image with a mark there would be taken for a bad block. The same arguments
give the same file.
"""

import argparse
import random


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--blocks", type=int, required=True)
    ap.add_argument("--main", type=int, default=2048, help="main-area bytes a page")
    ap.add_argument("--spare", type=int, default=64, help="spare bytes a page")
    ap.add_argument("--pages", type=int, default=64, help="pages a block")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    erased_spare = b"\xff" * args.spare
    with open(args.out, "wb") as f:
        for _ in range(args.blocks):
            for page in range(args.pages):
                f.write(rng.randbytes(args.main))
                f.write(erased_spare if page < 2 else rng.randbytes(args.spare))


if __name__ == "__main__":
    main()
