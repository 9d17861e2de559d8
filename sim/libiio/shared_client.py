#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
# A long-lived python3-libiio client on the simulated board while other
# processes (Debian's iio_attr and iio_writedev) use the same board: it
# prints what it reads before and after their writes, and their answers
# while it holds the DDS core's buffer.
import subprocess
import sys

import iio


def run(command):
    done = subprocess.run(command, shell=True, capture_output=True, text=True)
    return f"{done.returncode} {done.stdout.strip()} {done.stderr.strip()}".strip()


ctx = iio.Context("local:")
lo = ctx.find_device("ad9361-phy").find_channel("altvoltage1", True)
print("before", lo.attrs["frequency"].value)
print("iio_attr", run("iio_attr -c -o ad9361-phy altvoltage1 frequency 915000000"))
print("after", lo.attrs["frequency"].value)
lo.attrs["frequency"].value = "1500000000"
print("theirs", run("iio_attr -c -o ad9361-phy altvoltage1 frequency"))

dds = ctx.find_device("cf-ad9361-dds-core-lpc")
dds.find_channel("voltage0", True).enabled = True
dds.find_channel("voltage1", True).enabled = True
buf = iio.Buffer(dds, 1024, False)
print("busy", run("head -c 4096 /dev/zero | iio_writedev -b 1024 -s 1024 cf-ad9361-dds-core-lpc voltage0 voltage1"
                  " >/dev/null 2>&1; echo $?"))
del buf
print("free", run("head -c 4096 /dev/zero | iio_writedev -b 1024 -s 1024 cf-ad9361-dds-core-lpc voltage0 voltage1"
                  " >/dev/null 2>&1; echo $?"))
sys.stdout.flush()
