#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
# GNU Radio's gr-iio blocks on the simulated board, headless: a table of
# receive or transmit flowgraphs at the rates the board takes, each
# checked for the rate set, the samples that went through, and the
# overflow ("O") and underflow ("U") marks the blocks print (Debian's
# gr-iio 3.10.5 prints them on standard output; both outputs are looked
# at); or one flowgraph that stalls its source once and must see one "O".
# Run under iiosim-run; the board gets a name, a trace and a capture of
# this process's own (the blocks' streams are checked by their positions
# in the trace and by the capture). Usage:
#   iiosim-run --board BOARD /usr/bin/python3 gnuradio_client.py {source|sink|stall} [--empty-uri] RATE...
# --empty-uri: the blocks get the URI that an empty one means for the
# Pluto blocks (the first Pluto on usb), else "local:".
# Exit status 0 when every case passes, 1 otherwise, 2 for bad arguments.
import os
import shutil
import sys
import tempfile
import time

import numpy
from gnuradio import blocks, gr, iio

import iio as libiio  # python3-libiio, on the same board

BUFFER = 0x8000
SECONDS = 0.25  # of samples a case
UNPACED_SECONDS = 0.1
X8_BELOW = 520333  # gr-iio turns on the cores' 8-fold stage below this rate
# Paced up to this rate; above it without real time (the count and the
# rates are checked there, not the pacing): a sink's three queued blocks
# hold 98 ms at 1 MS/s, 39 ms at 2.5 MS/s, less than a loaded machine
# (the sanitizer build beside other tests) may hold a Python flowgraph up.
PACED_UP_TO = 1000000

failures = []
# gr-iio's sources are never destroyed here: a source's destructor waits
# for its status thread, which never ends when the flowgraph stopped
# before that thread's first look (about two seconds in). The process
# ends with os._exit instead, and their contexts stay open, so the trace
# and the capture run on: each case looks at what it added. (A sink holds
# its buffer until it is destroyed, so sinks go after their case.)
kept = []


def fail(case, message):
    failures.append(f"{case}: {message}")
    print(f"FAIL {case}: {message}", flush=True)


class captured_output:
    """Standard error and output of the whole process (gr-iio writes its
    marks there itself) into files while a case runs."""

    def __enter__(self):
        sys.stdout.flush()
        sys.stderr.flush()
        self.saved = [os.dup(1), os.dup(2)]
        self.files = [tempfile.TemporaryFile(), tempfile.TemporaryFile()]
        for fd, f in zip((1, 2), self.files):
            os.dup2(f.fileno(), fd)
        return self

    def __exit__(self, *exc):
        sys.stdout.flush()
        sys.stderr.flush()
        for fd, saved in zip((1, 2), self.saved):
            os.dup2(saved, fd)
            os.close(saved)
        self.text = []
        for f in self.files:
            f.seek(0)
            self.text.append(f.read().decode(errors="replace"))
            f.close()
        return False


def marks(text):
    """The overflow and underflow marks: characters O and U outside the
    lines of other messages (which have lower-case letters)."""
    found = ""
    for line in text.splitlines():
        if not any(c.islower() for c in line):
            found += "".join(c for c in line if c in "OU")
    return found


def positions(trace, head, since):
    """The 'at' positions of the trace lines of one operation, from byte
    `since` of the trace on."""
    found = []
    with open(trace) as f:
        f.seek(since)
        for line in f:
            if line.startswith(head) and " at " in line:
                found.append(int(line.rsplit(" at ", 1)[1]))
    return found


def attr(ctx, device, channel, output, name):
    return ctx.find_device(device).find_channel(channel, output).attrs[name].value


def check_rates(case, rate, output):
    """The rate the streaming core runs at and the transceiver's below it."""
    ctx = libiio.Context("local:")
    core = "cf-ad9361-dds-core-lpc" if output else "cf-ad9361-lpc"
    phy = int(attr(ctx, "ad9361-phy", "voltage0", output, "sampling_frequency"))
    stream = int(attr(ctx, core, "voltage0", output, "sampling_frequency"))
    factor = 8 if rate < X8_BELOW else 1
    if phy // factor != stream:
        fail(case, f"core at {stream} S/s with the transceiver at {phy} S/s, expected a factor of {factor}")
    if abs(stream - rate) > 2:
        fail(case, f"core at {stream} S/s, {rate} S/s asked for")
    return stream


