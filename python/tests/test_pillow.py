"""The Pillow plugin: open, load and save of the format JBIG."""
import io

import numpy
import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import jbigcodec
from support import FIXTURES, fixture_expected, fixture_names, fixture_stream, make_image

FIXTURE_NAMES = fixture_names()


def pillow_mode(bits):
    return "1" if bits == 1 else "L" if bits <= 8 else "I;16"


def jbig_values(image):
    """The stream's sample values of a Pillow image (mode "1": True = black)."""
    pixels = numpy.asarray(image)
    return ~pixels if image.mode == "1" else pixels


@pytest.mark.parametrize("name", FIXTURE_NAMES)
def test_open_gives_the_fixture(name):
    expected = fixture_expected(name)
    bits = jbigcodec.info(fixture_stream(name))["bits_per_pixel"]
    with Image.open(FIXTURES / f"{name}.jbg") as image:
        assert image.format == "JBIG"
        assert image.mode == pillow_mode(bits)
        assert image.size == (expected.shape[1], expected.shape[0])
        assert image.info["bits_per_pixel"] == bits
        numpy.testing.assert_array_equal(jbig_values(image), expected)


def test_open_reads_the_header_only():
    stream = io.BytesIO(fixture_stream("halftone-default"))
    image = Image.open(stream)
    assert image.size == (200, 150) and stream.tell() <= 20
    image.load()
    numpy.testing.assert_array_equal(jbig_values(image), fixture_expected("halftone-default"))


@pytest.mark.parametrize("name", ["text-default", "halftone-layers2", "gray4-order3", "gray8-palette"])
def test_open_then_save_as_png_keeps_the_pixels(name, tmp_path):
    Image.open(FIXTURES / f"{name}.jbg").save(tmp_path / "x.png")
    with Image.open(tmp_path / "x.png") as png:
        numpy.testing.assert_array_equal(jbig_values(png), fixture_expected(name))


SAVES = [
    ("1", 1, dict()),
    ("1", 1, dict(layers=2)),
    ("1", 1, dict(layers=3, two_line_template=True, max_at_offset=0, rows_per_stripe=4)),
    ("L", 8, dict()),
    ("L", 4, dict(bits_per_pixel=4, layers=2)),
    ("I;16", 16, dict()),
    ("I;16", 12, dict(bits_per_pixel=12, typical_prediction=False)),
]


def pillow_image(mode, bits, seed):
    pixels = make_image(90, 70, bits, seed)
    if mode == "1":
        return Image.fromarray(~pixels), pixels
    if mode == "L":
        return Image.fromarray(pixels, "L"), pixels
    return Image.fromarray(pixels.astype("<u2"), "I;16"), pixels


@pytest.mark.parametrize("mode,bits,options", SAVES)
def test_save_and_open(mode, bits, options, tmp_path):
    image, pixels = pillow_image(mode, bits, seed=bits + len(options))
    path = tmp_path / "page.jbg"
    image.save(path, **options)
    facts = jbigcodec.info(path.read_bytes())
    assert facts["bits_per_pixel"] == bits and facts["layers"] == options.get("layers", 1)
    numpy.testing.assert_array_equal(jbigcodec.decode(path.read_bytes()), pixels)
    with Image.open(path) as again:
        assert again.mode == mode
        numpy.testing.assert_array_equal(jbig_values(again), pixels)


@pytest.mark.parametrize("extension", [".jbg", ".jbig", ".bie"])
def test_extensions_choose_the_format(extension, tmp_path):
    assert Image.registered_extensions()[extension] == "JBIG"
    image, pixels = pillow_image("1", 1, seed=1)
    image.save(tmp_path / f"page{extension}")
    numpy.testing.assert_array_equal(jbigcodec.decode((tmp_path / f"page{extension}").read_bytes()), pixels)


def test_unknown_height_is_read_from_the_stream(tmp_path):
    pixels = make_image(64, 40, 1, seed=2)
    stream = bytearray(jbigcodec.encode(pixels, rows_per_stripe=8))
    stream[8:12] = b"\xff\xff\xff\xff"
    stream[19] |= jbigcodec.OPT_VLENGTH
    with Image.open(io.BytesIO(bytes(stream))) as image:
        # Only the header is read at open: the height comes with the rows.
        assert not image.info["height_known"]
        image.load()
        assert image.size == (64, 40)
        numpy.testing.assert_array_equal(jbig_values(image), pixels)


def test_modes_it_cannot_write_raise_oserror(tmp_path):
    with pytest.raises(OSError):
        Image.new("RGB", (8, 8)).save(tmp_path / "x.jbg")


NOT_JBIG = [
    b"\0\0\1\0" + bytes(40),  # no width: refused by the first look
    b"\0\0\1\0\0\0\0\x10\0\0\0\x10" + bytes(40),  # rows per stripe 0: refused by the library
]


@pytest.mark.parametrize("data", NOT_JBIG)
def test_other_files_are_not_taken(data):
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(data))


