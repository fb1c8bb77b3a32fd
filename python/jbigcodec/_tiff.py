"""tifffile: TIFF compression 34661 (JBIG, as libtiff writes it) and 9 (TIFF-FX's JBIG,
the fax profile).

A strip is one whole stream; its bits are the TIFF samples unchanged, so with
PhotometricInterpretation 0 (MinIsWhite, the usual one) 1 = black, as in JBIG, and with
1 (MinIsBlack) 1 = white.

tifffile (up to its 2023 releases at least) has no public way to add a codec: its codec
tables are read-only mappings. register_tifffile() therefore adds the codecs to those
tables' own dict, only for the tifffile versions whose tables it knows, and says so
clearly for any other. tifffile writes one-bit pages with none but its own codecs, so
write_tiff() writes bi-level pages through tifffile's public calls alone: the strips
coded here and written as they are, then the Compression tag set.
"""

from __future__ import annotations

import numpy as _numpy

from . import JBIGError, _argument, decode, encode

#: TIFF compression codes of JBIG: 34661 (JBIG) and 9 (JBIG, the fax profile).
TIFF_COMPRESSIONS = (34661, 9)

# The tifffile releases whose codec tables (TIFF.COMPRESSORS / TIFF.DECOMPRESSORS, each a
# Mapping over a dict `_codecs`) register_tifffile() knows: from, up to (not included).
_TIFFFILE_KNOWN = ((2022, 1, 1), (2024, 1, 1))


def _version(text: str) -> tuple[int, ...]:
    parts = []
    for field in text.split(".")[:3]:
        digits = "".join(c for c in field if c.isdigit())
        parts.append(int(digits) if digits else 0)
    return tuple(parts)


def _tiff_decode(data: object, out: object = None, **_kwargs: object) -> bytes:
    # tifffile unpacks the packed rows (one bit per pixel) or takes the samples as they
    # are; it asks for no particular size.
    return decode(data, packed=True).tobytes()


def _tiff_encode_jbig(data: object, level: object = None, **options: object) -> bytes:
    # A gray strip as tifffile hands it over: (..., rows, columns, samples = 1).
    a = _numpy.asarray(data)
    if a.ndim > 2 and a.shape[-1] == 1:
        a = a[..., 0]
    if a.ndim > 2:
        a = a.reshape(-1, a.shape[-1])
    return encode(a, **options)


def _tiff_encode_fax(data: object, level: object = None, **options: object) -> bytes:
    # tifffile hands its codecs gray samples only (it codes one-bit pages itself).
    a = _numpy.asarray(data)
    raise _argument(f"TIFF compression 9 is JBIG's fax profile, one bit per sample: {a.dtype} samples cannot be "
                    "written with it (bool pages: jbigcodec.write_tiff(file, pages, compression=9))")


_tifffile_registered = False


def register_tifffile() -> None:
    """Makes tifffile decode TIFF pages of compression 34661 and 9 through this codec
    (``tifffile.imread``, ``TiffPage.asarray``), with decode()'s defaults, and write gray
    pages (uint8, uint16) with 34661: ``tifffile.imwrite(..., compression=34661)`` (or
    'JBIG'), ``compressionargs`` taking encode()'s options. 9 is one bit per sample:
    tifffile's imwrite refuses it for gray with the reason. Bi-level pages are written
    with write_tiff(). Raises RuntimeError for a tifffile whose codec tables it does not
    know. Calling it again does nothing."""
    global _tifffile_registered
    if _tifffile_registered:
        return
    import tifffile

    version = _version(tifffile.__version__)
    low, high = _TIFFFILE_KNOWN
    tables = (getattr(tifffile.TIFF, "DECOMPRESSORS", None), getattr(tifffile.TIFF, "COMPRESSORS", None))
    if not low <= version < high or not all(isinstance(getattr(t, "_codecs", None), dict) for t in tables):
        raise RuntimeError(
            f"tifffile {tifffile.__version__} has no public way to add a codec, and its codec tables are not "
            f"those of tifffile {'.'.join(map(str, low))} to {'.'.join(map(str, high))}, which "
            "jbigcodec.register_tifffile() knows; jbigcodec.decode() reads a strip's bytes "
            "(TiffPage.dataoffsets / databytecounts) and jbigcodec.write_tiff() writes bi-level pages")
    decompressors, compressors = tables
    for code in TIFF_COMPRESSIONS:
        decompressors._codecs[code] = _tiff_decode
    compressors._codecs[34661] = _tiff_encode_jbig
    compressors._codecs[9] = _tiff_encode_fax
    _tifffile_registered = True


