"""tifffile through register_tifffile(): TIFF compression 34661 and 9."""
import struct

import numpy
import pytest
import tifffile

import jbigcodec
from support import fixture_expected, fixture_stream, make_image

jbigcodec.register_tifffile()

CODES = [34661, 9, "JBIG", "jbig_bw"]


def code_of(compression):
    return compression if isinstance(compression, int) else int(tifffile.COMPRESSION[compression.upper()])


def strips_of(tif, page):
    found = []
    for offset, count in zip(page.dataoffsets, page.databytecounts):
        tif.filehandle.seek(offset)
        found.append(tif.filehandle.read(count))
    return found


@pytest.mark.parametrize("compression", CODES)
@pytest.mark.parametrize("rowsperstrip", [None, 16])
def test_multi_page_bilevel_round_trip(compression, rowsperstrip, tmp_path):
    # 56 rows: strips of 16 leave a last strip of 8, the fewest rows the encoder takes.
    pages = numpy.stack([make_image(77, 56, 1, seed) for seed in range(3)])
    path = tmp_path / "pages.tif"
    fax = code_of(compression) == 9
    if fax and rowsperstrip:
        # The fax profile's page is one stream.
        with pytest.raises(jbigcodec.JBIGError, match="one stream"):
            jbigcodec.write_tiff(path, pages, compression, rowsperstrip=rowsperstrip)
        return
    jbigcodec.write_tiff(path, pages, compression, rowsperstrip=rowsperstrip)
    numpy.testing.assert_array_equal(tifffile.imread(path), pages)
    with tifffile.TiffFile(path) as tif:
        assert len(tif.pages) == 3
        for index, page in enumerate(tif.pages):
            assert page.compression == code_of(compression)
            assert page.photometric == tifffile.PHOTOMETRIC.MINISWHITE
            assert page.bitspersample == 1
            assert len(page.dataoffsets) == (1 if rowsperstrip is None else 4)
            numpy.testing.assert_array_equal(page.asarray(), pages[index])
            # Each strip is a whole stream of its rows: the fax profile's with 9, the
            # default stream with 34661.
            top = 0
            for strip in strips_of(tif, page):
                assert jbigcodec.info(strip)["end"] == "complete"
                rows = jbigcodec.decode(strip)
                assert strip == jbigcodec.encode(rows, fax=fax)
                numpy.testing.assert_array_equal(rows, pages[index][top:top + len(rows)])
                top += len(rows)
            assert top == 56


def test_compression_9_writes_the_fax_profile_stream(tmp_path):
    page = make_image(300, 260, 1, seed=7)
    path = tmp_path / "fax.tif"
    jbigcodec.write_tiff(path, page, 9)
    with tifffile.TiffFile(path) as tif:
        (strip,) = strips_of(tif, tif.pages[0])
    assert strip == jbigcodec.encode(page, fax=True) != jbigcodec.encode(page)
    facts = jbigcodec.info(strip)
    assert (facts["layers"], facts["bits_per_pixel"]) == (1, 1)
    numpy.testing.assert_array_equal(tifffile.imread(path), page)


@pytest.mark.parametrize("dtype", [numpy.uint8, numpy.uint16])
def test_gray_with_compression_9_is_refused_with_the_reason(dtype, tmp_path):
    page = make_image(40, 40, 8, seed=1).astype(dtype)
    with pytest.raises(jbigcodec.JBIGError, match="one bit per sample"):
        jbigcodec.write_tiff(tmp_path / "gray.tif", page, 9)
    with pytest.raises(jbigcodec.JBIGError, match="one bit per sample"):
        tifffile.imwrite(tmp_path / "gray.tif", page, compression=9)
    # Nor do settings beyond the profile's.
    with pytest.raises(jbigcodec.JBIGError, match="one layer"):
        jbigcodec.write_tiff(tmp_path / "x.tif", make_image(40, 40, 1, 2), 9, layers=2)


def test_compression_args_reach_the_encoder(tmp_path):
    page = make_image(64, 64, 1, seed=4)
    path = tmp_path / "layers.tif"
    jbigcodec.write_tiff(path, page, 34661, layers=3)
    with tifffile.TiffFile(path) as tif:
        (strip,) = strips_of(tif, tif.pages[0])
        numpy.testing.assert_array_equal(tif.pages[0].asarray(), page)
    assert jbigcodec.info(strip)["layers"] == 3