def check_back_to_back(case, trace, since, head, step):
    """Consecutive blocks follow each other on the board's clock: no
    samples lost (receive) and no zeros sent (transmit)."""
    at = positions(trace, head, since)
    if len(at) < 2:
        fail(case, f"{len(at)} '{head}' lines in the trace")
    for a, b in zip(at, at[1:]):
        if b - a != BUFFER * step:
            fail(case, f"blocks at {a} and {b}: {b - a - BUFFER * step} clock periods lost")
            break


def board_settings(paced):
    os.environ["IIOSIM_REALTIME"] = "1" if paced else "0"


def size_of(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


class stall_once(gr.sync_block):
    """Passes samples through; sleeps once, `after` seconds into the run."""

    def __init__(self, after, seconds):
        gr.sync_block.__init__(self, "stall_once", [numpy.complex64], [numpy.complex64])
        self.after, self.seconds, self.began, self.stalled = after, seconds, None, False

    def work(self, input_items, output_items):
        now = time.monotonic()
        if self.began is None:
            self.began = now
        if not self.stalled and now - self.began >= self.after:
            self.stalled = True
            time.sleep(self.seconds)
        output_items[0][:] = input_items[0]
        return len(output_items[0])


def source_block(uri, rate):
    src = iio.fmcomms2_source_fc32(uri, [True, True], BUFFER)
    src.set_len_tag_key("")
    src.set_frequency(2400000000)
    src.set_samplerate(rate)
    src.set_gain_mode(0, "slow_attack")
    src.set_quadrature(True)
    src.set_rfdc(True)
    src.set_bbdc(True)
    src.set_filter_params("Auto", "", 0, 0)
    return src


def sink_block(uri, rate):
    sink = iio.fmcomms2_sink_fc32(uri, [True, True], BUFFER, False)
    sink.set_len_tag_key("")
    sink.set_bandwidth(20000000)
    sink.set_frequency(2400000000)
    sink.set_samplerate(rate)
    sink.set_attenuation(0, 10.0)
    sink.set_filter_params("Auto", "", 0, 0)
    return sink


def run_case(kind, uri, rate, trace, capture):
    case = f"{kind} {rate} S/s"
    paced = rate <= PACED_UP_TO
    board_settings(paced)
    # Whole buffers: a few tenths of a second, and when paced more than the
    # kernel's four blocks that a sink fills before it waits.
    samples = max(6 if paced else 2, round(rate * (SECONDS if paced else UNPACED_SECONDS) / BUFFER) + 1) * BUFFER
    tb = gr.top_block()
    with captured_output() as out:
        started = time.monotonic()
        try:
            if kind == "source":
                block = source_block(uri, rate)
                head = blocks.head(gr.sizeof_gr_complex, samples)
                end = blocks.null_sink(gr.sizeof_gr_complex)
                tb.connect(block, head, end)
                # Where this case's lines start: the block's context began
                # the trace, or continues it.
                since, captured = size_of(trace), 0
            else:
                tone = numpy.exp(2j * numpy.pi * numpy.arange(1000) / 100) * 0.5
                start = blocks.vector_source_c(tone.astype(numpy.complex64).tolist(), True)
                head = blocks.head(gr.sizeof_gr_complex, samples)
                block = sink_block(uri, rate)
                since, captured = size_of(trace), size_of(capture + ".sigmf-data")
                tb.connect(start, head, block)
            if kind == "source":
                kept.append((tb, block))
            tb.run()
        except RuntimeError as error:
            out_error = str(error)
        else:
            out_error = None
        took = time.monotonic() - started
    if out_error is not None:
        fail(case, f"the flowgraph failed: {out_error}; stderr: {out.text[1]!r}")
        return
    stream = check_rates(case, rate, kind == "sink")
    step = 8 if rate < X8_BELOW else 1
    if kind == "source":
        if end.nitems_read(0) != samples:
            fail(case, f"{end.nitems_read(0)} samples received, {samples} asked for")
        if paced:
            check_back_to_back(case, trace, since, "refill cf-ad9361-lpc", step)
    else:
        if block.nitems_read(0) != samples:
            fail(case, f"{block.nitems_read(0)} samples taken by the sink, {samples} sent")
    # A source waits for every block to fill; a sink for all but the four
    # that the kernel's queue takes.
    unpaced = 4 * BUFFER if kind == "sink" else 0
    if paced and took < 0.95 * (samples - unpaced) / stream:
        fail(case, f"{samples} samples at {stream} S/s in {took:.3f} s: faster than the rate")
    if kind == "sink":
        if paced:
            check_back_to_back(case, trace, since, "push cf-ad9361-dds-core-lpc", step)
        # The capture holds every sample pushed, at the core's rate.
        data = size_of(capture + ".sigmf-data") - captured
        if data != samples * 4:
            fail(case, f"{data // 4} samples captured, {samples} sent")
        with open(capture + ".sigmf-meta") as f:
            meta = f.read()
        if f'"core:sample_rate": {stream},' not in meta:
            fail(case, f"capture metadata without the rate {stream}: {meta[:200]!r}")
        del tb, block
    found = marks(out.text[0]) + marks(out.text[1])
    if found:
        fail(case, f"the blocks printed {found!r} while keeping up; stderr {out.text[1][:300]!r}, "
                   f"stdout {out.text[0][:300]!r}")


def run_stall(uri, rate, trace):
    """The source stalls once, after gr-iio's first look at the status
    register (which clears it, about two seconds in), and long enough to
    overflow the kernel's four blocks; the run goes on past the next look."""
    case = f"stalled source {rate} S/s"
    board_settings(True)
    samples = int(rate * 4.2) // BUFFER * BUFFER
    tb = gr.top_block()
    with captured_output() as out:
        block = source_block(uri, rate)
        since = size_of(trace)
        stall = stall_once(2.4, 0.8)
        head = blocks.head(gr.sizeof_gr_complex, samples)
        end = blocks.null_sink(gr.sizeof_gr_complex)
        tb.connect(block, stall, head, end)
        kept.append((tb, block))
        tb.run()
    if end.nitems_read(0) != samples:
        fail(case, f"{end.nitems_read(0)} samples received, {samples} asked for")
    at = positions(trace, "refill cf-ad9361-lpc", since)
    gaps = sum(1 for a, b in zip(at, at[1:]) if b - a != BUFFER)
    if gaps != 1:
        fail(case, f"{gaps} gaps in the received stream, one expected")
    found = marks(out.text[0]) + marks(out.text[1])
    if found != "O":
        fail(case, f"the source printed {found!r}, one 'O' expected; stderr {out.text[1][:300]!r}, "
                   f"stdout {out.text[0][:300]!r}")


def main(argv):
    if len(argv) < 3 or argv[1] not in ("source", "sink", "stall"):
        print("usage: gnuradio_client.py {source|sink|stall} [--empty-uri] RATE...", file=sys.stderr)
        return 2
    kind = argv[1]
    args = argv[2:]
    work_dir = tempfile.mkdtemp(prefix="gnuradio-client-")
    trace = os.path.join(work_dir, "trace.txt")
    capture = os.path.join(work_dir, "tx")
    # Read by the board whenever a context is made (the scan's too).
    os.environ["IIOSIM_NAME"] = f"gnuradio-{os.getpid()}"
    os.environ["IIOSIM_TRACE"] = trace
    os.environ["IIOSIM_CAPTURE"] = capture
    try:
        uri = "local:"
        if args and args[0] == "--empty-uri":
            # What the Pluto blocks do with an empty URI: the first Pluto on usb.
            uri = iio.get_pluto_uri()
            args = args[1:]
        for rate in (int(a) for a in args):
            if kind == "stall":
                run_stall(uri, rate, trace)
            else:
                run_case(kind, uri, rate, trace, capture)
    finally:
        shutil.rmtree(work_dir, ignore_errors=True)
        # The sources' contexts are never closed (above), so the board's
        # shared segment would stay behind: remove it as its last user would.
        try:
            os.unlink(f"/dev/shm/iiosim-{os.getuid()}-{os.environ['IIOSIM_NAME']}")
        except FileNotFoundError:
            pass
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    status = main(sys.argv)
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
