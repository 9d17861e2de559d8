# SPDX-License-Identifier: GPL-2.0-or-later
"""Reading recordings of IQ samples for the suite's tools: SigMF recordings
of ci16_le samples (what the simulated board's IIOSIM_CAPTURE writes) and
raw interleaved 16-bit files (what iio_readdev writes), and the summary
that tools/sigmf-summary and tools/plot-capture print.
"""
import dataclasses
import json
import math
import os

import numpy as np

import toolkit

SIGMF_SUFFIXES = (".sigmf-meta", ".sigmf-data")


class RecordingError(toolkit.ToolError):
    """A recording that cannot be read; the text names the file and why."""


def sigmf_prefix(path):
    """PREFIX for PREFIX, PREFIX.sigmf-meta or PREFIX.sigmf-data."""
    for suffix in SIGMF_SUFFIXES:
        if path.endswith(suffix):
            return path[: -len(suffix)]
    return path


def is_sigmf(path):
    prefix = sigmf_prefix(path)
    return prefix != path or os.path.exists(prefix + ".sigmf-meta")


def read_words(path):
    """The little-endian 16-bit words of a file as (I, Q) pairs, int32."""
    data = toolkit.read_file(path, toolkit.RECORDING_LIMIT)
    if len(data) % 4:
        raise RecordingError(f"{path}: {len(data)} bytes is not a whole number of 4-byte IQ samples")
    return np.frombuffer(data, dtype="<i2").astype(np.int32).reshape(-1, 2)


