# jbigtool and TIFF files: files it did not write (a small directory writer of this
# test around the independent fixtures' streams) decode page by page to the fixtures'
# pixels, their resolution reaching the PNGs; files it writes read back through
# tifffile's container, their strips decoded by the reference decoder. Also several
# JBIG images in one file, and outputs of a format the tool does not write.
#
# Run by CTest: JBIGTOOL, JBIG_FIXTURE_DIR, JBIG_CORPUS_DIR, REFERENCE_PBM set.
import os
import shutil
import struct
import subprocess

import pytest
import tifffile
from PIL import Image

# A cross build's programs run through its emulator (empty otherwise).
EMULATOR = os.environ.get("JBIG_EMULATOR", "").split()
TOOL = os.environ["JBIGTOOL"]
FIXTURES = os.environ["JBIG_FIXTURE_DIR"]
CORPUS = os.environ["JBIG_CORPUS_DIR"]
REFERENCE = os.environ["REFERENCE_PBM"]
PNG = os.environ.get("JBIGTOOL_PNG") == "1"
needs_png = pytest.mark.skipif(not PNG, reason="this jbigtool has no PNG")


def run(*args):
    result = subprocess.run([*EMULATOR, TOOL, *map(str, args)], capture_output=True, text=True, errors="replace")
    # A sanitized build's findings fail the test whatever the exit status.
    assert "Sanitizer" not in result.stderr and "runtime error" not in result.stderr, result.stderr
    return result


def fixture(name):
    with open(os.path.join(FIXTURES, name + ".jbg"), "rb") as f:
        return f.read()


def pixels(path):
    """Width, height and rows of an image file, 1 = black."""
    with Image.open(path) as im:
        im = im.convert("1")
        return im.size, bytes(255 - b for b in im.tobytes())


def expected(names):
    """The fixtures' images, one below the other (a page of one strip each)."""
    rows, width, height = b"", 0, 0
    for name in names:
        (width, h), data = pixels(os.path.join(FIXTURES, name + ".expect.pbm"))
        rows += data
        height += h
    return (width, height), rows


def tiff(pages, byteorder="<", big=False):
    """A TIFF file (classic, or BigTIFF) of `pages`: dicts of width, height, compression,
    strips (bytes each), rows_per_strip, and optionally photometric, dpi, fill_order."""
    e = byteorder
    offset, count, inline = ("Q", "Q", 8) if big else ("I", "H", 4)
    out = bytearray((b"II" if e == "<" else b"MM") + struct.pack(e + "H", 43 if big else 42))
    if big:
        out += struct.pack(e + "HH", 8, 0)
    link = len(out)
    out += struct.pack(e + offset, 0)
    for page in pages:
        offsets = []
        for strip in page["strips"]:
            offsets.append(len(out))
            out += strip
        if len(out) % 2:
            out += b"\0"
        dpi = page.get("dpi", 200)
        entries = [
            (254, 4, [2]), (256, 4, [page["width"]]), (257, 4, [page["height"]]), (258, 3, [1]),
            (259, 3, [page["compression"]]), (262, 3, [page.get("photometric", 0)]),
            (266, 3, [page.get("fill_order", 1)]), (273, 4, offsets), (277, 3, [1]),
            (278, 4, [page["rows_per_strip"]]), (279, 4, [len(s) for s in page["strips"]]),
            (282, 5, [dpi, 1]), (283, 5, [dpi, 1]), (296, 3, [2]),
        ]
        at = len(out)
        struct.pack_into(e + offset, out, link, at)
        entry_size = 4 + 2 * inline
        values_at = at + struct.calcsize(count) + entry_size * len(entries) + inline
        directory, values = bytearray(struct.pack(e + count, len(entries))), bytearray()
        for tag, kind, vals in entries:
            fmt = {3: "H", 4: "I", 5: "I"}[kind]
            n = len(vals) // 2 if kind == 5 else len(vals)
            data = struct.pack(e + fmt * len(vals), *vals)
            directory += struct.pack(e + "HH" + ("Q" if big else "I"), tag, kind, n)
            if len(data) <= inline:
                directory += data.ljust(inline, b"\0")
            else:
                directory += struct.pack(e + offset, values_at + len(values))
                values += data
        link = at + len(directory)
        out += directory + struct.pack(e + offset, 0) + values
    return bytes(out)


