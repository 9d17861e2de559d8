#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Reads every attribute of xadc's temp0 and of ad9361-phy at once, through
libiio's _read_all calls (which the Python binding does not offer), from
the context at the URI in argv[1]; prints the status of each call, then
one NAME=VALUE line per attribute the calls reported."""
import ctypes
import sys

iio = ctypes.CDLL("libiio.so.0")
callback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t,
                            ctypes.c_void_p)
iio.iio_create_context_from_uri.restype = ctypes.c_void_p
iio.iio_create_context_from_uri.argtypes = [ctypes.c_char_p]
iio.iio_context_find_device.restype = ctypes.c_void_p
iio.iio_context_find_device.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
iio.iio_device_find_channel.restype = ctypes.c_void_p
iio.iio_device_find_channel.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_bool]
iio.iio_device_attr_read_all.argtypes = [ctypes.c_void_p, callback, ctypes.c_void_p]
iio.iio_channel_attr_read_all.argtypes = [ctypes.c_void_p, callback, ctypes.c_void_p]

lines = []


def keep(_owner, name, value, length, _data):
    lines.append(name.decode() + "=" + ctypes.string_at(value, length).split(b"\0")[0].decode())
    return 0


keep_callback = callback(keep)
context = iio.iio_create_context_from_uri(sys.argv[1].encode())
if not context:
    sys.exit("no context at " + sys.argv[1])
xadc = iio.iio_context_find_device(context, b"xadc")
phy = iio.iio_context_find_device(context, b"ad9361-phy")
print("channel", iio.iio_channel_attr_read_all(iio.iio_device_find_channel(xadc, b"temp0", False), keep_callback, None))
print("device", iio.iio_device_attr_read_all(phy, keep_callback, None))
print("\n".join(lines))
