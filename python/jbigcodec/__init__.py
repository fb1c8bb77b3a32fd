"""JBIG (ITU-T T.82) bi-level image coding and its fax profile (T.85) for numpy, Pillow
and tifffile, over the project's C library (lib/jbigcodec.h).

numpy
    decode(data) -> array           one bit per pixel: dtype bool, True = black (as in
                                    PBM); gray: uint8 up to 8 bits, uint16 up to 16,
                                    uint32 above, the stream's sample values
    info(data) -> dict              the header's facts and how the stream ends
    encode(array, ...) -> bytes     the standard stream (a "BIE")
    Decoder()                       streaming decoding, for fax streams of unknown length
Pillow
    Importing the package registers the format "JBIG" (.jbg, .jbig, .bie):
    PIL.Image.open reads modes "1", "L" and "I;16"; Image.save writes them, with the
    options of encode() as save options.
tifffile
    register_tifffile() makes tifffile read and write TIFF compression 34661 (JBIG)
    and 9 (JBIG, T.85 profile) through this codec.

Every failure of the codec, and every argument it cannot take, raises JBIGError (a
ValueError) carrying the library's code and sentence. Coding releases the GIL.
"""

from __future__ import annotations

from typing import Any, Iterable, Optional

import numpy

from . import _jbigcodec

__all__ = [
    "JBIGError",
    "Decoder",
    "decode",
    "encode",
    "info",
    "register_tifffile",
    "LIBRARY_VERSION",
]

__version__ = _jbigcodec.VERSION
#: The version of the C library compiled into the extension.
LIBRARY_VERSION: str = _jbigcodec.VERSION

# The library's result codes (lib/jbigcodec.h), as JBIGError.code carries them, and the
# header's Order and Options bits, as info() gives them.
from ._jbigcodec import (  # noqa: E402
    ERR_NOMEM, ERR_ARGUMENT, ERR_FORMAT, ERR_UNSUPPORTED, ERR_DATA, ERR_TRUNCATED, ERR_STRIPE_END,
    ERR_ABORTED, ERR_LIMIT, ERR_BUFFER, ERR_STATE, ERR_CALLBACK, ERR_HEIGHT,
    ORDER_HITOLO, ORDER_SEQ, ORDER_ILEAVE, ORDER_SMID,
    OPT_LRLTWO, OPT_VLENGTH, OPT_TPDON, OPT_TPBON, OPT_DPON, OPT_DPPRIV, OPT_DPLAST,
)
from ._jbigcodec import DONE as _DONE  # noqa: E402
from ._jbigcodec import MAX_AT_OFFSET as _MAX_AT_OFFSET  # noqa: E402
from ._jbigcodec import MAX_LAYERS as _MAX_LAYERS  # noqa: E402


class JBIGError(ValueError):
    """A failure of the codec: ``code`` is the library's negative result code (the
    ``ERR_*`` constants of this module), ``message`` its sentence."""

    def __init__(self, code: int, message: Optional[str] = None) -> None:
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


def _layer(layer: Optional[int]) -> int:
    if layer is None:
        return _jbigcodec.LAYER_FULL
    if not isinstance(layer, (int, numpy.integer)) or layer < 0:
        raise _argument(f"layer must be None or a layer number of 0 and above, not {layer!r}")
    return min(int(layer), _jbigcodec.LAYER_FULL)


def _limit(name: str, value: Optional[int]) -> int:
    if value is None:
        return 0
    if not isinstance(value, (int, numpy.integer)) or value < 1 or value >= 2**64:
        raise _argument(f"{name} must be None or a positive integer, not {value!r}")
    return int(value)


def _pixels(raw: numpy.ndarray, width: int, bits_per_pixel: int) -> numpy.ndarray:
    """Streamed rows as the array the user gets: packed bits unpacked to bool."""
    if bits_per_pixel == 1:
        return numpy.unpackbits(raw, axis=1, count=width).view(numpy.bool_)
    return raw


def info(data: Any) -> dict:
    """The facts of the stream in ``data`` (any bytes-like object): a dict with width,
    height (None when the header says "not known yet" and no NEWLEN came),
    header_height, bits_per_pixel, layers, layer_sizes (a list of (width, height), the
    smallest first; empty while the height is not known), rows_per_stripe, stripes, max_at_offset, order and options (the
    header's bits), has_palette, supported (False: a valid header this library cannot
    decode), end ("complete", "trailing", "stripe", "cut" or "aborted", from a scan of
    the marker segments) and stream_bytes. Raises JBIGError when ``data`` is not a JBIG
    stream or is shorter than its 20-byte header."""
    return _jbigcodec.info(data)


