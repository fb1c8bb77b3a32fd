"""What the tests share: the fixtures, a PBM/PGM reader, images to code."""
import pathlib

import numpy

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = REPOSITORY / "tests" / "data" / "fixtures"


def read_pnm(path):
    """A binary PBM (P4: bool, True = black) or PGM (P5: uint8 or big-endian 16-bit) file."""
    data = pathlib.Path(path).read_bytes()
    fields, position = [], 0
    wanted = 3 if data[:2] == b"P4" else 4
    while len(fields) < wanted:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1  # the one whitespace byte before the raster
    magic, width, height = fields[0], int(fields[1]), int(fields[2])
    if magic == b"P4":
        row_bytes = (width + 7) // 8
        packed = numpy.frombuffer(data, numpy.uint8, row_bytes * height, position).reshape(height, row_bytes)
        return numpy.unpackbits(packed, axis=1, count=width).astype(bool)
    if magic == b"P5":
        maxval = int(fields[3])
        dtype = numpy.uint8 if maxval < 256 else numpy.dtype(">u2")
        return numpy.frombuffer(data, dtype, width * height, position).reshape(height, width).astype(
            numpy.uint8 if maxval < 256 else numpy.uint16)
    raise ValueError(f"{path}: not a binary PBM or PGM file")


def fixture_names():
    return sorted(path.name[:-4] for path in FIXTURES.glob("*.jbg"))


def fixture_stream(name):
    return (FIXTURES / f"{name}.jbg").read_bytes()


def fixture_expected(name):
    for suffix in ("pbm", "pgm"):
        path = FIXTURES / f"{name}.expect.{suffix}"
        if path.exists():
            return read_pnm(path)
    raise FileNotFoundError(f"{name}: no expected image")


def fixture_layers(name):
    """[(layer, expected image)] of the fixture's layer files."""
    found = []
    for path in sorted(FIXTURES.glob(f"{name}.L*.p?m")):
        found.append((int(path.name[len(name) + 2:].split(".")[0]), read_pnm(path)))
    return found


def make_image(width, height, bits, seed):
    """An image with structure (blocks, a gradient, lines) and noise, so that every coding
    context is used and the layers differ."""
    rng = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width]
    if bits == 1:
        image = ((x // 7 + y // 5) % 3 == 0) | ((x - y) % 11 == 0)
        image ^= rng.random((height, width)) < 0.05
        return image
    top = (1 << bits) - 1
    image = (x * top // max(1, width - 1) + y * 3) % (top + 1)
    noise = rng.integers(0, top + 1, (height, width))
    image = numpy.where(rng.random((height, width)) < 0.1, noise, image)
    image[y // 9 % 2 == 0] = top - image[y // 9 % 2 == 0]
    return image.astype(numpy.uint8 if bits <= 8 else numpy.uint16)
