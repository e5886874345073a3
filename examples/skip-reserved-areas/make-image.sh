#!/bin/sh
# The image of job.toml: the 56 blocks of the user area.
exec python3 "$NAND_ROOT/tools/make_image.py" image.bin --blocks 56 --pages 8
