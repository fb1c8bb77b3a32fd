"""JBIG (ITU-T T.82) bi-level image coding and its fax profile (T.85) for numpy, Pillow
and tifffile, over the project's C library (lib/jbigcodec.h).

numpy
    decode(data) -> array           one bit per pixel: dtype bool, True = black (as in
                                    PBM), or packed rows (packed=True, numpy.packbits'
                                    layout); gray: uint8 up to 8 bits, uint16 up to 16,
                                    uint32 above, the stream's sample values
    info(data) -> dict              the header's facts and how the stream ends
    encode(array, ...) -> bytes     the standard stream (a "BIE"), or the fax profile's
    Decoder()                       streaming decoding, for fax streams of unknown length:
                                    every row kept, or handed out and forgotten
    iter_rows(file)                 the rows of a stream in blocks, decoded a little ahead
                                    of the caller: memory of the width, whatever the height
    Encoder(width, ...)             streaming encoding: rows pushed as they come, the
                                    height known at the start or only at the end
Pillow
    Importing the package registers the format "JBIG" (.jbg, .jbig, .bie):
    PIL.Image.open reads modes "1", "L" and "I;16" (draft() picks a resolution layer,
    so thumbnail() decodes no more than it needs); Image.save writes them, with the
    options of encode() as save options.
tifffile
    register_tifffile() makes tifffile read TIFF compression 34661 (JBIG) and 9 (JBIG,
    the fax profile) through this codec and write gray pages with 34661; write_tiff()
    writes bi-level pages with either (9: the fax profile's stream, one bit only).

Safe by default: a stream whose delivered layer has more than DEFAULT_MAX_PIXELS pixels
is refused (max_pixels sets another limit; 0 or None: none), and no pixels are allocated
before the limit is checked. Every failure of the codec, and every argument it cannot
take, raises JBIGError (a ValueError) carrying the library's code and sentence, or
MemoryError when memory ran out. Coding releases the GIL.
"""

from __future__ import annotations

import numpy as _numpy

from . import _jbigcodec

# The library's result codes (lib/jbigcodec.h), as JBIGError.code carries them, and the
# header's Order and Options bits, as info() gives them.
from ._jbigcodec import (  # noqa: E402
    ERR_NOMEM, ERR_ARGUMENT, ERR_FORMAT, ERR_UNSUPPORTED, ERR_DATA, ERR_TRUNCATED, ERR_STRIPE_END,
    ERR_ABORTED, ERR_LIMIT, ERR_BUFFER, ERR_STATE, ERR_CALLBACK, ERR_HEIGHT,
    ORDER_HITOLO, ORDER_SEQ, ORDER_ILEAVE, ORDER_SMID,
    OPT_LRLTWO, OPT_VLENGTH, OPT_TPDON, OPT_TPBON, OPT_DPON, OPT_DPPRIV, OPT_DPLAST,
)

__all__ = [
    "JBIGError",
    "Decoder",
    "iter_rows",
    "decode",
    "encode",
    "Encoder",
    "info",
    "register_tifffile",
    "write_tiff",
    "TIFF_COMPRESSIONS",
    "DEFAULT_MAX_PIXELS",
    "DEFAULT_MAX_MEMORY",
    "LIBRARY_VERSION",
    "ERR_NOMEM", "ERR_ARGUMENT", "ERR_FORMAT", "ERR_UNSUPPORTED", "ERR_DATA", "ERR_TRUNCATED",
    "ERR_STRIPE_END", "ERR_ABORTED", "ERR_LIMIT", "ERR_BUFFER", "ERR_STATE", "ERR_CALLBACK", "ERR_HEIGHT",
    "ORDER_HITOLO", "ORDER_SEQ", "ORDER_ILEAVE", "ORDER_SMID",
    "OPT_LRLTWO", "OPT_VLENGTH", "OPT_TPDON", "OPT_TPBON", "OPT_DPON", "OPT_DPPRIV", "OPT_DPLAST",
]

__version__ = _jbigcodec.VERSION
#: The version of the C library compiled into the extension.
LIBRARY_VERSION: str = _jbigcodec.VERSION
#: The pixel limit of decode(), Decoder and the Pillow plugin when the caller sets none.
DEFAULT_MAX_PIXELS: int = _jbigcodec.DEFAULT_MAX_PIXELS
#: The working memory a decoder may take when the caller sets no other limit.
DEFAULT_MAX_MEMORY: int = _jbigcodec.DEFAULT_MAX_MEMORY


