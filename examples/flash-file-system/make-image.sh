#!/bin/sh
# The image of job.toml: the 250 user blocks of the job's device.
exec python3 "$NAND_ROOT/tools/make_image.py" image.bin --blocks 250 --pages 8
