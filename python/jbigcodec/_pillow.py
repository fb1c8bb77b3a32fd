"""The Pillow plugin: the format "JBIG" (.jbg, .jbig, .bie), registered when the package
is imported.

Reading: mode "1" for one bit per pixel (Pillow's 0 is black; JBIG's 1 is black, so the
rows go in as the raw mode "1;I"), "L" for gray up to 8 bits and "I;16" up to 16, the
stream's sample values unscaled (im.info["bits_per_pixel"] tells their range), "I" above.
_open reads the 20-byte header only, unless the header leaves the height open (VLENGTH,
or "not known yet"): then it reads the whole stream to learn it. The pixels are decoded
at load().

Writing (modes "1", "L", "I;16"): im.save(f, "JBIG", layers=2, ...) takes encode()'s
options as save options; bits_per_pixel (default 8 for "L", 16 for "I;16") gives gray of
fewer bits.
"""

from __future__ import annotations

import sys
from typing import Any

import numpy
from PIL import Image, ImageFile

from . import (
    Decoder,
    _encode_rows,
    _jbigcodec,
    encode,
    JBIGError,
    OPT_VLENGTH,
)

FORMAT = "JBIG"
EXTENSIONS = (".jbg", ".jbig", ".bie")
_SAVE_OPTIONS = ("layers", "rows_per_stripe", "typical_prediction", "two_line_template", "max_at_offset")
_I16 = "I;16" if sys.byteorder == "little" else "I;16B"


def _mode(bits_per_pixel: int) -> tuple[str, str]:
    """Pillow's (mode, raw mode) for samples of this many bits, as the library gives them."""
    if bits_per_pixel == 1:
        return "1", "1;I"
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

    def _open(self) -> None:
        header = self.fp.read(20)
        try:
            facts = _jbigcodec.info(header)
        except JBIGError as error:
            raise SyntaxError(f"not a JBIG stream: {error}") from None
        unknown_height = False
        if facts["header_height"] is None or facts["options"] & OPT_VLENGTH:
            # The height may come later in the data: NEWLEN, or the end of a fax page.
            data = header + self.fp.read()
            facts = _jbigcodec.info(data)
            if facts["height"] is None:
                unknown_height = True
                decoder = Decoder()
                decoder.feed(data)
                facts["height"] = len(decoder.finish())
        mode, _rawmode = _mode(facts["bits_per_pixel"])
        self._mode = mode
        try:
            self.mode = mode  # type: ignore[misc]  # Pillow before 10: a plain attribute
        except AttributeError:  # Pillow 10 and later: a property over _mode
            pass
        self._size = (facts["width"], facts["height"])
        for key in ("bits_per_pixel", "layers", "rows_per_stripe", "max_at_offset", "order", "options"):
            self.info[key] = facts[key]
        self.tile = [("jbig", (0, 0) + self.size, 0, (facts["bits_per_pixel"], unknown_height))]


class JbigDecoder(ImageFile.PyDecoder):
    """Decodes the whole stream at load() (it pulls the file itself)."""

    _pulls_fd = True

    def decode(self, buffer: bytes) -> tuple[int, int]:
        bits_per_pixel, unknown_height = self.args
        data = self.fd.read()
        _mode_name, rawmode = _mode(bits_per_pixel)
        if unknown_height:
            decoder = Decoder()
            decoder.feed(data)
            pixels = decoder.finish()
            if bits_per_pixel == 1:
                pixels = numpy.packbits(pixels, axis=1)
        else:
            pixels, _width, _rows, _bits = _jbigcodec.decode(data, _jbigcodec.LAYER_FULL, 0, 0)
        if rawmode == "I":
            pixels = pixels.astype(numpy.int32)
        self.set_as_raw(numpy.ascontiguousarray(pixels).tobytes(), rawmode)
        return -1, 0


def _save(im: Image.Image, fp: Any, filename: Any) -> None:
    options = {key: im.encoderinfo[key] for key in _SAVE_OPTIONS if key in im.encoderinfo}
    width, height = im.size
    if im.mode == "1":
        rows = numpy.frombuffer(im.tobytes("raw", "1;I"), numpy.uint8)
        stream = _encode_rows(
            rows, width, height, 1,
            options.get("layers", 1), options.get("rows_per_stripe", 0),
            options.get("typical_prediction", True), options.get("two_line_template", False),
            options.get("max_at_offset", 8),
        )
    elif im.mode in ("L", "I;16", "I;16L", "I;16B"):
        bits = im.encoderinfo.get("bits_per_pixel", 8 if im.mode == "L" else 16)
        stream = encode(numpy.asarray(im), bits_per_pixel=bits, **options)
    else:
        raise OSError(f"cannot write mode {im.mode} as JBIG")
    fp.write(stream)


Image.register_open(FORMAT, JbigImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_extensions(FORMAT, list(EXTENSIONS))
Image.register_decoder("jbig", JbigDecoder)
