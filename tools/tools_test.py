#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Tests of the plotting and conversion tools on small generated cases, of
the demo's plots, and of the package installer's wait for the lock.

SUITE_BUILD_DIR names the build tree whose programs the sampler and demo
cases run (skipped without it); SUITE_EMULATOR runs them through the
emulator (the board build).
"""
import importlib.machinery
import importlib.util
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)
PYTHON = "/usr/bin/python3"
BUILD = os.environ.get("SUITE_BUILD_DIR")


def run_tool(name, *args, env=None, cwd=None, timeout=120, stdout=None):
    """The tool's run; `stdout`, a file, takes its standard output instead."""
    output = {"stdout": stdout, "stderr": subprocess.PIPE} if stdout else {"capture_output": True}
    return subprocess.run([PYTHON, os.path.join(TOOLS, name), *map(str, args)],
                          text=True, env=env, cwd=cwd, timeout=timeout, **output)


def load_tool(name):
    """A Python tool as a module, for what its command line does not show."""
    sys.path.insert(0, TOOLS)
    loader = importlib.machinery.SourceFileLoader(name.replace("-", "_"), os.path.join(TOOLS, name))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


def zc(length, root=7):
    n = np.arange(length)
    return np.exp(-1j * np.pi * root * n * (n + 1) / length)


def correlation(a, b):
    """Lag m = sum of a[k + m] conj(b[k]), for m = -(M-1) .. M-1."""
    return np.correlate(a, b, mode="full")


def write_sampler_output(path, sampler, corr):
    """corr in lag order, written as the sampler writes it."""
    m = (len(corr) + 1) // 2
    with open(path, "w") as f:
        if sampler == "lagmatch":
            for c in corr:
                f.write("\t%e\t%e\n" % (c.real, c.imag))
        else:
            n = len(corr)
            for line in range(n):
                lag = line if line < m else line - n
                c = n * corr[lag + m - 1]
                f.write("%f\t%f\n" % (c.real, c.imag))


def write_sigmf(prefix, words, rate=1_000_000, frequency=2_400_000_000):
    np.asarray(words, dtype="<i2").tofile(prefix + ".sigmf-data")
    glob = {"core:datatype": "ci16_le", "core:version": "1.2.5"}
    if rate:
        glob["core:sample_rate"] = rate
    meta = {"global": glob, "captures": [{"core:sample_start": 0, "core:frequency": frequency}],
            "annotations": []}
    with open(prefix + ".sigmf-meta", "w") as f:
        json.dump(meta, f)


def iq_words(samples):
    """Interleaved int16 words of complex integer samples."""
    words = np.empty(2 * len(samples), dtype=np.int64)
    words[0::2], words[1::2] = np.real(samples), np.imag(samples)
    return words


class TempDirCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tools-test-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)