def decode(
    data: Any,
    layer: Optional[int] = None,
    *,
    max_pixels: Optional[int] = None,
    max_memory: Optional[int] = None,
) -> numpy.ndarray:
    """Decodes the whole stream in ``data`` (any bytes-like object) into an array of
    shape (rows, columns).

    One bit per pixel gives dtype bool, True = black; several bits per pixel give the
    samples as uint8 (up to 8 bits), uint16 (up to 16) or uint32. ``layer`` picks a
    resolution layer (0 is the smallest; None or a larger number: the full size).
    ``max_pixels`` and ``max_memory`` refuse (JBIGError, code ERR_LIMIT) a stream whose
    delivered layer has more pixels, or whose decoding needs more working memory, before
    anything is allocated; None: no pixel limit, the library's default memory limit
    (1 GiB). A stream whose header says its height is not known yet (a fax page) ends
    after any complete stripe. A stream that is cut, damaged or aborted raises
    JBIGError; Decoder gives the rows of such a stream that came."""
    pixels, _width, _rows, _bits = _jbigcodec.decode(
        data, _layer(layer), _limit("max_pixels", max_pixels), _limit("max_memory", max_memory), unpack=True
    )
    return pixels


_GRAY_DEPTHS = frozenset(range(1, 9)) | {12, 16, 24, 32}


def _sample_dtype(bits_per_pixel: int) -> numpy.dtype:
    if bits_per_pixel <= 8:
        return numpy.dtype(numpy.uint8)
    if bits_per_pixel <= 16:
        return numpy.dtype("=u2")
    return numpy.dtype("=u4")


def _library_rows(array: Any, bits_per_pixel: Optional[int]) -> tuple[numpy.ndarray, int, int, int]:
    """(rows as the library takes them, width, height, bits per pixel) of an image."""
    a = numpy.asarray(array)
    if a.ndim != 2:
        raise _argument(f"an image is a 2-D array (rows, columns), not of shape {a.shape}")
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
        rows = numpy.packbits(a.astype(numpy.bool_, copy=False), axis=1)
    else:
        rows = numpy.ascontiguousarray(a, dtype=_sample_dtype(bits_per_pixel))
    return numpy.ascontiguousarray(rows), width, height, bits_per_pixel


def _encode_rows(
    rows: Any,
    width: int,
    height: int,
    bits_per_pixel: int,
    layers: int,
    rows_per_stripe: int,
    typical_prediction: bool,
    two_line_template: bool,
    max_at_offset: int,
) -> bytes:
    for name, value, low, high in (
        ("layers", layers, 1, _MAX_LAYERS),
        ("rows_per_stripe", rows_per_stripe, 0, 2**32 - 1),
        ("max_at_offset", max_at_offset, 0, _MAX_AT_OFFSET),
    ):
        if not isinstance(value, (int, numpy.integer)) or not low <= value <= high:
            raise _argument(f"{name} must be an integer of {low} to {high}, not {value!r}")
    if width >= 2**32 or height >= 2**32:
        raise _argument("an image has fewer than 2**32 rows and columns")
    return _jbigcodec.encode(
        rows, width, height, bits_per_pixel, int(layers), int(rows_per_stripe),
        bool(typical_prediction), bool(two_line_template), int(max_at_offset),
    )


def encode(
    array: Any,
    *,
    layers: int = 1,
    rows_per_stripe: int = 0,
    typical_prediction: bool = True,
    two_line_template: bool = False,
    max_at_offset: int = 8,
    bits_per_pixel: Optional[int] = None,
) -> bytes:
    """Encodes a 2-D array (rows, columns) as a JBIG stream.

    A bool array is one bit per pixel, True = black. With bits_per_pixel=1 an integer
    array of 0 and 1 is too. Otherwise the samples are gray of ``bits_per_pixel`` bits
    (1 to 8, 12, 16, 24 or 32; None: 8 for uint8, 16 for uint16); a sample out of its
    range raises JBIGError. The image, and its smallest layer, must be at least 8 x 8
    pixels. ``layers``: resolution layers, 1 to 256; ``rows_per_stripe``: rows per stripe of the smallest layer, 0 = the
    library's choice; ``typical_prediction``, ``two_line_template`` and
    ``max_at_offset`` (0 to 32) as the header's TPBON/TPDON, LRLTWO and MX."""
    rows, width, height, bits = _library_rows(array, bits_per_pixel)
    return _encode_rows(rows, width, height, bits, layers, rows_per_stripe, typical_prediction,
                        two_line_template, max_at_offset)