def jbig_page(names, compression, **extra):
    (width, height), _ = expected(names)
    strip_rows = expected(names[:1])[0][1]
    return dict(width=width, height=height, compression=compression, strips=[fixture(n) for n in names],
                rows_per_strip=strip_rows, **extra)


# Each file: its byte order and pages (the fixtures of each page's strips, the compression).
INDEPENDENT = [
    ("little-endian 34661, a 200 dpi page", "<", False, [(["text200-default"], 34661)]),
    ("big-endian 9, two pages", ">", False, [(["text-default"], 9), (["checker-default"], 9)]),
    ("little-endian 9, a page of two strips", "<", False, [(["text-default", "text-lrltwo"], 9)]),
    ("big-endian 34661, three layers and one", ">", False, [(["schematic-layers3"], 34661), (["halftone-default"], 34661)]),
    ("big-endian BigTIFF 34661, two strips and one", ">", True,
     [(["text-default", "text-sdrst"], 34661), (["random-default"], 34661)]),
]


@needs_png
@pytest.mark.parametrize("what,order,big,pages", INDEPENDENT, ids=[c[0] for c in INDEPENDENT])
def test_independent_tiffs_decode_page_by_page(tmp_path, what, order, big, pages):
    (tmp_path / "in.tif").write_bytes(tiff([jbig_page(names, c) for names, c in pages], order, big))
    info = run("info", tmp_path / "in.tif")
    assert info.returncode == 0, info.stderr
    assert f"{len(pages)} page" in info.stdout
    result = run("decode", tmp_path / "in.tif", tmp_path / "page-%02d.png")
    assert result.returncode == 0, result.stderr
    for number, (names, _) in enumerate(pages, 1):
        out = tmp_path / f"page-{number:02d}.png"
        assert pixels(out) == expected(names), f"page {number}"
        with Image.open(out) as im:
            assert tuple(round(v) for v in im.info["dpi"]) == (200, 200)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.tif"] + [f"page-{n:02d}.png" for n in range(1, len(pages) + 1)]


def test_a_page_of_another_compression_is_named_and_the_others_decode(tmp_path):
    g4 = dict(width=97, height=61, compression=4, strips=[b"\x26\xa0" * 40], rows_per_strip=61)
    (tmp_path / "in.tif").write_bytes(tiff([jbig_page(["text-default"], 34661), g4,
                                            jbig_page(["checker-default"], 9, photometric=1)], ">"))
    info = run("info", tmp_path / "in.tif")
    assert info.returncode == 0 and "page 2 is CCITT G4, not JBIG" in info.stdout, info.stdout
    refused = run("decode", tmp_path / "in.tif", tmp_path / "two.pbm", "--page", "2")
    assert refused.returncode == 1 and "page 2 is CCITT G4, not JBIG" in refused.stderr
    assert not (tmp_path / "two.pbm").exists()
    # Photometric min-is-black: the stream's 1 is white there.
    third = run("decode", tmp_path / "in.tif", tmp_path / "three.pbm", "--page", "3")
    assert third.returncode == 0, third.stderr
    size, rows = expected(["checker-default"])
    assert pixels(tmp_path / "three.pbm") == (size, bytes(255 - b for b in rows))
    # Every page: the one that cannot be read is said, the others written, the status 1.
    every = run("decode", tmp_path / "in.tif", tmp_path / "p%d.pbm")
    assert every.returncode == 1 and "1 of 3 pages" in every.stderr
    assert (tmp_path / "p1.pbm").exists() and (tmp_path / "p3.pbm").exists() and not (tmp_path / "p2.pbm").exists()


def read_back(path):
    """The pages of a TIFF file through tifffile's container: tags and strip bytes."""
    pages = []
    with tifffile.TiffFile(path) as t:
        data = open(path, "rb").read()
        for page in t.pages:
            tags = {tag.code: tag.value for tag in page.tags.values()}
            strips = [data[o:o + n] for o, n in zip(page.dataoffsets, page.databytecounts)]
            pages.append((tags, strips))
    return pages