class JBIGError(ValueError):
    """A failure of the codec: ``code`` is the library's negative result code (the
    ``ERR_*`` constants of this module), ``message`` its sentence."""

    def __init__(self, code: int, message: str | None = None) -> None:
        if message is None:
            message = _jbigcodec.error_text(code)
        super().__init__(code, message)
        self.code = code
        self.message = message

    def __str__(self) -> str:
        return f"{self.message} (JBIG error {self.code})"


_jbigcodec._set_error_class(JBIGError)


def _argument(message: str) -> JBIGError:
    return JBIGError(ERR_ARGUMENT, message)


def _raise(code: int) -> None:
    if code == ERR_NOMEM:
        raise MemoryError(_jbigcodec.error_text(code))
    raise JBIGError(code)


def _is_int(value: object) -> bool:
    return isinstance(value, (int, _numpy.integer)) and not isinstance(value, bool)


def _layer(layer: int | None) -> int:
    if layer is None:
        return _jbigcodec.LAYER_FULL
    if not _is_int(layer) or layer < 0:
        raise _argument(f"layer must be None or a layer number of 0 and above, not {layer!r}")
    return min(int(layer), _jbigcodec.LAYER_FULL)


def _limit(name: str, value: int | None) -> int:
    """The library's form of a limit: 0 = none."""
    if value is None:
        return 0
    if not _is_int(value) or value < 0 or value >= 2**64:
        raise _argument(f"{name} must be None, 0 (no limit) or a positive integer, not {value!r}")
    return int(value)


def _memory(value: int | None) -> int:
    """-1: the library's default (None); 0: no limit."""
    return -1 if value is None else _limit("max_memory", value)


def _threads(value: int | None) -> int:
    if value is None:
        return -1
    if not _is_int(value) or value < 0:
        raise _argument(f"threads must be None, 0 (the machine's cores) or a positive count, not {value!r}")
    return int(value)


def _decoder_settings(layer: int | None, max_pixels: int | None, max_memory: int | None, white_is_1: bool,
                      threads: int | None) -> object:
    return _jbigcodec.DecoderSettings(_layer(layer), _limit("max_pixels", max_pixels), _memory(max_memory),
                                      bool(white_is_1), _threads(threads))


def _sample_dtype(bits_per_pixel: int) -> _numpy.dtype:
    if bits_per_pixel <= 8:
        return _numpy.dtype(_numpy.uint8)
    if bits_per_pixel <= 16:
        return _numpy.dtype("=u2")
    return _numpy.dtype("=u4")


def _pixel_dtype(bits_per_pixel: int, packed: bool) -> _numpy.dtype:
    if bits_per_pixel == 1:
        return _numpy.dtype(_numpy.uint8 if packed else _numpy.bool_)
    return _sample_dtype(bits_per_pixel)


def _no_rows(width: int | None, bits_per_pixel: int, packed: bool) -> _numpy.ndarray:
    columns = width or 0
    if bits_per_pixel == 1 and packed:
        columns = (columns + 7) // 8
    return _numpy.zeros((0, columns), _pixel_dtype(bits_per_pixel, packed))


def info(data: object) -> dict:
    """The facts of the stream in ``data`` (any bytes-like object): a dict with width,
    height (None when the header says "not known yet" and no NEWLEN came),
    header_height, bits_per_pixel, layers, layer_sizes (a list of (width, height), the
    smallest first; empty while the height is not known), rows_per_stripe, stripes,
    max_at_offset, order and options (the header's bits), has_palette, supported
    (False: a valid header this library cannot decode), end ("complete", "trailing",
    "stripe", "cut", "aborted" or "damaged", from a scan of the marker segments) and
    stream_bytes. Raises JBIGError when ``data`` is not a JBIG stream or is shorter
    than its 20-byte header."""
    return _jbigcodec.info(data)


