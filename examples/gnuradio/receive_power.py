#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Receives one second at 1 MS/s from GNU Radio's Pluto source block and
# prints the received power in dBFS (0 dBFS: a full-scale complex tone).
# The block's URI is empty, as in GNU Radio Companion's PlutoSDR Source:
# the first Pluto found on usb. Headless: no GUI, ends by itself.
# Usage: receive_power.py [URI]   (e.g. ip:192.168.2.1; default: the first Pluto on usb)
import sys

import numpy
from gnuradio import blocks, gr, iio

RATE = 1000000
SECONDS = 1.0


class receive_power(gr.top_block):
    def __init__(self, uri):
        gr.top_block.__init__(self, "Receive power")
        # What the PlutoSDR Source block of GNU Radio Companion makes.
        self.source = iio.fmcomms2_source_fc32(uri if uri else iio.get_pluto_uri(), [True, True], 0x8000)
        self.source.set_len_tag_key("")
        self.source.set_frequency(2400000000)
        self.source.set_samplerate(RATE)
        self.source.set_gain_mode(0, "slow_attack")
        self.source.set_quadrature(True)
        self.source.set_rfdc(True)
        self.source.set_bbdc(True)
        self.source.set_filter_params("Auto", "", 0, 0)
        self.head = blocks.head(gr.sizeof_gr_complex, int(RATE * SECONDS))
        self.power = blocks.complex_to_mag_squared()
        self.sink = blocks.vector_sink_f()
        self.connect(self.source, self.head, self.power, self.sink)


def main(argv):
    uri = argv[1] if len(argv) > 1 else ""
    try:
        flowgraph = receive_power(uri)
    except RuntimeError as error:
        print(f"receive_power.py: {error}", file=sys.stderr)
        return 1
    flowgraph.run()
    power = numpy.asarray(flowgraph.sink.data(), dtype=numpy.float64)
    if power.size == 0:
        print("receive_power.py: no samples received", file=sys.stderr)
        return 1
    mean = max(float(power.mean()), 1e-30)
    print(f"{power.size} samples at {RATE} S/s: received power {10 * numpy.log10(mean):.1f} dBFS")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
