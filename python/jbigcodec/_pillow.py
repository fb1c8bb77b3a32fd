"""The Pillow plugin: the format "JBIG" (.jbg, .jbig, .bie), registered when the package
is imported. It uses the package's public calls only.

Reading: mode "1" for one bit per pixel (Pillow's 0 is black: the library hands out the
packed rows with 1 = white, Pillow's raw mode "1"), "L" for gray up to 8 bits and "I;16" up to 16,
the stream's sample values unscaled (im.info["bits_per_pixel"] tells their range), "I"
above. _open reads the 20-byte header only. A header that gives the size is held against
the plugin's pixel limit there (JbigImageFile.max_pixels, the package's default; Pillow's
own decompression-bomb check follows on the same size). A header that leaves the height
open ("not known yet", a fax page) gives a height of 1 (Pillow takes no image of 0 rows;
im.info["height_known"] is False) until load() has decoded the rows,
under the same limit and Pillow's MAX_IMAGE_PIXELS. draft(mode, size) picks the smallest
resolution layer of at least that size (a progressive stream carries them), so that
thumbnail() decodes no more than it needs. load() reads the file in pieces and decodes
the rows as they come; a stream that fails raises JBIGError, unless
ImageFile.LOAD_TRUNCATED_IMAGES is set: the rows that came are then kept, the rest white.
After load(), im.decoded tells what was decoded: the layer (None: the full size), its
rows, the bytes read from the file and those the decoder took.

Writing (modes "1", "L", "I;16"): im.save(f, "JBIG", layers=2, ...) takes encode()'s
options as save options (fax=True for the fax profile's stream); bits_per_pixel (default
8 for "L", 16 for "I;16") gives gray of fewer bits.
"""

from __future__ import annotations

import sys

import numpy
from PIL import Image, ImageFile

from . import DEFAULT_MAX_PIXELS, ERR_LIMIT, OPT_VLENGTH, Decoder, JBIGError, encode, info

FORMAT = "JBIG"
EXTENSIONS = (".jbg", ".jbig", ".bie")
_SAVE_OPTIONS = ("layers", "rows_per_stripe", "typical_prediction", "two_line_template", "max_at_offset", "fax")
_I16 = "I;16" if sys.byteorder == "little" else "I;16B"
# The pieces load() reads the file in.
_PIECE = 1 << 16


def _mode(bits_per_pixel: int) -> tuple[str, str]:
    """Pillow's (mode, raw mode) for samples of this many bits, as the library gives them."""
    if bits_per_pixel == 1:
        return "1", "1"  # the library's rows with 1 = white
    if bits_per_pixel <= 8:
        return "L", "L"
    if bits_per_pixel <= 16:
        return "I;16", _I16
    return "I", "I"


def _accept(prefix: bytes) -> bool:
    # DL 0, D and P in range, the fill byte 0, a width above 0: a loose test; _open asks
    # the library.
    return (
        len(prefix) >= 12
        and prefix[0] == 0
        and prefix[2] >= 1
        and prefix[3] == 0
        and prefix[4:8] != b"\0\0\0\0"
    )