def reference_pixels(tmp_path, stream):
    (tmp_path / "strip.jbg").write_bytes(stream)
    done = subprocess.run([*EMULATOR, REFERENCE, tmp_path / "strip.jbg"], capture_output=True)
    assert done.returncode == 0, done.stderr
    (tmp_path / "strip.pbm").write_bytes(done.stdout)
    return pixels(tmp_path / "strip.pbm")


# Options of the encode, the compression it writes, and the resolution of a page without one.
WRITTEN = [([], 34661, (200, 1)), (["--fax"], 9, (200, 1)), (["--dpi", "300"], 34661, (300, 1))]


@pytest.mark.parametrize("options,compression,dpi", WRITTEN, ids=["default", "fax", "dpi"])
def test_tiffs_jbigtool_writes_read_back_through_another_reader(tmp_path, options, compression, dpi):
    inputs = [os.path.join(FIXTURES, n + ".expect.pbm") for n in ("text-default", "checker-default")]
    inputs.append(os.path.join(CORPUS, "text200.pbm"))
    result = run("encode", *inputs, tmp_path / "out.tif", *options)
    assert result.returncode == 0, result.stderr
    assert ("wrote 200 dpi" in result.stderr) == ("--dpi" not in options)
    pages = read_back(tmp_path / "out.tif")
    assert len(pages) == len(inputs)
    for number, ((tags, strips), source) in enumerate(zip(pages, inputs)):
        assert tags[259] == compression
        # The tags every page of a fax profile's file carries.
        assert tags[254] == 2 and tags[266] == 1 and tags[296] == 2 and tags[258] == 1 and tags[262] == 0
        assert tags[282] == dpi and tags[283] == dpi
        assert tuple(tags[297]) == (number, len(inputs))
        assert len(strips) == 1
        assert reference_pixels(tmp_path, strips[0]) == pixels(source)
        header = strips[0][:20]
        if compression == 9:
            # The fax profile: one layer, one plane, stripes of 128 rows, order 0,
            # neither TPDON nor deterministic prediction.
            assert header[0] == 0 and header[1] == 0 and header[2] == 1
            assert struct.unpack(">I", header[12:16])[0] == 128
            assert header[18] == 0 and header[19] & 0x17 == 0


@needs_png
def test_resolution_travels_from_png_to_tiff_and_back(tmp_path):
    source = os.path.join(FIXTURES, "text-default.expect.pbm")
    with Image.open(source) as im:
        im.convert("1").save(tmp_path / "in.png", dpi=(300, 300))
    assert run("encode", tmp_path / "in.png", source, tmp_path / "out.tif").returncode == 0
    pages = read_back(tmp_path / "out.tif")
    assert [p[0][282] for p in pages] == [(300, 1), (200, 1)]
    assert run("decode", tmp_path / "out.tif", tmp_path / "back-%d.png").returncode == 0
    for number, dpi in ((1, 300), (2, 200)):
        with Image.open(tmp_path / f"back-{number}.png") as im:
            assert tuple(round(v) for v in im.info["dpi"]) == (dpi, dpi)
    # A TIFF of several pages encodes to one page each; --dpi sets the resolution anew.
    again = run("encode", tmp_path / "out.tif", tmp_path / "again.tif", "--dpi", "150")
    assert again.returncode == 0, again.stderr
    again_pages = read_back(tmp_path / "again.tif")
    assert [p[0][282] for p in again_pages] == [(150, 1), (150, 1)]
    for (_, strips), (_, before) in zip(again_pages, pages):
        assert reference_pixels(tmp_path, strips[0]) == reference_pixels(tmp_path, before[0])


def test_two_concatenated_streams_decode_to_two_files(tmp_path):
    (tmp_path / "two.jbg").write_bytes(fixture("text-default") + fixture("checker-default"))
    info = run("info", tmp_path / "two.jbg")
    assert info.returncode == 0 and "2 images one after another" in info.stdout, info.stdout
    assert run("decode", tmp_path / "two.jbg", tmp_path / "two-%d.pbm").returncode == 0
    assert pixels(tmp_path / "two-1.pbm") == expected(["text-default"])
    assert pixels(tmp_path / "two-2.pbm") == expected(["checker-default"])
    second = run("decode", tmp_path / "two.jbg", tmp_path / "second.pbm", "--image", "2")
    assert second.returncode == 0 and pixels(tmp_path / "second.pbm") == expected(["checker-default"])
    first = run("decode", tmp_path / "two.jbg", tmp_path / "first.pbm")
    assert first.returncode == 0 and "1 more not written" in first.stderr
    assert pixels(tmp_path / "first.pbm") == expected(["text-default"])


