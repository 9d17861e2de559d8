#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A python3-libiio client of the simulated board: enumerates it, writes
and reads attributes, pushes and refills buffers. Prints what it checked;
any failed check raises. Run with IIOSIM_CAPTURE set; argv[1] is the number
of devices the board has, argv[2] (optional) the URI of a served board."""
import errno
import sys

import iio

uri = sys.argv[2] if len(sys.argv) > 2 else None
ctx = iio.Context(uri) if uri else iio.Context()
assert len(ctx.devices) == int(sys.argv[1]), len(ctx.devices)
assert ctx.name == ("network" if uri else "local"), ctx.name

phy = ctx.find_device("ad9361-phy")
channel_attrs = sum(len(c.attrs) for c in phy.channels)
print("phy", len(phy.channels), "channels", channel_attrs, "channel attributes",
      len(phy.attrs), "device attributes", len(phy.debug_attrs), "debug attributes")

lo = phy.find_channel("TX_LO", True)
lo.attrs["frequency"].value = "915000000"
assert lo.attrs["frequency"].value == "915000000"
try:
    lo.attrs["frequency"].value = "10"
    raise AssertionError("an LO of 10 Hz was taken")
except OSError as error:
    assert error.errno == errno.EINVAL
phy.attrs["ensm_mode"].value = "alert"
assert phy.attrs["ensm_mode"].value == "alert"
assert phy.debug_attrs["loopback"].value == "0"

dds = ctx.find_device("cf-ad9361-dds-core-lpc")
for name in ("voltage0", "voltage1"):
    dds.find_channel(name, True).enabled = True
tx = iio.Buffer(dds, 256, False)
tx.write(bytearray(range(256)) * 4)
tx.push()
del tx

lpc = ctx.find_device("cf-ad9361-lpc")
i = lpc.find_channel("voltage0")
i.enabled = True
lpc.find_channel("voltage1").enabled = True
rx = iio.Buffer(lpc, 128, False)
rx.refill()
words = i.read(rx)
assert len(words) == 256, len(words)
assert len(rx.read()) == 512
print("ok")