def _code(compression: object) -> int:
    import tifffile

    try:
        if isinstance(compression, str):
            code = int(tifffile.COMPRESSION[compression.upper()])
        else:
            code = int(compression)  # type: ignore[call-overload]
    except (KeyError, ValueError, TypeError):
        code = None
    if code not in TIFF_COMPRESSIONS:
        raise _argument(f"compression must be 34661 ('JBIG') or 9 ('JBIG_BW'), not {compression!r}")
    return code


def write_tiff(
    file: object,
    data: object,
    compression: int | str = 34661,
    *,
    rowsperstrip: int | None = None,
    photometric: str | int | None = None,
    **options: object,
) -> None:
    """Writes pages as a JBIG TIFF with tifffile's public calls: ``data`` is one page
    (rows, columns) or several (pages, rows, columns); ``file`` a path (the file is
    written, then its Compression tags set).

    Bool pages are one bit per sample, True = 1, with PhotometricInterpretation
    MinIsWhite unless ``photometric`` says otherwise (True is then black). With
    compression 34661 ('JBIG') each strip (``rowsperstrip`` rows, default the page) is
    a stream of encode()'s defaults, or of the ``options`` given (layers=2, ...). With 9
    ('JBIG_BW') each page is one stream of the fax profile (options within the profile
    only: rows_per_stripe, max_at_offset, ...); it is one bit per sample only. Gray pages (uint8, uint16) go with 34661 through
    register_tifffile() and tifffile.imwrite. Raises JBIGError for what cannot be written,
    with the reason."""
    import tifffile

    code = _code(compression)
    a = _numpy.asarray(data)
    if a.ndim not in (2, 3):
        raise _argument(f"a TIFF page is a 2-D array, pages a 3-D one, not of shape {a.shape}")
    if a.dtype != _numpy.bool_:
        if code == 9:
            raise _argument(f"TIFF compression 9 is JBIG's fax profile, one bit per sample: {a.dtype} pages "
                            "cannot be written with it (bool pages can)")
        register_tifffile()
        tifffile.imwrite(file, a, compression=34661, compressionargs=options, rowsperstrip=rowsperstrip,
                         photometric=photometric)
        return
    height, width = a.shape[-2:]
    pages = a.reshape(-1, height, width)
    if code == 9:
        if rowsperstrip not in (None, height):
            raise _argument(f"compression 9 writes a page as one stream: rowsperstrip {rowsperstrip} cannot be "
                            "given")
        rows, settings = height, dict(options, fax=True)
    else:
        rows = max(1, min(int(rowsperstrip or height), height))
        if 0 < height % rows < 8:
            raise _argument(f"rowsperstrip {rows} leaves a last strip of {height % rows} rows: "
                            "a stream has 8 rows at least")
        settings = options

    def strips():
        for page in pages:
            for top in range(0, height, rows):
                yield encode(page[top:top + rows], **settings)

    # Each strip is coded here and checked before tifffile writes a byte of the file.
    coded = list(strips())
    tifffile.imwrite(file, iter(coded), shape=a.shape, dtype=_numpy.bool_, rowsperstrip=rows, compression=None,
                     photometric="miniswhite" if photometric is None else photometric)
    with tifffile.TiffFile(file, mode="r+b") as tif:
        for page in tif.pages:
            page.tags["Compression"].overwrite(code)