class PlotCorrTest(TempDirCase):
    def test_peak_and_plot_of_either_sampler(self):
        m = 31
        seq = np.rint(1000 * zc(m))
        for sampler in ("lagmatch", "freqmatch"):
            for delay in (7, -5, 0):
                with self.subTest(sampler=sampler, delay=delay):
                    delayed = np.roll(seq, delay)
                    if delay > 0:
                        delayed[:delay] = 0
                    elif delay < 0:
                        delayed[delay:] = 0
                    corr = correlation(delayed, seq)
                    out, png = self.path(f"{sampler}{delay}.txt"), self.path(f"{sampler}{delay}.png")
                    write_sampler_output(out, sampler, corr)
                    r = run_tool("plot-corr", out, png)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn(f"sampler:        {sampler}, 61 lags (-30 .. +30)", r.stdout)
                    self.assertIn(f"peak lag:       {delay:+d}\n", r.stdout)
                    scale = 2 * m - 1 if sampler == "freqmatch" else 1
                    peak = float(r.stdout.split("peak magnitude:")[1].split()[0])
                    self.assertAlmostEqual(peak / (scale * np.abs(corr).max()), 1.0, places=5)
                    self.assertEqual(png_size(png), (1000, 500))

    def test_default_image_name_and_normalised_plot(self):
        write_sampler_output(self.path("out.txt"), "freqmatch", correlation(np.ones(3), np.ones(3)))
        r = run_tool("plot-corr", "--normalise", "out.txt", cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("peak lag:       +0\n", r.stdout)
        self.assertEqual(png_size(self.path("out.png")), (1000, 500))

    def test_files_that_are_no_sampler_output(self):
        lag_line, bin_line = "\t1.000000e+00\t0.000000e+00\n", "1.000000\t0.000000\n"
        huge = "1" + "0" * 308 + ".000000"  # 1e308 as freqmatch's "%f" writes it
        # (name, file, what the message says beyond the file's name)
        cases = [
            ("empty", "", ""),
            ("even number of lines", lag_line * 2, ""),
            ("a word", bin_line + "three\t0.000000\n" + bin_line, ""),
            ("freqmatch line in lagmatch output", lag_line + bin_line + lag_line, ""),
            ("one value", "1.000000\n", ""),
            # The samplers' input, or numbers that printf would not write.
            ("an IQ sample file", "1024\t-926\n-77\t1003\n12\t0\n", "IQ sample file"),
            ("fixed point in lagmatch output", "\t1.000000\t0.000000\n" * 3, "lagmatch"),
            ("other decimals in freqmatch output", "1.0\t0.0\n" * 3, "freqmatch"),
            # Sums that overflowed: no plot, no peak of infinity.
            ("past the largest double", lag_line + "\t1.000000e+400\t0.000000e+00\n" + lag_line, "finite"),
            ("infinite", bin_line + "-inf\t0.000000\n" + bin_line, "finite"),
            ("not a number", bin_line + "1.000000\t-nan\n" + bin_line, "finite"),
            ("magnitude overflows", bin_line + f"{huge}\t{huge}\n" + bin_line, "finite"),
        ]
        for name, text, said in cases:
            with self.subTest(name):
                if os.path.exists(self.path("bad.png")):
                    os.remove(self.path("bad.png"))  # a case before that failed
                out = self.path("bad.txt")
                with open(out, "w") as f:
                    f.write(text)
                r = run_tool("plot-corr", out, self.path("bad.png"))
                self.assertEqual((r.returncode, r.stdout), (1, ""))
                self.assertTrue(r.stderr.startswith(f"plot-corr: {out}"), r.stderr)
                self.assertIn(said, r.stderr)
                self.assertFalse(os.path.exists(self.path("bad.png")))
        r = run_tool("plot-corr", self.path("missing.txt"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("missing.txt", r.stderr)


class PlotCaptureTest(TempDirCase):
    def test_summary_and_plot_of_a_known_layout(self):
        # (zeros before, period, periods, zeros after): a short recording is
        # drawn sample by sample, a long one as an envelope.
        for before, period, periods, after in ((10, 25, 4, 6), (500, 1000, 30, 300)):
            with self.subTest(period=period):
                seq = np.rint(2047 * zc(period)) * 16
                x = np.concatenate([np.zeros(before), np.tile(seq, periods), np.zeros(after)])
                prefix = self.path(f"capture{period}")
                write_sigmf(prefix, iq_words(x))
                r = run_tool("plot-capture", prefix, prefix + ".png")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"samples:        {len(x)} (ci16_le, 1 capture)", r.stdout)
                self.assertIn(f"zero runs:      {before} samples before, {after} after", r.stdout)
                self.assertIn(f"period found:   {period} samples, {periods} periods between", r.stdout)
                self.assertIn("carrier:        2.4 GHz", r.stdout)
                self.assertEqual(png_size(prefix + ".png"), (1000, 800))

    def test_no_false_period(self):
        # One sequence between zero runs does not repeat, whatever its side
        # lobes; a square wave repeats after a whole cycle, not half of one.
        square = np.where(np.arange(1000) % 100 < 50, 32000, -32000)
        cases = [
            ("one period between zeros", np.concatenate([np.zeros(100), np.rint(2047 * zc(139, 25)) * 16,
                                                         np.zeros(100)]), "339 samples: the recording repeats only as a whole"),
            ("short chirp between zeros", np.concatenate([np.zeros(10), np.rint(2047 * zc(31, 7)) * 16,
                                                          np.zeros(10)]), "51 samples: the recording repeats only as a whole"),
            ("square wave", square, "100 samples, 10 periods between"),
            # Neighbours alike, as in an oversampled signal, but no lag at
            # which it comes back.
            ("a fifth of a slow turn", np.rint(20000 * np.exp(2j * np.pi * np.arange(1000) / 5000)),
             "1000 samples: the recording repeats only as a whole"),
        ]
        for name, x, period in cases:
            with self.subTest(name):
                prefix = self.path("one")
                write_sigmf(prefix, iq_words(x))
                r = run_tool("sigmf-summary", prefix)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"period found:   {period}", r.stdout)

    def test_a_full_scale_tone_reads_0_dbfs(self):
        # A complex tone on bin 300 of the 4096-sample segments at 1 MHz
        # (73.2422 kHz): full scale of its values' width is 0 dBFS, half of
        # it 6.02 dB less; a SigMF recording puts it at its carrier.
        def tone(amplitude):
            return iq_words(np.rint(amplitude * np.exp(2j * np.pi * 300 * np.arange(8192) / 4096)))
        cases = [
            ("16-bit words, full scale", "rec", tone(32767), [], 0.0, "2.40007 GHz"),
            ("16-bit words, half scale", "rec", tone(32767 / 2), [], -6.02, "2.40007 GHz"),
            ("raw, 12-bit values, full scale", "rx.raw", tone(2047), ["--raw", "--rate", "1e6"], 0.0, "73.2422 kHz"),
            ("raw, full-scale 16-bit words", "rx.raw", tone(32767), ["--raw", "--rate", "1e6", "--bits", "16"],
             0.0, "73.2422 kHz"),
        ]
        for name, target, words, args, level, frequency in cases:
            with self.subTest(name):
                if target == "rec":
                    write_sigmf(self.path(target), words)
                else:
                    np.asarray(words, dtype="<i2").tofile(self.path(target))
                r = run_tool("plot-capture", *args, target, "tone.png", cwd=self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                found = re.search(r"(?m)^spectrum peak:  (\S+) dBFS at (.*)$", r.stdout)
                self.assertIsNotNone(found, r.stdout)
                self.assertAlmostEqual(float(found[1]), level, delta=0.01)
                self.assertEqual(found[2], frequency)

    def test_legends_stand_beside_the_data(self):
        import recording
        tool = load_tool("plot-capture")
        write_sigmf(self.path("rec"), iq_words(np.rint(2047 * 16 * zc(1000))))
        np.tile(np.arange(4, dtype="<i2") * 500, 1000).tofile(self.path("four.raw"))
        for name, rec in (("one stream", recording.sigmf_recording(self.path("rec"))),
                          ("two streams", recording.raw_recording(self.path("four.raw"), 1e6, 4, 12))):
            with self.subTest(name):
                fig, _ = tool.figure(rec)
                fig.canvas.draw()
                renderer = fig.canvas.get_renderer()
                legends = [ax.get_legend() for ax in fig.axes if ax.get_legend() is not None]
                self.assertTrue(legends)
                for legend in legends:
                    box = legend.get_window_extent(renderer)
                    self.assertTrue(fig.bbox.x0 <= box.x0 and box.x1 <= fig.bbox.x1, box)
                    for ax in fig.axes:
                        self.assertFalse(box.overlaps(ax.get_window_extent(renderer)), (box, ax))

    def test_raw_files_of_any_channel_count(self):
        # iio_readdev's layout: one value of each channel in turn. The first
        # stream a sequence of 25 samples four times between zero runs, the
        # second half of it.
        x = np.concatenate([np.zeros(10), np.tile(np.rint(2047 * zc(25)), 4), np.zeros(6)])
        half = np.rint(x / 2)
        columns = {2: [x.real, x.imag], 4: [x.real, x.imag, half.real, half.imag],
                   3: [x.real, x.imag, half.real]}
        cases = [
            (2, [], "2 interleaved int16 channels: 1 IQ stream", [""]),
            (4, ["--rate", "1e6"], "4 interleaved int16 channels: 2 IQ streams",
             ["channels 0, 1:\n", "channels 2, 3:\n"]),
            (3, [], "3 interleaved int16 channels: real values, no IQ pairs",
             ["channel 0:\n", "channel 1:\n", "channel 2:\n"]),
        ]
        for channels, args, layout, streams in cases:
            with self.subTest(channels=channels):
                np.column_stack(columns[channels]).astype("<i2").tofile(self.path("rx.raw"))
                options = ["--channels", str(channels)] if channels != 2 else []
                r = run_tool("sigmf-summary", "--raw", *options, *args, self.path("rx.raw"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"samples:        116 ({layout})\n", r.stdout)
                blocks = r.stdout.split("carrier:        not given\n")[1]
                for stream, block in zip(streams, re.split(r"(?m)^(?=channels? \d)", blocks)[-len(streams):]):
                    self.assertTrue(block.startswith(stream + "peak amplitude: "), block)
                    self.assertIn(" in 12 bits", block)
                    if channels != 3:  # a real channel's own zeros lengthen its runs
                        self.assertIn("zero runs:      10 samples before, 6 after", block)
                        self.assertIn("period found:   25 samples, 4 periods between", block)
                self.assertIn("peak amplitude: 2047 in 12 bits", r.stdout)
                if args:
                    self.assertIn("sample rate:    1 MHz\n", r.stdout)
                    self.assertIn("25 us at the sample rate", r.stdout)

    def test_recording_without_rate_or_samples(self):
        prefix = self.path("bare")
        write_sigmf(prefix, [], rate=None)
        r = run_tool("plot-capture", prefix + ".sigmf-meta")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("sample rate:    not given", r.stdout)
        self.assertEqual(png_size(prefix + ".png"), (1000, 800))

    def test_recordings_that_cannot_be_read(self):
        prefix = self.path("bad")
        cases = {
            "missing": None,
            "not JSON": ("{", b""),
            "other datatype": ('{"global": {"core:datatype": "cf32_le"}}', b""),
            "half a sample": ('{"global": {"core:datatype": "ci16_le"}}', b"\x01\x00"),
        }
        for name, files in cases.items():
            with self.subTest(name):
                for suffix in (".sigmf-meta", ".sigmf-data"):
                    if os.path.exists(prefix + suffix):
                        os.remove(prefix + suffix)
                if files:
                    with open(prefix + ".sigmf-meta", "w") as f:
                        f.write(files[0])
                    with open(prefix + ".sigmf-data", "wb") as f:
                        f.write(files[1])
                r = run_tool("plot-capture", prefix)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.startswith(f"plot-capture: {prefix}.sigmf-"), r.stderr)
                self.assertFalse(os.path.exists(prefix + ".png"))


class CaptureToSeqTest(TempDirCase):
    SAMPLES = [(1, -2), (2047, -2048), (-7, 300), (0, 5), (100, 0)]

    def expected(self, samples):
        return "".join(f"{i}\t{q}\n" for i, q in samples)

    def test_conversions(self):
        words16 = [v * 16 for pair in self.SAMPLES for v in pair]
        words12 = [v for pair in self.SAMPLES for v in pair]
        write_sigmf(self.path("tx"), words16)
        np.asarray(words12, dtype="<i2").tofile(self.path("rx.raw"))
        np.asarray(words16, dtype="<i2").tofile(self.path("full.raw"))
        cases = [
            ("SigMF prefix: DAC words / 16", ["tx"], self.SAMPLES),
            ("SigMF data file", ["tx.sigmf-data"], self.SAMPLES),
            ("raw: 12-bit values as they are", ["rx.raw"], self.SAMPLES),
            ("raw with --bits 16", ["full.raw", "--bits", "16"], self.SAMPLES),
            ("window", ["rx.raw", "--start", "1", "--length", "3"], self.SAMPLES[1:4]),
            ("from a start to the end", ["tx", "--start", "3"], self.SAMPLES[3:]),
        ]
        for name, args, samples in cases:
            with self.subTest(name):
                r = run_tool("capture-to-seq", *args, cwd=self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, self.expected(samples))
        r = run_tool("capture-to-seq", "tx", "-o", "seq.txt", cwd=self.dir)
        self.assertEqual((r.returncode, r.stdout), (0, ""))
        with open(self.path("seq.txt")) as f:
            self.assertEqual(f.read(), self.expected(self.SAMPLES))

    def test_rounding_and_clipping(self):
        np.asarray([8, -24, 40000 // 2, -3000], dtype="<i2").tofile(self.path("odd.raw"))
        r = run_tool("capture-to-seq", self.path("odd.raw"), "--bits", "16")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "0\t-2\n1250\t-188\n")
        r = run_tool("capture-to-seq", self.path("odd.raw"))
        self.assertEqual(r.stdout, "8\t-24\n2047\t-2048\n")
        self.assertIn("2 values clipped", r.stderr)

    def test_refused_inputs(self):
        np.asarray([1, 2, 3, 4], dtype="<i2").tofile(self.path("two.raw"))
        with open(self.path("three-bytes.raw"), "wb") as f:
            f.write(b"\x01\x02\x03")
        cases = [
            ("start past the end", ["two.raw", "--start", "2"], 1),
            ("length past the end", ["two.raw", "--start", "1", "--length", "2"], 1),
            ("not whole samples", ["three-bytes.raw"], 1),
            ("missing file", ["none.raw"], 1),
            ("negative start", ["two.raw", "--start", "-1"], 2),
            ("zero length", ["two.raw", "--length", "0"], 2),
        ]
        for name, args, status in cases:
            with self.subTest(name):
                r = run_tool("capture-to-seq", *args, cwd=self.dir)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertIn("capture-to-seq", r.stderr)


def suite_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"^project\(\S+ VERSION ([0-9.]+)", f.read(), re.MULTILINE)[1]


# How each Python tool is given one input file (the tool finds a recording's
# other file next to it).
INPUT_ARGS = {
    "plot-corr": lambda path: [path, path + ".png"],
    "make-delayed-copy": lambda path: [path, "--delay", "0"],
    "capture-to-seq": lambda path: [path],
    "sigmf-summary": lambda path: [path],
    "plot-capture": lambda path: [path, path + ".png"],
}


class NonRegularInputTest(TempDirCase):
    """Inputs that never end or block (a device, a FIFO without a writer) or
    are no file at all are refused before a byte is read, as the suite's
    programs refuse them."""

    def special_files(self):
        """(name, path, reason) of a device, a FIFO and a directory."""
        os.mkfifo(self.path("fifo"))
        os.mkdir(self.path("dir"))
        return [("device", "/dev/zero", "not a regular file"),
                ("FIFO", self.path("fifo"), "not a regular file"),
                ("directory", self.path("dir"), "Is a directory")]

    def test_special_files_as_inputs(self):
        for tool, args in INPUT_ARGS.items():
            if tool in ("sigmf-summary", "plot-capture"):
                continue  # recordings: their two files below
            for name, path, reason in self.special_files():
                with self.subTest(tool=tool, input=name):
                    r = run_tool(tool, *args(path), timeout=60)
                    self.assertEqual((r.returncode, r.stderr), (1, f"{tool}: {path}: {reason}\n"))
                    self.assertEqual(r.stdout, "")
            shutil.rmtree(self.dir)
            os.makedirs(self.dir)

    def test_special_files_in_a_recording(self):
        # The metadata or the samples of a recording: a link to the device,
        # a FIFO, a directory, under the name the recording gives.
        write_sigmf(self.path("good"), [1, 2, 3, 4])
        for tool in ("sigmf-summary", "plot-capture", "capture-to-seq"):
            for suffix in (".sigmf-meta", ".sigmf-data"):
                for name, kind in (("device", "link"), ("FIFO", "fifo"), ("directory", "dir")):
                    with self.subTest(tool=tool, file=suffix, kind=name):
                        prefix = self.path("rec")
                        for other in (".sigmf-meta", ".sigmf-data"):
                            shutil.copy(self.path("good" + other), prefix + other)
                        special = prefix + suffix
                        os.remove(special)
                        {"link": lambda: os.symlink("/dev/zero", special), "fifo": lambda: os.mkfifo(special),
                         "dir": lambda: os.mkdir(special)}[kind]()
                        r = run_tool(tool, *INPUT_ARGS[tool](prefix), timeout=60)
                        reason = "Is a directory" if kind == "dir" else "not a regular file"
                        self.assertEqual((r.returncode, r.stderr), (1, f"{tool}: {special}: {reason}\n"))
                        if kind == "dir":
                            os.rmdir(special)
                        else:
                            os.remove(special)


class BadInputTest(TempDirCase):
    """Inputs and arguments the tools cannot take: one "TOOL: FILE: reason"
    line and status 1, or argparse's usage and status 2; never a traceback."""

    META = {"global": {"core:datatype": "ci16_le", "core:sample_rate": 1000000},
            "captures": [{"core:sample_start": 0, "core:frequency": 2400000000}]}

    def meta(self, change):
        """META's JSON text with `change(meta)` applied."""
        meta = json.loads(json.dumps(self.META))
        change(meta)
        return json.dumps(meta)

    def test_bad_inputs(self):
        glob = lambda key, value: lambda meta: meta["global"].__setitem__(key, value)
        capture = lambda key, value: lambda meta: meta["captures"][0].__setitem__(key, value)
        samples = "1\t2\n3\t4\n5\t6\n"
        # (name, tool, arguments, files to write, status, message's file)
        cases = [
            ("sample rate a word", "sigmf-summary", ["rec"],
             {"rec.sigmf-meta": self.meta(glob("core:sample_rate", "fast"))}, 1, "rec.sigmf-meta"),
            ("sample rate NaN", "plot-capture", ["rec"],
             {"rec.sigmf-meta": self.meta(glob("core:sample_rate", float("nan")))}, 1, "rec.sigmf-meta"),
            ("sample rate past the largest double", "sigmf-summary", ["rec"],
             {"rec.sigmf-meta": self.meta(glob("core:sample_rate", 0)).replace('rate": 0', 'rate": 1e400')},
             1, "rec.sigmf-meta"),
            ("sample rate a huge integer", "plot-capture", ["rec"],
             {"rec.sigmf-meta": self.meta(glob("core:sample_rate", 10 ** 400))}, 1, "rec.sigmf-meta"),
            ("carrier a list", "plot-capture", ["rec"],
             {"rec.sigmf-meta": self.meta(capture("core:frequency", [1]))}, 1, "rec.sigmf-meta"),
            ("sample start negative", "plot-capture", ["rec"],
             {"rec.sigmf-meta": self.meta(capture("core:sample_start", -5))}, 1, "rec.sigmf-meta"),
            ("captures an object", "sigmf-summary", ["rec"],
             {"rec.sigmf-meta": self.meta(lambda meta: meta.__setitem__("captures", {}))}, 1, "rec.sigmf-meta"),
            ("metadata nested too deeply", "sigmf-summary", ["rec"],
             {"rec.sigmf-meta": "[" * 100000}, 1, "rec.sigmf-meta"),
            ("metadata not UTF-8", "capture-to-seq", ["rec"],
             {"rec.sigmf-meta": b'{"global": {"\xff": 1}}'}, 1, "rec.sigmf-meta"),
            ("words in a sample file", "make-delayed-copy", ["s.txt", "--delay", "1"],
             {"s.txt": "1\t2\nI\tQ\n"}, 1, "s.txt:2"),
            ("binary in a sample file", "make-delayed-copy", ["s.txt", "--delay", "1"],
             {"s.txt": b"1\t2\n\x00\x89PNG\xff\n"}, 1, "s.txt"),
            ("digits of another script", "make-delayed-copy", ["s.txt", "--delay", "1"],
             {"s.txt": "1\t2\n\u0663\t4\n"}, 1, "s.txt:2"),
            ("a value of 5000 digits", "make-delayed-copy", ["s.txt", "--delay", "1"],
             {"s.txt": "1\t2\n" + "9" * 5000 + "\t4\n"}, 1, "s.txt:2"),
            ("delay past the end", "make-delayed-copy", ["s.txt", "--delay", "3"], {"s.txt": samples}, 1, "s.txt"),
            ("noise NaN", "make-delayed-copy", ["s.txt", "--delay", "1", "--noise", "nan"],
             {"s.txt": samples}, 2, None),
            ("noise infinite", "make-delayed-copy", ["s.txt", "--delay", "1", "--noise", "inf"],
             {"s.txt": samples}, 2, None),
            ("noise negative", "make-delayed-copy", ["s.txt", "--delay", "1", "--noise", "-1"],
             {"s.txt": samples}, 2, None),
            ("a Zadoff-Chu sequence too long to hold", "make-sequence", ["zc", "--length", 2 ** 40 + 1], {}, 2, None),
            ("output to a full device", "make-sequence", ["zc", "--length", "31", "-o", "/dev/full"],
             {}, 1, "/dev/full"),
            ("samples to a full device", "capture-to-seq", ["rec", "-o", "/dev/full"], {}, 1, "/dev/full"),
            ("copy to a full device", "make-delayed-copy", ["s.txt", "--delay", "1", "-o", "/dev/full"],
             {"s.txt": samples}, 1, "/dev/full"),
            ("plot to a full device", "plot-corr", ["c.txt", "/dev/full"],
             {"c.txt": "1.000000\t0.000000\n2.000000\t0.000000\n1.000000\t0.000000\n"}, 1, "/dev/full"),
            ("raw samples cut short", "sigmf-summary", ["--raw", "--channels", "4", "r.raw"],
             {"r.raw": b"\x01\x00" * 6}, 1, "r.raw"),
            ("a raw rate for a SigMF recording", "plot-capture", ["--rate", "1e6", "rec"], {}, 2, None),
            ("no raw channels", "sigmf-summary", ["--raw", "--channels", "0", "rec.sigmf-data"], {}, 2, None),
            ("a raw rate of zero", "plot-capture", ["--raw", "--rate", "0", "rec.sigmf-data"], {}, 2, None),
            ("plot to a directory", "plot-corr", ["c.txt", "."],
             {"c.txt": "1.000000\t0.000000\n2.000000\t0.000000\n1.000000\t0.000000\n"}, 1, "."),
        ]
        for name, tool, args, files, status, where in cases:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                write_sigmf(self.path("rec"), [1, 2, 3, 4])
                for file, content in files.items():
                    with open(self.path(file), "wb" if isinstance(content, bytes) else "w") as f:
                        f.write(content)
                r = run_tool(tool, *args, cwd=self.dir)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertNotIn("Traceback", r.stderr)
                self.assertEqual(r.stdout, "")
                lines = r.stderr.splitlines()
                if status == 1:
                    self.assertEqual(len(lines), 1, r.stderr)
                    self.assertTrue(lines[0].startswith(f"{tool}: {where}: "), r.stderr)
                else:
                    self.assertTrue(lines[-1].startswith(f"{tool}: error: "), r.stderr)

    def test_input_past_its_limit(self):
        # Refused on its size, before its (sparse) content is read.
        for tool, args, size in (("make-delayed-copy", ["--delay", "0"], 32 << 20),
                                 ("plot-corr", [], 256 << 20), ("capture-to-seq", [], 1 << 30)):
            with self.subTest(tool):
                with open(self.path("big"), "wb") as f:
                    f.truncate(size + 4)
                r = run_tool(tool, self.path("big"), *args)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.startswith(f"{tool}: {self.path('big')}: {size + 4} bytes; at most "),
                                r.stderr)

    def test_full_standard_output(self):
        write_sigmf(self.path("rec"), [1, 2, 3, 4])
        with open(self.path("c.txt"), "w") as f:
            f.write("1.000000\t0.000000\n2.000000\t0.000000\n1.000000\t0.000000\n")
        for tool, args in (("make-sequence", ["mls"]), ("sigmf-summary", ["rec"]), ("plot-corr", ["c.txt"])):
            with self.subTest(tool):
                with open("/dev/full", "w") as full:
                    r = run_tool(tool, *args, cwd=self.dir, stdout=full)
                self.assertEqual((r.returncode, r.stderr), (1, f"{tool}: standard output: No space left on device\n"))

    def test_huge_noise_still_gives_samples(self):
        # Noise so large that a sample overflows to infinity: still clipped.
        with open(self.path("s.txt"), "w") as f:
            f.write("1\t2\n3\t4\n5\t6\n")
        r = run_tool("make-delayed-copy", self.path("s.txt"), "--delay", "1", "--noise", "1e308")
        self.assertEqual(r.returncode, 0, r.stderr)
        values = [int(v) for v in r.stdout.split()]
        self.assertEqual(len(values), 6)
        self.assertTrue(all(v in (-2048, 2047) for v in values), values)


SHELL_TOOLS = ("run-loop", "run-live-loop", "run-demo", "run-seqcaster", "install-packages")


class ToolOptionsTest(TempDirCase):
    """-h, --help and --version on every tool; the shell tools take no other
    option, nor a name that starts with "-" as one."""

    def run_any(self, tool, *args, cwd=None):
        if tool in SHELL_TOOLS:
            return subprocess.run([os.path.join(TOOLS, tool), *args], capture_output=True, text=True,
                                  cwd=cwd, timeout=120)
        return run_tool(tool, *args, cwd=cwd)

    def test_help_and_version(self):
        for tool in (*INPUT_ARGS, "make-sequence", *SHELL_TOOLS):
            for option in ("-h", "--help", "--version"):
                with self.subTest(tool=tool, option=option):
                    # Among other arguments too: help is asked for, nothing else done.
                    r = self.run_any(tool, *(["x", option] if tool != "make-sequence" else ["mls", option]),
                                     cwd=self.dir)
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    if option == "--version":
                        self.assertEqual(r.stdout, f"{tool} {suite_version()}\n")
                    else:
                        self.assertRegex(r.stdout, r"(?m)^[Uu]sage: ")
                    self.assertEqual(os.listdir(self.dir), [])

    def test_shell_tools_take_no_option_for_a_name(self):
        for tool in SHELL_TOOLS:
            with self.subTest(tool):
                r = self.run_any(tool, "-x", cwd=self.dir)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr.splitlines()[0], f"{tool}: unknown option -x")
                self.assertRegex(r.stderr, rf"(?m)^Usage: tools/{tool} ")
                self.assertEqual(os.listdir(self.dir), [])

    def test_a_directory_that_starts_with_a_dash(self):
        # After "--" the name is a directory, not an option of cd or mkdir.
        os.mkdir(self.path("-b"))
        for tool in ("run-loop", "run-live-loop", "run-demo"):
            with self.subTest(tool):
                r = self.run_any(tool, "--", "-b", cwd=self.dir)
                self.assertEqual(r.returncode, 2)
                self.assertIn(f"{tool}: {os.path.realpath(self.path('-b'))}/bin/", r.stderr)


