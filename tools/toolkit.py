# SPDX-License-Identifier: GPL-2.0-or-later
"""What the suite's Python tools share: reading an input file safely,
writing an output, number arguments that must be finite, the suite's
version, and a main that reports every failure as "TOOL: FILE: reason"
with status 1 (argparse gives 2 for wrong arguments), never a traceback.
"""
import argparse
import errno
import math
import os
import re
import stat
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The largest inputs read: text files (sample files, a sampler's output,
# recording metadata) and recordings of samples.
TEXT_LIMIT = 256 << 20
RECORDING_LIMIT = 1 << 30


class ToolError(Exception):
    """A failure reported as the tool's message and status 1; the text
    starts with the name of the file it concerns."""


def read_file(path, limit):
    """The bytes of the regular file `path`, at most `limit` of them.

    Opened without blocking, so that a FIFO without a writer cannot hold the
    open, and the type checked on what was opened, not on the name: a FIFO,
    a device or a directory is refused before anything is read from it.
    """
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as e:
        raise ToolError(f"{path}: {e.strerror}") from None
    try:
        info = os.fstat(fd)
        if stat.S_ISDIR(info.st_mode):
            raise ToolError(f"{path}: {os.strerror(errno.EISDIR)}")
        if not stat.S_ISREG(info.st_mode):
            raise ToolError(f"{path}: not a regular file")
        if info.st_size > limit:
            raise ToolError(f"{path}: {info.st_size} bytes; at most {limit >> 20} MiB are read")
        os.set_blocking(fd, True)
        # The file as it was when opened: one that grows is not followed.
        with os.fdopen(fd, "rb", closefd=False) as f:
            return f.read(info.st_size)
    except OSError as e:
        raise ToolError(f"{path}: {e.strerror}") from None
    finally:
        os.close(fd)


def read_text(path, limit=TEXT_LIMIT):
    """The text of a UTF-8 file, read as read_file reads it."""
    data = read_file(path, limit)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ToolError(f"{path}: not text (byte {e.start} is not UTF-8)") from None


def write_output(path, text):
    """Writes `text` to the file `path`, or to standard output for None."""
    name = path if path is not None else "standard output"
    try:
        if path is None:
            sys.stdout.write(text)
            sys.stdout.flush()
        else:
            with open(path, "w") as out:
                out.write(text)
    except BrokenPipeError:
        raise  # a reader that stopped early: run() ends quietly
    except OSError as e:
        raise ToolError(f"{name}: {e.strerror}") from None


def shown(text, limit=60):
    """A piece of an input for a message: escaped, and cut when long."""
    return repr(text if len(text) <= limit else text[:limit] + "...")


def finite_float(text):
    """argparse type: a number that is neither infinite nor NaN."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
    return value


def version():
    """The suite's version, as the project's CMakeLists.txt declares it."""
    try:
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            found = re.search(r"^project\(\S+\s+VERSION\s+([^\s)]+)", f.read(), re.MULTILINE)
    except (OSError, UnicodeDecodeError):
        found = None
    return found[1] if found else "unknown"


def add_version(parser, tool):
    parser.add_argument("--version", action="version", version=f"{tool} {version()}")


def fail(tool, message):
    print(f"{tool}: {message}", file=sys.stderr)
    sys.exit(1)


def run(tool, main):
    """Runs a tool's main: its failures become "TOOL: reason" and status 1."""
    try:
        main()
        sys.stdout.flush()
    except ToolError as e:
        fail(tool, str(e))
    except BrokenPipeError:
        # A reader that stopped early (| head) wants no more; say nothing.
        quiet_stdout()
        sys.exit(1)
    except OSError as e:
        # Named files are reported where they are opened; what is left is
        # the output that has no name.
        if e.filename is None:
            quiet_stdout()
        fail(tool, f"{e.filename or 'standard output'}: {e.strerror or e}")
    except MemoryError:
        fail(tool, "out of memory")
    except KeyboardInterrupt:
        sys.exit(130)
    except RecursionError:
        fail(tool, "input nested too deeply")
    except Exception as e:  # a fault of the tool: still a message, not a trace
        fail(tool, f"internal error: {type(e).__name__}: {e}")


def quiet_stdout():
    """Points standard output at /dev/null, so that the interpreter's last
    flush of what could not be written adds no second message."""
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
    except (OSError, ValueError):
        pass