@pytest.mark.parametrize("args,says", [
    (["decode", "{jbg}", "{dir}/out.bmp"], ".bmp is not a format decode writes; it writes .pbm"),
    (["decode", "{jbg}", "{dir}/out.jpg"], ".jpg is not a format decode writes"),
    (["encode", "{pbm}", "{dir}/out.bmp"], ".bmp is not a format encode writes; it writes JBIG"),
    (["decode", "{png}", "{dir}/out.pbm"], "a PNG image, not a JBIG file"),
])
def test_formats_the_tool_does_not_write_or_read_are_named(tmp_path, args, says):
    work = tmp_path / "work"
    work.mkdir()
    png = tmp_path / "in.png"
    shutil.copy(os.path.join(FIXTURES, "text-default.expect.pbm"), tmp_path / "in.pbm")
    png.write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(40))
    names = dict(jbg=os.path.join(FIXTURES, "text-default.jbg"), pbm=tmp_path / "in.pbm", png=png, dir=work)
    result = run(*[a.format(**names) for a in args])
    assert result.returncode != 0 and says in result.stderr, result.stderr
    assert list(work.iterdir()) == []


def test_damaged_containers_are_refused_and_nothing_crashes(tmp_path):
    good = tiff([jbig_page(["text-default"], 34661), jbig_page(["checker-default"], 9)])
    first_ifd = struct.unpack("<I", good[4:8])[0]
    looped = bytearray(good)
    struct.pack_into("<I", looped, 4, first_ifd)
    # The first directory's next-directory offset points back at itself.
    entries = struct.unpack("<H", good[first_ifd:first_ifd + 2])[0]
    struct.pack_into("<I", looped, first_ifd + 2 + 12 * entries, first_ifd)
    beyond = bytearray(good)
    struct.pack_into("<I", beyond, 4, len(good) + 100)
    cases = [
        (bytes(looped), "its directories form a loop"),
        (bytes(beyond), "beyond the end of the file"),
        (b"II*\0\0\0\0\0", "no page"),
    ]
    for data, says in cases:
        (tmp_path / "bad.tif").write_bytes(data)
        for command in (["info", tmp_path / "bad.tif"], ["decode", tmp_path / "bad.tif", tmp_path / "out.pbm"]):
            result = run(*command)
            assert result.returncode == 1 and says in result.stderr, (says, result.stderr)
        assert not (tmp_path / "out.pbm").exists()
    # Every cut of the file: a verdict, never a crash.
    for size in range(0, len(good), 7):
        (tmp_path / "cut.tif").write_bytes(good[:size])
        for command in (["info", tmp_path / "cut.tif"], ["decode", tmp_path / "cut.tif", tmp_path / "cut-%d.pbm"]):
            assert run(*command).returncode in (0, 1, 2), (size, command[0])


def test_flipped_bytes_in_the_container_never_crash_the_tool(tmp_path):
    import random
    good = tiff([jbig_page(["text-default", "text-lrltwo"], 34661), jbig_page(["checker-default"], 9)], ">")
    first_ifd = struct.unpack(">I", good[4:8])[0]
    chance = random.Random(33)
    for _ in range(150):
        bad = bytearray(good)
        # Mostly the directories and the header, where the container's numbers are.
        for _ in range(chance.randint(1, 4)):
            at = chance.choice([chance.randrange(8), chance.randrange(first_ifd, len(bad)), chance.randrange(len(bad))])
            bad[at] = chance.randrange(256)
        (tmp_path / "bad.tif").write_bytes(bytes(bad))
        for command in (["info", tmp_path / "bad.tif"], ["decode", tmp_path / "bad.tif", tmp_path / "bad-%d.pbm"]):
            result = run(*command)
            assert result.returncode in (0, 1, 2), (bytes(bad).hex(), command[0], result.stderr)