@unittest.skipUnless(BUILD, "SUITE_BUILD_DIR not set")
class SuiteOutputTest(TempDirCase):
    """The tools on what the suite's own programs write."""

    def test_both_samplers_output_of_the_example(self):
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(BUILD, "sim"))
        emulator = os.environ.get("SUITE_EMULATOR", "").split()
        for sampler in ("lagmatch", "freqmatch"):
            with self.subTest(sampler):
                work = self.path(sampler)
                shutil.copytree(os.path.join(ROOT, "examples", "correlate"), work)
                run = subprocess.run(emulator + [os.path.join(BUILD, "bin", sampler)], cwd=work, env=env,
                                     capture_output=True, text=True, timeout=300)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                r = run_tool("plot-corr", os.path.join(work, "out.txt"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"sampler:        {sampler}, 277 lags (-138 .. +138)", r.stdout)
                self.assertIn("peak lag:       +23\n", r.stdout)

    def test_demo_ends_with_both_plots(self):
        work = self.path("demo")
        r = subprocess.run([os.path.join(TOOLS, "run-demo"), BUILD, work],
                           capture_output=True, text=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("period found:   139 samples, 4 periods between the zero runs", r.stdout)
        self.assertIn("peak lag:       +23\n", r.stdout)
        # The demo ends with the live loop and its plot; only where Debian's
        # clients cannot load the board's library (a sanitizer or board
        # build) does it go without.
        looped = "found the delay: lag +23" in r.stdout or "found the cable's delay: lag +23" in r.stdout
        plots = [f"   capture:     {work}/capture.png", f"   correlation: {work}/correlation.png"]
        if looped:
            plots.append(f"   loop:        {work}/loop/correlation.png")
            self.assertEqual(png_size(os.path.join(work, "loop/correlation.png")), (1000, 500))
        else:
            self.assertIn("run-live-loop: skipped: iio_readdev does not run against the simulated board", r.stderr)
        self.assertEqual(r.stdout.rstrip().splitlines()[-len(plots):], plots)
        self.assertEqual(png_size(os.path.join(work, "capture.png")), (1000, 800))
        self.assertEqual(png_size(os.path.join(work, "correlation.png")), (1000, 500))


# A stand-in for iio_readdev against a board that plays IIOSIM_RX back: the
# recording's DAC words scaled to the 12-bit ADC, looped, DELAY samples late,
# no noise; a recording that is not there stops it, as a bad setting does.
FAKE_READDEV = r"""#!/usr/bin/python3
import os, sys
import numpy as np
setting = os.environ["IIOSIM_RX"].split(",")
options = dict(o.split("=") for o in setting[1:])
try:
    words = np.fromfile(setting[0] + ".sigmf-data", dtype="<i2").reshape(-1, 2)
except OSError:
    sys.exit("iiosim: IIOSIM_RX: cannot open " + setting[0])
count = int(sys.argv[sys.argv.index("-s") + 1])
n = np.arange(count) - int(options.get("delay", 0))
(words[n % len(words)] // 16).astype("<i2").tofile(sys.stdout.buffer)
"""


@unittest.skipUnless(BUILD, "SUITE_BUILD_DIR not set")
class RunLoopTest(TempDirCase):
    """tools/run-loop's steps against a stand-in for the board's playback."""

    def run_loop(self, readdev):
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "iio_readdev"), "w") as f:
            f.write(readdev)
        os.chmod(os.path.join(bin_dir, "iio_readdev"), 0o755)
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])
        return subprocess.run([os.path.join(TOOLS, "run-loop"), BUILD, self.path("loop")],
                              capture_output=True, text=True, env=env, timeout=300)

    def test_the_loop_finds_the_delay(self):
        r = self.run_loop(FAKE_READDEV)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("peak lag:       +23\n", r.stdout)
        self.assertIn("the loop found the delay: lag +23", r.stdout)
        with open(self.path("loop/seq/received.txt")) as f:
            received = f.read().splitlines()
        with open(os.path.join(ROOT, "examples/loop/seq/seq1.txt")) as f:
            sent = f.read().splitlines()
        self.assertEqual(received, ["0\t0"] * 23 + sent[:139 - 23])
        self.assertEqual(png_size(self.path("loop/correlation.png")), (1000, 500))

    def test_a_board_without_playback_skips(self):
        for name, readdev in (("cannot start", "#!/bin/sh\nexit 127\n"),
                              ("ignores IIOSIM_RX", "#!/bin/sh\nhead -c 16 /dev/zero\n")):
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                r = self.run_loop(readdev)
                self.assertEqual(r.returncode, 77, r.stdout + r.stderr)
                self.assertIn("run-loop: skipped: ", r.stderr)