def test_a_cut_stream_opens_and_fails_to_load_with_jbigerror():
    stream = fixture_stream("halftone-default")
    image = Image.open(io.BytesIO(stream[: len(stream) // 2]))
    with pytest.raises(jbigcodec.JBIGError):
        image.load()


# ---- draft() and thumbnail(): the stream's own layers ----------------------------------------

def progressive(width=400, height=300, layers=4):
    image = make_image(width, height, 1, seed=11)
    # One stripe: each layer's data follows the lower one's, so a lower layer is read
    # from the start of the file alone.
    lowest = -(-height // 2 ** (layers - 1))
    return image, jbigcodec.encode(image, layers=layers, rows_per_stripe=lowest)


@pytest.mark.parametrize("divisor", [1, 2, 3, 4, 8, 100])
def test_draft_picks_the_smallest_layer_of_at_least_the_size(divisor):
    image, stream = progressive()
    sizes = jbigcodec.info(stream)["layer_sizes"]
    wanted = (400 / divisor, 300 / divisor)
    layer = min(i for i, (w, h) in enumerate(sizes) if (w >= wanted[0] and h >= wanted[1]) or i == len(sizes) - 1)
    with Image.open(io.BytesIO(stream)) as opened:
        result = opened.draft("1", wanted)
        assert opened.size == sizes[layer]
        assert (result is None) == (layer == len(sizes) - 1)
        if result is not None:
            scale = 2 ** (len(sizes) - 1 - layer)
            assert result == ("1", (0, 0, 400 / scale, 300 / scale))
        numpy.testing.assert_array_equal(jbig_values(opened), jbigcodec.decode(stream, layer))
        assert opened.decoded["layer"] == (None if layer == len(sizes) - 1 else layer)
        assert opened.decoded["rows"] == sizes[layer][1]


def test_draft_changes_nothing_it_cannot():
    image, stream = progressive()
    with Image.open(io.BytesIO(stream)) as opened:
        assert opened.draft("L", (100, 75)) is None and opened.size == (400, 300)
        opened.load()
        assert opened.draft("1", (100, 75)) is None and opened.size == (400, 300)
    with Image.open(FIXTURES / "text-default.jbg") as single:
        assert single.draft("1", (10, 10)) is None


def test_thumbnail_decodes_only_the_layers_it_needs():
    image, stream = progressive(800, 600, layers=5)
    sizes = jbigcodec.info(stream)["layer_sizes"]
    with Image.open(io.BytesIO(stream)) as opened:
        opened.thumbnail((100, 75))  # reducing_gap 2: a layer of at least 200 x 150
        assert opened.size == (100, 75)
        assert opened.decoded["layer"] == 2 and sizes[2] == (200, 150)
        assert opened.decoded["rows"] == 150
        # The full size's data was never decoded.
        assert opened.decoded["bytes_decoded"] < len(stream) // 2
    with Image.open(io.BytesIO(stream)) as whole:
        whole.load()
        assert whole.decoded["rows"] == 600 and whole.decoded["bytes_decoded"] == len(stream)


def test_load_reads_the_file_in_pieces():
    image = make_image(2000, 1200, 1, seed=12)
    stream = jbigcodec.encode(image, rows_per_stripe=64)
    assert len(stream) > 2 * (1 << 16)

    class Reads(io.BytesIO):
        sizes = []

        def read(self, size=-1):
            self.sizes.append(size)
            return super().read(size)

    with Image.open(Reads(stream)) as opened:
        assert sum(size for size in Reads.sizes) <= 16 + 20  # Pillow's look, then the header
        Reads.sizes.clear()
        opened.load()
        numpy.testing.assert_array_equal(jbig_values(opened), image)
    assert len(Reads.sizes) >= 3 and all(0 < size <= 1 << 16 for size in Reads.sizes)


def test_truncated_load_keeps_the_rows_that_came_when_pillow_is_told_to(monkeypatch):
    image = make_image(300, 200, 1, seed=13)
    stream = jbigcodec.encode(image, rows_per_stripe=8)
    cut = stream[: len(stream) // 2]
    rows, error = jbigcodec.decode(cut, partial=True)
    assert error is not None and 0 < len(rows) < 200
    with Image.open(io.BytesIO(cut)) as opened:
        with pytest.raises(jbigcodec.JBIGError):
            opened.load()
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    with Image.open(io.BytesIO(cut)) as opened:
        opened.load()
        values = jbig_values(opened)
        numpy.testing.assert_array_equal(values[: len(rows)], rows)
        assert not values[len(rows):].any()  # the rest white


def test_a_declared_size_beyond_the_limit_is_refused_at_open(monkeypatch):
    stream = fixture_stream("halftone-default")
    monkeypatch.setattr(jbigcodec.JbigImageFile, "max_pixels", 200 * 150 - 1)
    with pytest.raises(jbigcodec.JBIGError) as raised:
        Image.open(io.BytesIO(stream))
    assert raised.value.code == jbigcodec.ERR_LIMIT
    monkeypatch.setattr(jbigcodec.JbigImageFile, "max_pixels", 200 * 150)
    with Image.open(io.BytesIO(stream)) as opened:
        numpy.testing.assert_array_equal(jbig_values(opened), fixture_expected("halftone-default"))


def test_an_unknown_height_is_held_to_pillows_limit(monkeypatch):
    pixels = make_image(64, 48, 1, seed=2)
    stream = bytearray(jbigcodec.encode(pixels, rows_per_stripe=8))
    stream[8:12] = b"\xff\xff\xff\xff"
    stream[19] |= jbigcodec.OPT_VLENGTH
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 64 * 40 // 2)  # Pillow refuses twice that
    with Image.open(io.BytesIO(bytes(stream))) as opened:
        with pytest.raises(jbigcodec.JBIGError) as raised:
            opened.load()
    assert raised.value.code == jbigcodec.ERR_LIMIT


def test_fax_save_option():
    image, pixels = pillow_image("1", 1, seed=5)
    out = io.BytesIO()
    image.save(out, "JBIG", fax=True)
    assert out.getvalue() == jbigcodec.encode(pixels, fax=True)
