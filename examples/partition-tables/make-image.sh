#!/bin/sh
# The image of job.toml: 64 blocks of the job's device, the last two replaced by the tables.
exec python3 "$NAND_ROOT/tools/make_image.py" image.bin --blocks 64 --pages 8