# A stand-in for a build whose board two processes share and whose cable
# delays the transmitter into the receiver: iiosim-run runs seqcaster (which
# only traces its push at stream sample FAKE_PUSH_AT and waits for SIGINT),
# iio_attr (the TX LO that seqcaster set, FAKE_TX_LO) and iio_readdev (what
# a cable of FAKE_DELAY samples gives from stream sample FAKE_REFILL_AT on);
# freqmatch is the real one. FAKE_NO_POSITIONS leaves the positions out of
# the traces.
FAKE_LIVE_RUNNER = r"""#!/usr/bin/python3
import os, signal, sys
import numpy as np
args, options = sys.argv[1:], {}
while args[0].startswith("--"):
    options[args[0]], args = args[1], args[2:]
env = os.environ
def traced(line):
    at = "" if env.get("FAKE_NO_POSITIONS") else " at=" + env["FAKE_%s_AT" % line.split()[0].upper()]
    with open(options["--trace"], "w") as f:
        f.write(line + at + "\n")
# The board build runs its programs through an emulator: the stand-in
# takes the program after it.
emulator = env.get("SUITE_EMULATOR", "").split()
if emulator and args[:len(emulator)] == emulator:
    args = args[len(emulator):]
name = os.path.basename(args[0])
if name == "true":
    sys.exit(0)
if name == "seqcaster":
    if options.get("--cable", "").split(",")[0] != "delay=" + env["FAKE_DELAY"]:
        sys.exit("seqcaster: no cable of FAKE_DELAY samples: %s" % options)
    signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGINT])
    traced("push cf-ad9361-dds-core-lpc 339 -> 1356")
    signal.sigwait([signal.SIGINT])
elif name == "iio_attr":
    if args[-1] == "frequency":
        print(env["FAKE_TX_LO"])
elif name == "iio_readdev":
    seq = np.loadtxt("seq/seq1.txt", dtype=int).reshape(-1, 2)
    buffer = np.vstack([np.zeros((100, 2), int), seq, np.zeros((100, 2), int)])
    count = int(args[args.index("-s") + 1])
    sent = int(env["FAKE_REFILL_AT"]) + np.arange(count) - int(env["FAKE_DELAY"]) - int(env["FAKE_PUSH_AT"])
    received = np.where((sent >= 0)[:, None], buffer[sent % len(buffer)], 0)
    traced("refill cf-ad9361-lpc -> %d" % (count * 4))
    received.astype("<i2").tofile(sys.stdout.buffer)
else:
    args = emulator + [env["REAL_BUILD"] + "/bin/freqmatch" if a.endswith("/bin/freqmatch") else a for a in args]
    os.execvpe(args[0], args, dict(env, LD_LIBRARY_PATH=env["REAL_BUILD"] + "/sim"))
"""


