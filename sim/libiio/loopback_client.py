#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A python3-libiio program that transmits and receives on one board: a
cyclic pseudo-random block out, two receive blocks in, both LOs at
2.45 GHz. Prints the lag at which the received samples match the sent
ones best and the received power over the noise's, in dB."""
import iio
import numpy as np

ctx = iio.Context()
phy = ctx.find_device("ad9361-phy")
phy.find_channel("altvoltage0", True).attrs["frequency"].value = "2450000000"
phy.find_channel("altvoltage1", True).attrs["frequency"].value = "2450000000"
tx = ctx.find_device("cf-ad9361-dds-core-lpc")
rx = ctx.find_device("cf-ad9361-lpc")
for name in ("voltage0", "voltage1"):
    tx.find_channel(name, True).enabled = True
    rx.find_channel(name, False).enabled = True

rng = np.random.default_rng(7)
sent = (rng.choice([-1, 1], 4000) + 1j * rng.choice([-1, 1], 4000)) * 16 * 1500
words = np.empty(2 * len(sent), dtype="<i2")
words[0::2], words[1::2] = sent.real, sent.imag
out = iio.Buffer(tx, len(sent), cyclic=True)
out.write(bytearray(words.tobytes()))
out.push()

into = iio.Buffer(rx, 4096)
got = []
for _ in range(2):
    into.refill()
    w = np.frombuffer(into.read(), dtype="<i2").astype(float)
    got.append(w[0::2] + 1j * w[1::2])
got = np.concatenate(got)

# Circular correlation over one period of what was sent.
period = got[: len(sent)]
corr = np.fft.ifft(np.fft.fft(period) * np.conj(np.fft.fft(sent)))
print("lag", int(np.argmax(np.abs(corr))))
print("power_db", round(10 * np.log10(np.mean(np.abs(got[4096:]) ** 2) / 8.0), 1))