class JbigImageFile(ImageFile.ImageFile):
    """A JBIG stream (a "BIE") opened by Pillow."""

    format = FORMAT
    format_description = "JBIG bi-level or gray image"
    #: The largest image (pixels of the layer decoded) the plugin opens; 0 or None: none
    #: of its own (Pillow's MAX_IMAGE_PIXELS still applies).
    max_pixels: int | None = DEFAULT_MAX_PIXELS

    def _open(self) -> None:
        start = self.fp.tell()
        header = self.fp.read(20)
        try:
            facts = info(header)
        except JBIGError as error:
            raise SyntaxError(f"not a JBIG stream: {error}") from None
        height = facts["header_height"]
        if height is not None and self.max_pixels and facts["width"] * height > self.max_pixels:
            # A header's height may still be lowered by NEWLEN (VLENGTH), never raised:
            # such a stream is held to the limit as its rows come.
            if not facts["options"] & OPT_VLENGTH:
                raise JBIGError(ERR_LIMIT, f"a JBIG image of {facts['width']} x {height} pixels is larger than "
                                           f"the limit of {self.max_pixels} (JbigImageFile.max_pixels)")
        mode, _rawmode = _mode(facts["bits_per_pixel"])
        self._mode = mode
        try:
            self.mode = mode  # type: ignore[misc]  # Pillow before 10: a plain attribute
        except AttributeError:  # Pillow 10 and later: a property over _mode
            pass
        self._size = (facts["width"], height or 1)
        self._facts = facts
        self._layer: int | None = None
        self._start = start
        self.decoded: dict | None = None
        for key in ("bits_per_pixel", "layers", "rows_per_stripe", "max_at_offset", "order", "options"):
            self.info[key] = facts[key]
        self.info["height_known"] = height is not None
        self.tile = [("jbig", (0, 0) + self.size, start, (facts["bits_per_pixel"],))]

    def draft(self, mode: str | None, size: tuple[float, float] | None):
        """Picks the smallest resolution layer of at least ``size`` (the stream's own
        layers only), to be decoded at load(). Returns (mode, box) as Pillow's draft()
        does: box the full image's extent in the layer's pixels; None when nothing
        changes (a single layer, a size above the lower layers', an unknown height, a
        mode other than the image's, or after load())."""
        if mode not in (None, self.mode) or not size or not self.tile or self._layer is not None:
            return None
        sizes = self._facts["layer_sizes"]
        if len(sizes) < 2:
            return None
        wanted_width, wanted_height = size
        layer = next(i for i, (w, h) in enumerate(sizes) if (w >= wanted_width and h >= wanted_height)
                     or i == len(sizes) - 1)
        if layer == len(sizes) - 1:
            return None
        self._layer = layer
        self._size = sizes[layer]
        self.tile = [("jbig", (0, 0) + self.size) + self.tile[0][2:]]
        scale = 1 << (len(sizes) - 1 - layer)
        return self.mode, (0, 0, self._facts["width"] / scale, self._facts["header_height"] / scale)

    def load(self):
        if self.tile:
            self._decode()
        return ImageFile.ImageFile.load(self)

    def _limit(self) -> int:
        limits = [value for value in (self.max_pixels, Image.MAX_IMAGE_PIXELS and 2 * Image.MAX_IMAGE_PIXELS)
                  if value]
        return min(limits) if limits else 0

    def _decode(self) -> None:
        """The pixels, into a canvas of the declared size as the rows come; a height not
        known at _open takes the rows that came."""
        mode, rawmode = _mode(self._facts["bits_per_pixel"])
        # The header's height is the most rows there can be: NEWLEN may lower it. A canvas
        # of that size only within the limit (a VLENGTH header may declare more).
        limit = self._limit()
        known = self._facts["header_height"] is not None and (not limit or self.size[0] * self.size[1] <= limit)
        width = self.size[0]
        canvas = Image.new(mode, self.size, 1 if mode == "1" else 0) if known else None
        blocks = []

        def rows_image(rows: numpy.ndarray) -> Image.Image:
            if rawmode == "I":
                rows = rows.astype(numpy.int32)
            return Image.frombytes(mode, (width, len(rows)), numpy.ascontiguousarray(rows).tobytes(), "raw",
                                   rawmode)

        def on_rows(rows: numpy.ndarray, first_row: int) -> None:
            if canvas is not None:
                canvas.paste(rows_image(rows), (0, first_row))
            else:
                blocks.append(rows)

        decoder = Decoder(self._layer, max_pixels=limit, packed=True, keep=False, on_rows=on_rows,
                          white_is_1=mode == "1")
        self.fp.seek(self._start)
        error = None
        read = 0
        try:
            while not decoder.done:
                piece = self.fp.read(_PIECE)
                if not piece:
                    break
                read += len(piece)
                decoder.feed(piece)
            decoder.finish()
        except JBIGError as failure:
            error = failure
        if error is not None and (not ImageFile.LOAD_TRUNCATED_IMAGES or error.code == ERR_LIMIT):
            raise error
        if canvas is None:
            rows = numpy.concatenate(blocks) if blocks else numpy.zeros((0, (width + 7) // 8), numpy.uint8)
            self._size = (width, len(rows))
            canvas = rows_image(rows) if len(rows) else Image.new(mode, self.size)
        elif decoder.height is not None and decoder.height < self.size[1]:
            # A NEWLEN lowered the height.
            canvas = canvas.crop((0, 0, width, decoder.height))
            self._size = canvas.size
        self.im = canvas.im
        facts = decoder.info
        self.decoded = {"layer": self._layer, "rows": decoder.rows, "bytes_read": read,
                        "bytes_decoded": facts["stream_bytes"] if facts else 0}
        self.tile = []
        if self._exclusive_fp and self._close_exclusive_fp_after_loading:
            self.fp.close()
        self.fp = None


def _save(im: Image.Image, fp, filename) -> None:
    options = {key: im.encoderinfo[key] for key in _SAVE_OPTIONS if key in im.encoderinfo}
    width, height = im.size
    if im.mode == "1":
        rows = numpy.frombuffer(im.tobytes("raw", "1"), numpy.uint8).reshape(height, (width + 7) // 8)
        stream = encode(rows, packed=True, width=width, white_is_1=True, **options)
    elif im.mode in ("L", "I;16", "I;16L", "I;16B"):
        bits = im.encoderinfo.get("bits_per_pixel", 8 if im.mode == "L" else 16)
        stream = encode(numpy.asarray(im), bits_per_pixel=bits, **options)
    else:
        raise OSError(f"cannot write mode {im.mode} as JBIG")
    fp.write(stream)


Image.register_open(FORMAT, JbigImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_extensions(FORMAT, list(EXTENSIONS))