@unittest.skipUnless(BUILD, "SUITE_BUILD_DIR not set")
class RunLiveLoopTest(TempDirCase):
    """tools/run-live-loop's steps against a stand-in for a shared board with
    a cable: the window is found from the stream positions wherever the
    push and the first refill lie on the board's clock."""

    def run_live_loop(self, push_at, refill_at, **fake):
        build = self.path("build")
        os.makedirs(os.path.join(build, "bin"))
        for name, text in (("iiosim-run", FAKE_LIVE_RUNNER), ("seqcaster", "#!/bin/sh\n"), ("freqmatch", "#!/bin/sh\n")):
            with open(os.path.join(build, "bin", name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(build, "bin", name), 0o755)
        env = dict(os.environ, REAL_BUILD=BUILD, FAKE_DELAY="23", FAKE_TX_LO="2400000000",
                   FAKE_PUSH_AT=str(push_at), FAKE_REFILL_AT=str(refill_at))
        env.update(fake)
        return subprocess.run([os.path.join(TOOLS, "run-live-loop"), build, self.path("loop")],
                              capture_output=True, text=True, env=env, timeout=300)

    def test_the_delay_is_found_wherever_the_blocks_lie_in_the_stream(self):
        with open(os.path.join(ROOT, "examples/loop/seq/seq1.txt")) as f:
            sent = f.read().splitlines()
        for push_at, refill_at in ((0, 0), (1000, 1338), (123457, 200000)):
            with self.subTest(push_at=push_at, refill_at=refill_at):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                r = self.run_live_loop(push_at, refill_at)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("the live loop found the cable's delay: lag +23", r.stdout)
                with open(self.path("loop/seq/received.txt")) as f:
                    self.assertEqual(f.read().splitlines(), ["0\t0"] * 23 + sent[:139 - 23])

    def test_a_board_that_cannot_run_it_live_fails(self):
        for name, fake in (("each process its own board", {"FAKE_TX_LO": "2450000000"}),
                           ("no stream positions", {"FAKE_NO_POSITIONS": "1"})):
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                r = self.run_live_loop(0, 0, **fake)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn("run-live-loop: the board cannot run the loop live: ", r.stderr)


class InstallPackagesTest(TempDirCase):
    """The installer against stand-ins for dpkg-query and apt-get that log
    their calls; apt-get reports a held lock the first LOCKED calls."""

    def run_installer(self, locked, *packages, wait=5,
                      message="E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)"):
        bin_dir = self.path("bin")
        os.makedirs(bin_dir, exist_ok=True)
        log = self.path("apt.log")
        with open(os.path.join(bin_dir, "dpkg-query"), "w") as f:
            f.write('#!/bin/sh\ncase "$3" in installed-*) echo "install ok installed";; '
                    '*) echo "unknown ok not-installed";; esac\n')
        with open(os.path.join(bin_dir, "apt-get"), "w") as f:
            f.write(f'#!/bin/sh\necho "$*" >> {log}\n'
                    f'n=$(wc -l < {log})\n'
                    f'if [ "$n" -le {locked} ]; then\n'
                    f'  echo "{message}" >&2\n'
                    '  exit 100\nfi\n')
        for name in ("dpkg-query", "apt-get", "sudo"):
            path = os.path.join(bin_dir, name)
            if name == "sudo":
                with open(path, "w") as f:
                    f.write('#!/bin/sh\nexec "$@"\n')
            os.chmod(path, 0o755)
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"],
                   SUITE_APT_LOCK_WAIT=str(wait), SUITE_APT_LOCK_POLL="0.1")
        r = subprocess.run([os.path.join(TOOLS, "install-packages"), *packages],
                           capture_output=True, text=True, env=env, timeout=60)
        if not os.path.exists(log):
            return r, []
        with open(log) as f:
            return r, f.read().splitlines()

    def test_installed_packages_need_no_apt(self):
        r, calls = self.run_installer(0, "installed-a", "installed-b")
        self.assertEqual((r.returncode, calls), (0, []))

    def test_waits_for_the_lock_then_installs_what_is_missing(self):
        r, calls = self.run_installer(2, "installed-a", "new-b", "new-c")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("waiting for the package manager's lock", r.stdout)
        self.assertEqual(len(calls), 4)  # update twice refused, update, install
        self.assertTrue(calls[2].endswith("update -qq"))
        self.assertTrue(calls[3].endswith("install -y -qq --no-install-recommends new-b new-c"))
        self.assertIn("DPkg::Lock::Timeout=5", calls[3])

    def test_other_failures_end_at_once(self):
        # Not a lock held by another install: no waiting.
        r, calls = self.run_installer(10**6, "new-a", message="E: Unable to acquire the dpkg frontend lock "
                                      "(/var/lib/dpkg/lock-frontend), are you root?")
        self.assertEqual((r.returncode, len(calls)), (100, 1))
        self.assertNotIn("waiting", r.stdout)

    def test_refuses_what_is_no_package_name(self):
        # apt-get, run as root, would take "-..." for one of its options.
        for packages in (["--", "-o", "APT::Get::Show-Versions=1"], ["--", "new-a", "--purge"],
                         ["new-a", "--", "-y"], ["New-A"], ["new-a;b"], [""]):
            with self.subTest(packages):
                r, calls = self.run_installer(0, *packages)
                self.assertEqual((r.returncode, calls, r.stdout), (2, [], ""))
                self.assertTrue(r.stderr.startswith("install-packages: "), r.stderr)

    def test_gives_up_when_the_lock_stays_held(self):
        r, calls = self.run_installer(10**6, "new-a", wait=1)
        self.assertEqual(r.returncode, 100)
        self.assertIn("still held after 1 s", r.stderr)
        self.assertTrue(all(c.endswith("update -qq") for c in calls))


if __name__ == "__main__":
    unittest.main(verbosity=2)
