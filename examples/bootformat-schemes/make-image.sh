#!/bin/sh
# The image of job.toml: 60 blocks of the job's device.
exec python3 "$NAND_ROOT/tools/make_image.py" image.bin --blocks 60 --pages 8