@pytest.mark.parametrize("dtype", [numpy.uint8, numpy.uint16])
@pytest.mark.parametrize("write", ["tifffile", "write_tiff"])
def test_gray_round_trip(dtype, write, tmp_path):
    bits = numpy.dtype(dtype).itemsize * 8
    pages = numpy.stack([make_image(40, 300, bits, seed) for seed in range(2)]).astype(dtype)
    path = tmp_path / "gray.tif"
    if write == "tifffile":
        tifffile.imwrite(path, pages, compression=34661, rowsperstrip=100)
    else:
        jbigcodec.write_tiff(path, pages, rowsperstrip=100)
    numpy.testing.assert_array_equal(tifffile.imread(path), pages)
    with tifffile.TiffFile(path) as tif:
        assert [page.compression for page in tif.pages] == [34661, 34661]


# ---- A TIFF file built here, field by field, with strips from the fixtures --------------------

def tiff_file(pages, byteorder):
    """A classic TIFF: pages of (width, height, strips, rows per strip, compression,
    photometric), one bit per sample."""
    head = (b"II" if byteorder == "<" else b"MM") + struct.pack(byteorder + "HI", 42, 8)
    out = bytearray(head)
    next_pointer = 4
    for width, height, strips, rows_per_strip, compression, photometric in pages:
        offsets = []
        for strip in strips:
            offsets.append(len(out))
            out += strip
            if len(out) % 2:
                out += b"\0"
        entries = [
            (256, 4, [width]), (257, 4, [height]), (258, 3, [1]), (259, 3, [compression]),
            (262, 3, [photometric]), (273, 4, offsets), (277, 3, [1]), (278, 4, [rows_per_strip]),
            (279, 4, [len(strip) for strip in strips]),
        ]
        ifd = len(out)
        struct.pack_into(byteorder + "I", out, next_pointer, ifd)
        values = bytearray()
        body = bytearray(struct.pack(byteorder + "H", len(entries)))
        values_at = ifd + 2 + 12 * len(entries) + 4
        for tag, kind, items in entries:
            packed = struct.pack(byteorder + ("H" if kind == 3 else "I") * len(items), *items)
            if len(packed) <= 4:
                body += struct.pack(byteorder + "HHI", tag, kind, len(items)) + packed.ljust(4, b"\0")
            else:
                body += struct.pack(byteorder + "HHII", tag, kind, len(items), values_at + len(values))
                values += packed
        next_pointer = ifd + len(body)
        body += bytes(4)
        out += body + values
    return bytes(out)


FIXTURE_PAGES = ["text-default", "halftone-layers2", "checker-default", "text-lrltwo"]


@pytest.mark.parametrize("byteorder", ["<", ">"])
@pytest.mark.parametrize("compression", [34661, 9])
def test_tiff_built_here_reads_right(byteorder, compression, tmp_path):
    pages, expected = [], []
    for index, name in enumerate(FIXTURE_PAGES):
        image = fixture_expected(name)
        height, width = image.shape
        # Both photometric readings: the samples are the stream's bits either way.
        photometric = index % 2
        pages.append((width, height, [fixture_stream(name)], height, compression, photometric))
        expected.append(image)
    # A page of two strips, each a stream of its own rows.
    image = fixture_expected("halftone-default")
    strips = [jbigcodec.encode(image[:100]), jbigcodec.encode(image[100:])]
    pages.append((image.shape[1], image.shape[0], strips, 100, compression, 0))
    expected.append(image)
    path = tmp_path / "built.tif"
    path.write_bytes(tiff_file(pages, byteorder))
    with tifffile.TiffFile(path) as tif:
        assert len(tif.pages) == len(expected)
        for page, image in zip(tif.pages, expected):
            assert page.compression == compression
            numpy.testing.assert_array_equal(page.asarray(), image)


def test_damaged_strip_raises_jbigerror(tmp_path):
    stream = fixture_stream("halftone-default")
    path = tmp_path / "cut.tif"
    path.write_bytes(tiff_file([(200, 150, [stream[: len(stream) // 2]], 150, 34661, 0)], "<"))
    with pytest.raises(jbigcodec.JBIGError):
        tifffile.imread(path)


def test_a_tifffile_of_unknown_tables_gets_a_clear_error(monkeypatch):
    from jbigcodec import _tiff

    monkeypatch.setattr(_tiff, "_tifffile_registered", False)
    monkeypatch.setattr(tifffile, "__version__", "2031.1.1")
    with pytest.raises(RuntimeError, match="no public way to add a codec"):
        jbigcodec.register_tifffile()