class Decoder:
    """Decodes a stream handed in pieces of any size, as they come (a fax line, a socket).

    ``feed(data)`` returns the rows that became complete (an array of shape (n, width), of
    the dtype decode() gives; no rows yet: shape (0, 0) before the header); ``finish()``
    says the input has ended and returns the whole image so far. ``layer``,
    ``max_pixels`` and ``max_memory`` as for decode(). The GIL is released while it
    decodes; one Decoder must not be fed from two threads at once (JBIGError ERR_STATE).
    """

    def __init__(
        self,
        layer: Optional[int] = None,
        *,
        max_pixels: Optional[int] = None,
        max_memory: Optional[int] = None,
    ) -> None:
        self._decoder = _jbigcodec.StreamDecoder(
            _layer(layer), _limit("max_pixels", max_pixels), _limit("max_memory", max_memory)
        )
        self._parts: list[numpy.ndarray] = []
        self._done = False
        self._finished = False
        self._trailing = 0

    def _keep(self, raw: Optional[numpy.ndarray]) -> numpy.ndarray:
        if raw is None:
            return numpy.zeros((0, 0), numpy.bool_)
        i = self._decoder.info()
        rows = _pixels(raw, self.width, i["bits_per_pixel"])
        if len(rows):
            self._parts.append(rows)
        return rows

    def feed(self, data: Any) -> numpy.ndarray:
        """Feeds the bytes; returns the rows they completed. Bytes after the end of the
        image are not consumed (``trailing`` counts them). Raises JBIGError on damaged
        data or a limit; the decoder then refuses further bytes."""
        if self._finished:
            raise JBIGError(ERR_STATE, "feed after finish")
        size = memoryview(data).nbytes
        status, raw, consumed = self._decoder.feed(data)
        if status == _DONE:
            self._done = True
            self._trailing += size - consumed
        return self._keep(raw)

    def finish(self) -> numpy.ndarray:
        """The input has ended: returns the whole image (all rows delivered). A stream
        whose header says its height is not known, ending after a complete stripe without
        NEWLEN, is complete (a fax page); any other stream that ends early raises
        JBIGError (ERR_TRUNCATED, ERR_STRIPE_END, ERR_ABORTED), after which ``image``
        still gives the rows that came."""
        if not self._finished:
            self._finished = True
            status, raw = self._decoder.finish()
            self._keep(raw)
            i = self._decoder.info()
            unknown_height = i is not None and i["header_height"] is None
            if status < 0 and not (status == ERR_STRIPE_END and unknown_height):
                raise JBIGError(status)
        return self.image

    @property
    def image(self) -> numpy.ndarray:
        """The rows delivered so far, as one array."""
        if not self._parts:
            width = self.width or 0
            i = self._decoder.info()
            bits = i["bits_per_pixel"] if i else 1
            dtype = numpy.bool_ if bits == 1 else _sample_dtype(bits)
            return numpy.zeros((0, width), dtype)
        if len(self._parts) > 1:
            self._parts = [numpy.concatenate(self._parts)]
        return self._parts[0]

    @property
    def info(self) -> Optional[dict]:
        """The header's facts (as info(), without end), None before the header is in."""
        return self._decoder.info()

    @property
    def width(self) -> Optional[int]:
        """Columns of the layer delivered; None before the header."""
        out = self._decoder.output()
        return None if out is None else out[0]

    @property
    def height(self) -> Optional[int]:
        """Rows of the layer delivered as known now; None before the header, or while a
        fax stream's height is not known."""
        out = self._decoder.output()
        return None if out is None else out[1]

    @property
    def rows(self) -> int:
        """Rows delivered so far."""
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


# ---- tifffile ---------------------------------------------------------------------------

#: TIFF compression codes of JBIG: 34661 (JBIG, as libtiff writes it) and 9 (TIFF-FX's
#: JBIG, T.85 profile). A strip is one whole stream; its bits are the TIFF samples
#: unchanged, so with PhotometricInterpretation 0 (MinIsWhite, the usual one) 1 = black,
#: as in JBIG, and with 1 (MinIsBlack) 1 = white.
TIFF_COMPRESSIONS = (34661, 9)


def _tiff_decode(data: Any, out: Any = None, **_kwargs: Any) -> bytes:
    # tifffile unpacks the packed rows (one bit per pixel) or takes the samples as they
    # are; it asks for no particular size.
    raw, _width, _rows, _bits = _jbigcodec.decode(data, _jbigcodec.LAYER_FULL, 0, 0)
    return raw.tobytes()


def _tiff_encode(data: Any, level: Any = None, **options: Any) -> bytes:
    # A gray strip as tifffile hands it over: (..., rows, columns, samples = 1).
    a = numpy.asarray(data)
    if a.ndim > 2 and a.shape[-1] == 1:
        a = a[..., 0]
    if a.ndim > 2:
        a = a.reshape(-1, a.shape[-1])
    return encode(a, **options)