def _check_out(out: object, data: object, layer: int, packed: bool) -> _numpy.ndarray:
    """The caller's array for decode(out=...), held against the stream's header."""
    if not isinstance(out, _numpy.ndarray):
        raise _argument(f"out must be a numpy array, not {type(out).__name__}")
    facts = info(data)
    bits = facts["bits_per_pixel"]
    shift = max(0, facts["layers"] - 1 - layer)
    width = -(-facts["width"] // (1 << shift)) if shift < 64 else 1
    columns = (width + 7) // 8 if bits == 1 and packed else width
    want = _pixel_dtype(bits, packed)
    if out.ndim != 2 or out.shape[1] != columns or out.dtype != want:
        raise _argument(f"out must be a 2-D array of {want} with {columns} columns, "
                        f"not {out.dtype} of shape {out.shape}")
    if not out.flags.writeable or out.strides[1] != out.itemsize or out.strides[0] < 0:
        raise _argument("out must be writable, its rows contiguous and in order")
    if facts["height"] is not None and facts["layer_sizes"]:
        height = facts["layer_sizes"][min(layer, facts["layers"] - 1)][1]
        if out.shape[0] < height:
            raise JBIGError(ERR_BUFFER, f"out has {out.shape[0]} rows, the image {height}")
    return out


def decode(
    data: object,
    layer: int | None = None,
    *,
    max_pixels: int | None = DEFAULT_MAX_PIXELS,
    max_memory: int | None = None,
    packed: bool = False,
    out: _numpy.ndarray | None = None,
    partial: bool = False,
    white_is_1: bool = False,
    threads: int | None = None,
):
    """Decodes the whole stream in ``data`` (any bytes-like object) into an array of
    shape (rows, columns).

    One bit per pixel gives dtype bool, True = black, or with ``packed`` the rows as
    numpy.packbits packs them (uint8, the first pixel in the high bit, 1 = black);
    several bits per pixel give the samples as uint8 (up to 8 bits), uint16 (up to 16)
    or uint32. ``layer`` picks a resolution layer (0 is the smallest; None or a larger
    number: the full size).

    ``max_pixels`` refuses (JBIGError, code ERR_LIMIT) a stream whose delivered layer has
    more pixels (DEFAULT_MAX_PIXELS, the library's, unless set; 0 or None: no limit),
    ``max_memory`` one whose decoding needs more working memory (None: the library's
    default, DEFAULT_MAX_MEMORY; 0: none); nothing is allocated for the pixels before the
    check, and rows whose count the header does not fix take memory as they come. A
    stream whose header says its height is not known yet (a fax page) ends after any
    complete stripe. ``white_is_1``: one-bit pixels with 1 (True) = white, as TIFF's
    MinIsBlack and Pillow's mode "1" have them. ``threads``: threads for the bit planes
    of a gray stream (None: the library's default, 1; 0: the machine's cores).

    ``out``: a caller's array to decode into (the dtype above, the layer's width in
    columns, at least its height in rows); the result is then ``out`` or its first rows.

    A stream that is cut, damaged or aborted raises JBIGError; with ``partial=True`` the
    result is instead ``(image, error)``: the rows that came, and the JBIGError (None
    when the image is complete)."""
    level = _layer(layer)
    if out is not None:
        try:
            out = _check_out(out, data, level, packed)
        except JBIGError as error:
            if partial and error.code != ERR_ARGUMENT:
                return out[:0], error
            raise
    settings = _decoder_settings(layer, max_pixels, max_memory, white_is_1, threads)
    result, pixels, width, rows, bits = _jbigcodec.decode(data, settings, not packed, out)
    if out is not None:
        pixels = out if rows == len(out) else out[:rows]
    elif pixels is None:
        pixels = _no_rows(width, bits or 1, packed)
    if result < 0:
        if not partial or result == ERR_NOMEM:
            _raise(result)
        return pixels, JBIGError(result)
    return (pixels, None) if partial else pixels


_GRAY_DEPTHS = frozenset(range(1, 9)) | {12, 16, 24, 32}


def _library_rows(array: object, bits_per_pixel: int | None, packed: bool,
                  width: int | None) -> tuple[_numpy.ndarray, int, int, int]:
    """(rows as the library takes them, width, height, bits per pixel) of an image."""
    a = _numpy.asarray(array)
    if a.ndim != 2:
        raise _argument(f"an image is a 2-D array (rows, columns), not of shape {a.shape}")
    if packed:
        if a.dtype != _numpy.uint8 or bits_per_pixel not in (None, 1):
            raise _argument(f"packed rows are uint8 of one bit per pixel, not {a.dtype}")
        height, columns = a.shape
        width = 8 * columns if width is None else width
        if not _is_int(width) or not 0 < width <= 8 * columns or (width + 7) // 8 != columns:
            raise _argument(f"packed rows of {columns} bytes hold a width of {8 * columns - 7} to {8 * columns}, "
                            f"not {width!r}")
        rows = _numpy.ascontiguousarray(a)
        if width % 8 and _numpy.any(rows[:, -1] & (0xFF >> (width % 8))):
            # The bits after the last pixel are 0 in the library's rows.
            rows = rows.copy()
            rows[:, -1] &= (0xFF << (8 - width % 8)) & 0xFF
        return rows, int(width), height, 1
    if width is not None:
        raise _argument("width is given for packed rows only (packed=True)")
    if a.dtype.kind not in "bui":
        raise _argument(f"an image has bool or integer samples, not {a.dtype}")
    height, width = a.shape
    if bits_per_pixel is None:
        if a.dtype.kind == "b":
            bits_per_pixel = 1
        elif a.dtype.itemsize <= 2 and a.dtype.kind == "u":
            bits_per_pixel = 8 * a.dtype.itemsize
        else:
            raise _argument(f"give bits_per_pixel for an image of {a.dtype}")
    if bits_per_pixel not in _GRAY_DEPTHS:
        raise _argument(f"bits_per_pixel must be 1 to 8, 12, 16, 24 or 32, not {bits_per_pixel!r}")
    if a.size and a.dtype.kind != "b":
        low, high = int(a.min()), int(a.max())
        if low < 0 or high >= 1 << bits_per_pixel:
            raise _argument(f"samples of {bits_per_pixel} bits lie in 0 .. {(1 << bits_per_pixel) - 1}, "
                            f"not {low} .. {high}")
    if bits_per_pixel == 1:
        rows = _numpy.packbits(a.astype(_numpy.bool_, copy=False), axis=1)
    else:
        rows = _numpy.ascontiguousarray(a, dtype=_sample_dtype(bits_per_pixel))
    return _numpy.ascontiguousarray(rows), width, height, bits_per_pixel


_SETTING_NAMES = ("layers", "rows_per_stripe", "typical_prediction", "two_line_template", "max_at_offset")


def _encoder_settings(fax: bool, given: dict, white_is_1: bool, threads: int | None) -> object:
    """The library's settings: -1 where none is given (the library's or the profile's)."""
    for name, low, high in (("layers", 1, _jbigcodec.MAX_LAYERS), ("rows_per_stripe", 0, 2**32 - 1),
                            ("max_at_offset", 0, _jbigcodec.MAX_AT_OFFSET)):
        value = given.get(name)
        if value is not None and (not _is_int(value) or not low <= value <= high):
            raise _argument(f"{name} must be an integer of {low} to {high}, not {value!r}")
    if fax and given.get("layers", 1) != 1:
        raise _argument("the fax profile has one layer")

    def number(name: str) -> int:
        value = given.get(name)
        return -1 if value is None else int(value)

    return _jbigcodec.EncoderSettings(bool(fax), number("layers"), number("rows_per_stripe"),
                                      number("typical_prediction"), number("two_line_template"),
                                      number("max_at_offset"), bool(white_is_1), _threads(threads))


def encode(
    array: object,
    *,
    layers: int | None = None,
    rows_per_stripe: int | None = None,
    typical_prediction: bool | None = None,
    two_line_template: bool | None = None,
    max_at_offset: int | None = None,
    bits_per_pixel: int | None = None,
    fax: bool = False,
    variable_length: bool = False,
    packed: bool = False,
    width: int | None = None,
    white_is_1: bool = False,
    threads: int | None = None,
) -> bytes:
    """Encodes a 2-D array (rows, columns) as a JBIG stream.

    A bool array is one bit per pixel, True = black (``white_is_1``: True = white). With
    bits_per_pixel=1 an integer array of 0 and 1 is too; with ``packed=True`` a uint8
    array of rows as numpy.packbits packs them (``width``: the pixels of a row, default 8
    per byte). Otherwise the samples are gray of ``bits_per_pixel`` bits (1 to 8, 12,
    16, 24 or 32; None: 8 for uint8, 16 for uint16); a sample out of its range raises
    JBIGError. The image, and its smallest layer, must be at least 8 x 8 pixels.

    ``layers``: resolution layers, 1 (default) to 256; ``rows_per_stripe``: rows per
    stripe of the smallest layer, 0 (default) = the library's choice;
    ``typical_prediction`` (default True), ``two_line_template`` (default False) and
    ``max_at_offset`` (0 to 32, default 8) as the header's TPBON/TPDON, LRLTWO and MX.
    ``fax=True``: the fax profile's stream (one bit per pixel, one layer; the other
    settings within the profile). ``variable_length=True``: the stream a fax machine
    sends, the header's height "not known yet" and the real one in a NEWLEN at the end
    (one layer). ``threads``: threads for the bit planes of a gray image."""
    given = {name: value for name, value in (("layers", layers), ("rows_per_stripe", rows_per_stripe),
                                             ("typical_prediction", typical_prediction),
                                             ("two_line_template", two_line_template),
                                             ("max_at_offset", max_at_offset)) if value is not None}
    rows, width, height, bits = _library_rows(array, bits_per_pixel, packed, width)
    if width >= 2**32 or height >= 2**32 - 1:
        raise _argument("an image has fewer than 2**32 - 1 rows and 2**32 columns")
    if fax and bits != 1:
        raise _argument(f"the fax profile is one bit per pixel, not {bits}")
    encoder = _jbigcodec.StreamEncoder(_encoder_settings(fax, given, white_is_1, threads))
    head = encoder.start(width, None if variable_length else height, bits)
    body = encoder.push(rows, height, int(rows.strides[0]) if height else 0)
    return head + body + encoder.finish()


class Encoder:
    """Encodes an image pushed a block of rows at a time, for pages whose height is not
    known when they start (a scanner, a fax line): ``push(rows)`` codes the rows (a 2-D
    array as encode() takes them) and returns the stream they completed, the header
    first; ``finish()`` returns the rest. ``height`` None: not known yet (the header says
    so and finish() writes the real height, one layer only); a known height must get
    all its rows. ``width`` and ``bits_per_pixel`` (default 1) give the rows' form;
    ``packed``, ``white_is_1``, ``fax``, ``threads`` and the settings as for encode().
    A single layer goes out stripe by stripe as its rows come; several layers at
    finish()."""

    def __init__(self, width: int, height: int | None = None, bits_per_pixel: int = 1, *, fax: bool = False,
                 packed: bool = False, white_is_1: bool = False, threads: int | None = None,
                 **settings: object) -> None:
        unknown = set(settings) - set(_SETTING_NAMES)
        if unknown:
            raise _argument(f"unknown settings: {', '.join(sorted(unknown))}")
        if bits_per_pixel not in _GRAY_DEPTHS:
            raise _argument(f"bits_per_pixel must be 1 to 8, 12, 16, 24 or 32, not {bits_per_pixel!r}")
        if fax and bits_per_pixel != 1:
            raise _argument(f"the fax profile is one bit per pixel, not {bits_per_pixel}")
        for name, value in (("width", width), ("height", height)):
            if value is not None and (not _is_int(value) or not 0 < value < 2**32 - 1):
                raise _argument(f"{name} must be a positive integer below 2**32 - 1, not {value!r}")
        self.width, self.height, self.bits_per_pixel = int(width), height, bits_per_pixel
        self._packed = bool(packed)
        self._encoder = _jbigcodec.StreamEncoder(_encoder_settings(fax, settings, white_is_1, threads))
        self._head = self._encoder.start(self.width, None if height is None else int(height), bits_per_pixel)
        self.rows = 0

    def push(self, rows: object) -> bytes:
        """Codes the rows; returns the bytes of the stream they completed."""
        a = _numpy.asarray(rows)
        if a.ndim != 2 or not len(a):
            raise _argument(f"rows are a 2-D array of one row or more, not of shape {a.shape}")
        block, width, count, bits = _library_rows(a, self.bits_per_pixel if not self._packed else None, self._packed,
                                                  self.width if self._packed else None)
        if width != self.width or bits != self.bits_per_pixel:
            raise _argument(f"rows of {self.width} pixels of {self.bits_per_pixel} bits, not {width} of {bits}")
        out = self._head + self._encoder.push(block, count, int(block.strides[0]))
        self._head = b""
        self.rows += count
        return out

    def finish(self) -> bytes:
        """Ends the image; returns the rest of the stream."""
        out = self._head + self._encoder.finish()
        self._head = b""
        return out


class Decoder:
    """Decodes a stream handed in pieces of any size, as they come (a fax line, a socket).

    ``feed(data)`` returns the rows that became complete (an array of shape (n, width), of
    the dtype decode() gives; no rows yet: shape (0, 0) before the header); ``finish()``
    says the input has ended. ``layer``, ``max_pixels``, ``max_memory``, ``packed``,
    ``white_is_1`` and ``threads`` as for decode().

    By default every row is kept as well, and ``image`` gives them all. ``keep=False``
    forgets each row once handed out, so that a stream of any length takes memory that
    depends on its width only. ``on_rows``: a callable that gets the rows while the
    stream is decoded, ``on_rows(rows, first_row)``, in blocks of ``block_rows`` rows
    (default: about 1 MiB of them; the last block of a feed that fails, and that of
    finish(), may be shorter); feed() then returns no rows. An exception it raises stops
    the decoder and comes out of feed() or finish().

    After any failure ``image`` holds exactly the rows that came (``rows`` of them). The
    GIL is released while it decodes; one Decoder must not be fed from two threads at
    once (JBIGError ERR_STATE).
    """

    def __init__(
        self,
        layer: int | None = None,
        *,
        max_pixels: int | None = DEFAULT_MAX_PIXELS,
        max_memory: int | None = None,
        packed: bool = False,
        keep: bool = True,
        on_rows: object = None,
        block_rows: int | None = None,
        white_is_1: bool = False,
        threads: int | None = None,
    ) -> None:
        if on_rows is not None and not callable(on_rows):
            raise _argument("on_rows must be a callable: on_rows(rows, first_row)")
        if block_rows is not None and (not _is_int(block_rows) or block_rows < 1):
            raise _argument(f"block_rows must be a positive integer, not {block_rows!r}")
        self._packed = bool(packed)
        self._keep = bool(keep)
        self._on_rows = on_rows
        self._parts: list[_numpy.ndarray] = []
        if self._keep and on_rows is not None:
            # Not over self: the extension holds the callable, out of the collector's sight.
            user, parts = on_rows, self._parts

            def on_rows(rows: _numpy.ndarray, first_row: int) -> None:
                parts.append(rows)
                user(rows, first_row)

        self._decoder = _jbigcodec.StreamDecoder(
            _decoder_settings(layer, max_pixels, max_memory, white_is_1, threads), not self._packed, on_rows,
            int(block_rows or 0),
        )
        self._done = False
        self._finished = False
        self._trailing = 0

    def _take(self, raw: _numpy.ndarray | None) -> _numpy.ndarray:
        if raw is None:
            return _no_rows(None, 1, self._packed)
        if self._keep and len(raw):
            self._parts.append(raw)
        return raw

    def feed(self, data: object) -> _numpy.ndarray:
        """Feeds the bytes; returns the rows they completed. Bytes after the end of the
        image are not consumed (``trailing`` counts them). Raises JBIGError on damaged
        data or a limit, after the rows that came before the fault are kept (and handed
        to on_rows); the decoder then refuses further bytes."""
        if self._finished:
            raise JBIGError(ERR_STATE, "feed after finish")
        size = memoryview(data).nbytes
        status, raw, consumed = self._decoder.feed(data)
        rows = self._take(raw)
        if status == _jbigcodec.DONE:
            self._done = True
            self._trailing += size - consumed
        if status < 0:
            _raise(status)
        return rows

    def finish(self) -> _numpy.ndarray | None:
        """The input has ended: returns the whole image (all rows delivered; None with
        keep=False). A stream whose header says its height is not known, ending after a
        complete stripe without NEWLEN, is complete (a fax page); any other stream that
        ends early raises JBIGError (ERR_TRUNCATED, ERR_STRIPE_END, ERR_ABORTED), after
        which ``image`` still gives the rows that came."""
        if not self._finished:
            self._finished = True
            status, raw = self._decoder.finish()
            self._take(raw)
            if status < 0:
                _raise(status)
        return self.image if self._keep else None

    @property
    def image(self) -> _numpy.ndarray:
        """The rows delivered so far, as one array (keep=True only)."""
        if not self._keep:
            raise JBIGError(ERR_STATE, "this Decoder keeps no rows (keep=False)")
        rows = self.rows
        if not self._parts:
            facts = self._decoder.info()
            return _no_rows(self.width, facts["bits_per_pixel"] if facts else 1, self._packed)
        if len(self._parts) > 1:
            self._parts[:] = [_numpy.concatenate(self._parts)]
        # A NEWLEN may have cut rows already kept.
        if len(self._parts[0]) > rows:
            self._parts[0] = self._parts[0][:rows]
        return self._parts[0]

    @property
    def info(self) -> dict | None:
        """The header's facts (as info(), without end; stream_bytes: the bytes the decoder
        has taken so far), None before the header is in."""
        return self._decoder.info()

    @property
    def width(self) -> int | None:
        """Columns of the layer delivered; None before the header."""
        out = self._decoder.output()
        return None if out is None else out[0]

    @property
    def height(self) -> int | None:
        """Rows of the layer delivered as known now; None before the header, or while a
        fax stream's height is not known."""
        out = self._decoder.output()
        return None if out is None else out[1]

    @property
    def rows(self) -> int:
        """Rows delivered so far (those past a height that NEWLEN set later excepted)."""
        out = self._decoder.output()
        return 0 if out is None else out[2]

    @property
    def done(self) -> bool:
        """True once the image is complete."""
        return self._done

    @property
    def trailing(self) -> int:
        """Bytes fed after the end of the image, not consumed."""
        return self._trailing


def iter_rows(source: object, layer: int | None = None, *, piece: int = 1 << 16, block_rows: int | None = None,
              **options: object):
    """Yields the rows of the stream read from ``source`` (a binary file, or an iterable
    of bytes-like pieces) as ``(first_row, rows)`` blocks of ``block_rows`` rows (default:
    about 1 MiB of them), forgetting each: the stream is decoded on a thread of its own
    at most two blocks ahead of the caller, so that memory depends on the width only,
    whatever the height. ``layer`` and ``options`` (max_pixels, packed, white_is_1, ...)
    as for Decoder. A failure is raised after the blocks of the rows that came.
    Leaving the loop early stops the decoding."""
    import queue
    import threading

    if hasattr(source, "read"):
        def pieces():
            while True:
                data = source.read(piece)
                if not data:
                    return
                yield data
    else:
        def pieces():
            yield from source

    ready: queue.Queue = queue.Queue(maxsize=2)
    stop = threading.Event()
    end = object()

    class Stopped(Exception):
        pass

    def put(item: object) -> None:
        while not stop.is_set():
            try:
                ready.put(item, timeout=0.05)
                return
            except queue.Full:
                pass
        raise Stopped

    def work() -> None:
        try:
            decoder = Decoder(layer, keep=False, block_rows=block_rows,
                              on_rows=lambda rows, first: put((first, rows)), **options)
            for data in pieces():
                decoder.feed(data)
                if decoder.done:
                    break
            decoder.finish()
            put((end, None))
        except Stopped:
            pass
        except BaseException as failure:  # handed to the caller's thread
            try:
                put((end, failure))
            except Stopped:
                pass

    worker = threading.Thread(target=work, name="jbigcodec.iter_rows", daemon=True)
    worker.start()
    try:
        while True:
            first, rows = ready.get()
            if first is end:
                if rows is not None:
                    raise rows
                return
            yield first, rows
    finally:
        stop.set()
        worker.join()


from ._tiff import TIFF_COMPRESSIONS, register_tifffile, write_tiff  # noqa: E402

# ---- Pillow -------------------------------------------------------------------------------

try:
    from PIL import Image as _PILImage
except ImportError:  # Pillow is optional
    _PILImage = None

if _PILImage is not None:
    from ._pillow import JbigImageFile  # noqa: E402

    __all__ += ["JbigImageFile"]

del annotations  # the compiler's switch, not a name of the package