def is_number(value):
    """A JSON number that a float holds: not NaN, not infinite, not huge."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    try:
        return math.isfinite(value)
    except OverflowError:
        return False


def shown(value):
    """A metadata value for a message: as JSON (escaped), cut when long."""
    text = json.dumps(value)
    return text if len(text) <= 60 else text[:60] + "..."


def check_meta(meta_path, meta):
    """Refuses metadata whose fields the tools use but cannot take."""
    if not isinstance(meta, dict) or not isinstance(meta.get("global"), dict):
        raise RecordingError(f"{meta_path}: no \"global\" object")
    glob = meta["global"]
    datatype = glob.get("core:datatype", "?")
    if datatype != "ci16_le":
        raise RecordingError(f"{meta_path}: {shown(datatype)} samples; only ci16_le is read")
    rate = glob.get("core:sample_rate")
    if rate is not None and not (is_number(rate) and rate > 0):
        raise RecordingError(f"{meta_path}: core:sample_rate {shown(rate)} "
                             "is not a positive number")
    captures = meta.get("captures", [])
    if not isinstance(captures, list) or not all(isinstance(c, dict) for c in captures):
        raise RecordingError(f"{meta_path}: \"captures\" is not a list of objects")
    for number, capture in enumerate(captures):
        frequency = capture.get("core:frequency", 0)
        start = capture.get("core:sample_start", 0)
        if not is_number(frequency):
            raise RecordingError(f"{meta_path}: capture {number}: core:frequency "
                                 f"{shown(frequency)} is not a number")
        if not (isinstance(start, int) and not isinstance(start, bool) and start >= 0):
            raise RecordingError(f"{meta_path}: capture {number}: core:sample_start "
                                 f"{shown(start)} is not a sample number")


def read_sigmf(path):
    """(prefix, metadata, samples) of a ci16_le SigMF recording."""
    prefix = sigmf_prefix(path)
    meta_path = prefix + ".sigmf-meta"
    text = toolkit.read_text(meta_path)
    try:
        meta = json.loads(text)
    except ValueError as e:
        raise RecordingError(f"{meta_path}: not JSON: {e}") from None
    except RecursionError:
        raise RecordingError(f"{meta_path}: not JSON: nested too deeply") from None
    check_meta(meta_path, meta)
    return prefix, meta, read_words(prefix + ".sigmf-data")


def sample_rate(meta):
    return meta["global"].get("core:sample_rate")


def carriers(meta):
    return sorted({c["core:frequency"] for c in meta.get("captures", []) if "core:frequency" in c})


def si(value, unit):
    for factor, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if abs(value) >= factor:
            return f"{value / factor:.6g} {prefix}{unit}"
    return f"{value:.6g} {unit}"


# How closely a recording must match its copy one period later.
MATCH = 0.8


def find_period(x):
    """Returns (period, strength): the lag and its autocorrelation relative to lag 0.

    The period is the shortest lag at which the samples come back nearly as
    strongly as at the highest peak of their cyclic autocorrelation, and
    where the recording and its copy that many samples later match where
    they overlap; without such a lag the recording repeats only as a whole.
    The match keeps the side lobes of one sequence between two zero runs
    from passing for a period.
    """
    n = len(x)
    if n < 2:
        return n, 0.0
    spectrum = np.fft.fft(x)
    # The real part: a period brings the samples back, not their negation.
    r = np.real(np.fft.ifft(spectrum * np.conj(spectrum)))
    if r[0] == 0:
        return n, 0.0
    r = r / r[0]
    best = r[1:].max()
    if best < 0.25:
        return n, 1.0
    # Local peaks only: neighbouring samples of a slow signal (a square
    # wave) look alike without being a period.
    peaks = (r[1:] >= 0.95 * best) & (r[1:] >= r[:-1]) & (r[1:] >= np.roll(r, -1)[1:])
    if not peaks.any():
        return n, 1.0  # a signal that only drifts away from itself: no lag brings it back
    lag = 1 + int(np.argmax(peaks))
    if overlap_match(x, lag) < MATCH:
        return n, 1.0
    return lag, float(r[lag])


def overlap_match(x, lag):
    """Normalised correlation of x[n + lag] with x[n] where both lie between
    the zero runs at either end: 1 for samples that repeat. A repeat needs
    two copies, so a stretch shorter than two lags matches nothing."""
    nonzero = np.flatnonzero(x)
    if len(nonzero) == 0 or nonzero[-1] - nonzero[0] + 1 < 2 * lag:
        return 0.0
    span = x[nonzero[0]: nonzero[-1] + 1]
    a, b = span[lag:], span[: len(span) - lag]
    energy = np.sqrt(np.sum(np.abs(a) ** 2) * np.sum(np.abs(b) ** 2))
    return float(np.abs(np.vdot(b, a)) / energy) if energy > 0 else 0.0


@dataclasses.dataclass
class Recording:
    """A recording as the summary and the plots take it."""
    name: str         # the prefix of a SigMF recording, the path of a raw file
    files: str        # the files it was read from, as the summary names them
    layout: str       # "ci16_le, 1 capture", "4 interleaved int16 channels: 2 IQ streams"
    rate: float       # samples per second, None when not given
    carriers: list    # the carriers in Hz that the metadata gives
    starts: list      # where each push (capture) starts, in samples
    streams: list     # (label, samples): "" for the only stream, else "channels 0, 1" and
                      # the like; samples an (n, 2) int32 array of I and Q
    bits: int         # 16 for DAC words, 12 for ADC values: full scale 2^(bits-1) - 1
    real: bool = False  # streams of real values (an odd channel count): Q is 0

    @property
    def full_scale(self):
        return (1 << (self.bits - 1)) - 1


def sigmf_recording(path):
    """The Recording of a ci16_le SigMF recording: 16-bit words, one IQ stream."""
    prefix, meta, iq = read_sigmf(path)
    captures = meta.get("captures", [])
    return Recording(name=prefix, files=f"{prefix}.sigmf-meta, {prefix}.sigmf-data",
                     layout=f"{meta['global'].get('core:datatype', '?')}, "
                            f"{len(captures)} capture{'s' if len(captures) != 1 else ''}",
                     rate=sample_rate(meta), carriers=carriers(meta),
                     starts=[c.get("core:sample_start", 0) for c in captures],
                     streams=[("", iq)], bits=16)


def raw_recording(path, rate, channels, bits):
    """The Recording of a raw file of `channels` interleaved little-endian
    int16 streams, as iio_readdev writes the channels it is given: IQ
    pairs (channels 0 and 1, 2 and 3, ...) when the count is even, else
    each channel a stream of its own with Q 0."""
    data = toolkit.read_file(path, toolkit.RECORDING_LIMIT)
    frame = 2 * channels
    if len(data) % frame:
        raise RecordingError(f"{path}: {len(data)} bytes is not a whole number of {frame}-byte samples "
                             f"({channels} int16 channels)")
    words = np.frombuffer(data, dtype="<i2").astype(np.int32).reshape(-1, channels)
    if channels % 2 == 0:
        pairs = channels // 2
        streams = [(f"channels {2 * k}, {2 * k + 1}" if pairs > 1 else "", words[:, 2 * k: 2 * k + 2])
                   for k in range(pairs)]
        kind = f"{pairs} IQ stream{'s' if pairs > 1 else ''}"
    else:
        streams = [(f"channel {k}" if channels > 1 else "",
                    np.column_stack([words[:, k], np.zeros(len(words), dtype=np.int32)]))
                   for k in range(channels)]
        kind = "real values, no IQ pairs"
    return Recording(name=path, files=f"{path} (raw)",
                     layout=f"{channels} interleaved int16 channel{'s' if channels > 1 else ''}: {kind}",
                     rate=rate, carriers=[], starts=[0], streams=streams, bits=bits,
                     real=channels % 2 == 1)


def add_raw_options(parser):
    """--raw and what a raw file does not say itself: rate, channels, width."""
    group = parser.add_argument_group("raw files (what iio_readdev writes)")
    group.add_argument("--raw", action="store_true",
                       help="read the input as interleaved little-endian int16 channels")
    group.add_argument("--rate", type=toolkit.finite_float, help="sample rate in Hz (default: not given)")
    group.add_argument("--channels", type=int, help="channels interleaved (default 2: one IQ stream)")
    group.add_argument("--bits", type=int, choices=(12, 16),
                       help="width of the values (default 12, the ADC's; 16 for full-scale words)")


def recording_of(parser, args, path):
    """The Recording that the arguments name: SigMF, or raw with --raw."""
    if not args.raw:
        for option in ("rate", "channels", "bits"):
            if getattr(args, option) is not None:
                parser.error(f"--{option} is for raw files (--raw); a SigMF recording gives its own")
        return sigmf_recording(path)
    if args.rate is not None and args.rate <= 0:
        parser.error("--rate must be positive")
    channels = 2 if args.channels is None else args.channels
    if not 1 <= channels <= 64:
        parser.error("--channels must be 1 to 64")
    return raw_recording(path, args.rate, channels, args.bits or 12)


def print_summary(rec):
    """The number of samples, the sample rate and carrier, and for each
    stream the peak amplitude, the zero runs at either end and the period
    found."""
    n = len(rec.streams[0][1])
    print(f"recording:      {rec.files}")
    print(f"samples:        {n} ({rec.layout})")
    print(f"sample rate:    {si(rec.rate, 'Hz') if rec.rate else 'not given'}")
    print(f"carrier:        {', '.join(si(c, 'Hz') for c in rec.carriers) if rec.carriers else 'not given'}")
    if n == 0:
        return
    for label, iq in rec.streams:
        if label:
            print(f"{label}:")
        print_stream_summary(iq, rec.rate, rec.bits)


def print_stream_summary(iq, rate, bits):
    i, q = iq[:, 0], iq[:, 1]
    x = i + 1j * q
    n = len(x)
    peak = int(max(np.abs(i).max(), np.abs(q).max()))
    scaled = f" ({peak / 16:g} in the 12-bit range)" if bits == 16 else ""
    print(f"peak amplitude: {peak} in {bits} bits{scaled}, peak magnitude {np.abs(x).max():.1f}")
    nonzero = np.flatnonzero(x)
    if len(nonzero) == 0:
        print("zero runs:      all samples are zero")
        return
    print(f"zero runs:      {nonzero[0]} samples before, {n - 1 - nonzero[-1]} after")
    span = nonzero[-1] - nonzero[0] + 1
    period, strength = find_period(x)
    if period == n:
        print(f"period found:   {n} samples: the recording repeats only as a whole")
    else:
        print(f"period found:   {period} samples, {span / period:.4g} periods between the zero runs "
              f"(autocorrelation {strength:.2f} of lag 0)")
        if rate:
            print(f"                {period / rate * 1e6:.4g} us at the sample rate")
