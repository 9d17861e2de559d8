# SPDX-License-Identifier: GPL-2.0-or-later
"""Reading recordings of IQ samples for the suite's tools: SigMF recordings
of ci16_le samples (what the simulated board's IIOSIM_CAPTURE writes) and
raw interleaved 16-bit files (what iio_readdev writes for two channels),
and the summary that tools/sigmf-summary and tools/plot-capture print.
"""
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


def print_summary(prefix, meta, iq):
    """The number of samples, the zero runs at either end, the peak amplitude,
    the period found, and the sample rate and carrier from the metadata."""
    glob = meta["global"]
    datatype = glob.get("core:datatype", "?")
    i, q = iq[:, 0], iq[:, 1]
    x = i + 1j * q
    n = len(x)
    captures = meta.get("captures", [])

    print(f"recording:      {prefix}.sigmf-meta, {prefix}.sigmf-data")
    print(f"samples:        {n} ({datatype}, {len(captures)} capture{'s' if len(captures) != 1 else ''})")
    rate = sample_rate(meta)
    print(f"sample rate:    {si(rate, 'Hz') if rate else 'not given'}")
    found = carriers(meta)
    print(f"carrier:        {', '.join(si(c, 'Hz') for c in found) if found else 'not given'}")
    if n == 0:
        return
    peak = int(max(np.abs(i).max(), np.abs(q).max()))
    print(f"peak amplitude: {peak} in 16 bits ({peak / 16:g} in the 12-bit range), "
          f"peak magnitude {np.abs(x).max():.1f}")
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