def _tiff_code(compression: Any) -> Optional[int]:
    """34661 or 9 if tifffile's compression argument names one of them, else None."""
    import tifffile

    if isinstance(compression, (tuple, list)) and compression:
        compression = compression[0]
    if compression is None or isinstance(compression, bool):
        return None
    try:
        if isinstance(compression, str):
            code = int(tifffile.COMPRESSION[compression.upper()])
        else:
            code = int(tifffile.COMPRESSION(compression))
    except (KeyError, ValueError, TypeError):
        return None
    return code if code in TIFF_COMPRESSIONS else None


def _write_bilevel(original: Any, writer: Any, data: Any, code: int, kwargs: dict) -> Any:
    """Writes bool pages as JBIG strips through tifffile's own writer.

    tifffile compresses one-bit images with LZW and PackBits only. So the strips are
    coded here and handed to it as bytes, as for an uncompressed bilevel image, and its
    Compression tag is made to say JBIG.
    """
    a = numpy.asarray(data)
    if a.ndim < 2:
        raise _argument("a bilevel TIFF page is a 2-D array")
    height, width = a.shape[-2:]
    pages = a.reshape(-1, height, width)
    rows = kwargs.pop("rowsperstrip", None) or height
    rows = max(1, min(int(rows), height))
    if 0 < height % rows < 8:
        raise _argument(f"rowsperstrip {rows} leaves a last strip of {height % rows} rows: "
                        "a stream has 8 rows at least")
    options = dict(kwargs.pop("compressionargs", None) or {})
    options.pop("level", None)
    if kwargs.get("photometric") is None:
        kwargs["photometric"] = "miniswhite"
    for name in ("shape", "dtype"):
        kwargs.pop(name, None)

    def strips() -> Iterable[bytes]:
        for page in pages:
            for top in range(0, height, rows):
                yield encode(page[top:top + rows], **options)

    def addtag(tags: Any, tag: Any, dtype: Any, count: Any, value: Any, *rest: Any) -> Any:
        if tag == 259:  # Compression
            value = code
        return type(writer)._addtag(writer, tags, tag, dtype, count, value, *rest)

    writer._addtag = addtag
    try:
        return original(writer, strips(), shape=a.shape, dtype=numpy.bool_, rowsperstrip=rows,
                        compression=None, **kwargs)
    finally:
        del writer._addtag


_tifffile_registered = False


def register_tifffile() -> None:
    """Makes tifffile decode TIFF pages of compression 34661 and 9 through this codec
    (``tifffile.imread``), and encode them (``tifffile.imwrite(..., compression=34661)``
    or ``compression='JBIG'``; 9 or 'JBIG_BW' for the fax profile's code).

    A bool array is written one bit per sample, True = 1, with PhotometricInterpretation
    MinIsWhite unless ``photometric`` says otherwise, one stream per strip
    (``rowsperstrip``; default: one strip per page); uint8 and uint16 arrays are written
    as gray streams of 8 and 16 bits. ``compressionargs`` take encode()'s options
    (layers, rows_per_stripe, ...). Calling it again does nothing."""
    global _tifffile_registered
    if _tifffile_registered:
        return
    import tifffile
    from tifffile import tifffile as module

    for table, codec in ((module.TIFF.DECOMPRESSORS, _tiff_decode), (module.TIFF.COMPRESSORS, _tiff_encode)):
        codecs = getattr(table, "_codecs", None)
        if not isinstance(codecs, dict):
            raise RuntimeError(f"tifffile {tifffile.__version__}: its codec table has no place for a codec")
        for code in TIFF_COMPRESSIONS:
            codecs[code] = codec

    original = module.TiffWriter.write

    def write(self: Any, data: Any = None, *args: Any, **kwargs: Any) -> Any:
        code = _tiff_code(kwargs.get("compression"))
        if code is not None and data is not None and not args:
            a = numpy.asarray(data) if not hasattr(data, "__next__") else None
            if a is not None and a.dtype == numpy.bool_:
                kwargs.pop("compression")
                return _write_bilevel(original, self, a, code, kwargs)
        return original(self, data, *args, **kwargs)

    write.__doc__ = original.__doc__
    module.TiffWriter.write = write
    _tifffile_registered = True


# ---- Pillow -------------------------------------------------------------------------------

try:
    from PIL import Image as _PILImage
    from PIL import ImageFile as _PILImageFile
except ImportError:  # Pillow is optional
    _PILImage = None

if _PILImage is not None:
    from ._pillow import JbigDecoder, JbigImageFile  # noqa: E402,F401

    __all__ += ["JbigImageFile", "JbigDecoder"]
