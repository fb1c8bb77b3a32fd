"""The README's section "Using it from Python": every python block in it runs, as a user
would run it in the repository's root, and does what the text says it does."""
import re

import numpy
import pytest
import tifffile
from PIL import Image

import jbigcodec
from support import REPOSITORY, fixture_expected

SECTION = "## Using it from Python"
# The file every example starts from; its expected image is what the results must hold.
PAGE = "text-default"


def section_blocks():
    text = (REPOSITORY / "README.md").read_text(encoding="utf-8")
    start = text.index(SECTION + "\n")
    end = text.find("\n## ", start + len(SECTION))
    body = text[start:end if end >= 0 else len(text)]
    return re.findall(r"^```python\n(.*?)^```$", body, re.MULTILINE | re.DOTALL)


def check_numpy(names, folder):
    expected = fixture_expected(PAGE)
    numpy.testing.assert_array_equal(names["image"], expected)
    assert jbigcodec.info(names["again"])["layers"] == 2
    numpy.testing.assert_array_equal(jbigcodec.decode(names["again"]), expected)
    assert names["facts"] == jbigcodec.info(names["again"])
    lower_width, lower_height = names["facts"]["layer_sizes"][0]
    assert names["preview"].shape == (lower_height, lower_width)
    numpy.testing.assert_array_equal(names["preview"], jbigcodec.decode(names["again"], layer=0))


def check_pillow(names, folder):
    expected = fixture_expected(PAGE)
    with Image.open(folder / "page.png") as png:
        assert png.format == "PNG"
        numpy.testing.assert_array_equal(~numpy.asarray(png), expected)  # Pillow's 1 is white
    stream = (folder / "page.jbg").read_bytes()
    assert jbigcodec.info(stream)["layers"] == 3
    numpy.testing.assert_array_equal(jbigcodec.decode(stream), expected)


def check_tifffile(names, folder):
    expected = fixture_expected(PAGE)
    numpy.testing.assert_array_equal(names["back"], expected)
    with tifffile.TiffFile(folder / "page.tif") as tif:
        page = tif.pages[0]
        assert page.compression == 34661
        assert page.photometric == tifffile.PHOTOMETRIC.MINISWHITE
        tif.filehandle.seek(page.dataoffsets[0])
        strip = tif.filehandle.read(page.databytecounts[0])
    numpy.testing.assert_array_equal(jbigcodec.decode(strip), expected)


# Which check a block gets: by the library it shows.
CHECKS = [
    ("tifffile", lambda source: "tifffile" in source, check_tifffile),
    ("pillow", lambda source: "PIL" in source, check_pillow),
    ("numpy", lambda source: "jbigcodec.encode(" in source, check_numpy),
]


def check_for(source):
    for name, shows, check in CHECKS:
        if shows(source):
            return name, check
    return None, None


BLOCKS = section_blocks()


def test_the_section_shows_each_library():
    assert sorted(check_for(block)[0] for block in BLOCKS) == sorted(name for name, _, _ in CHECKS)


@pytest.mark.parametrize("index", range(len(BLOCKS)))
def test_the_example_runs_and_does_what_it_says(index, tmp_path, monkeypatch):
    source = BLOCKS[index]
    name, check = check_for(source)
    assert check is not None, f"README block {index + 1} of {SECTION!r} has no check here:\n{source}"
    # The repository's root as the user has it, but the files the example writes land in a
    # folder of the test's own.
    (tmp_path / "tests").symlink_to(REPOSITORY / "tests", target_is_directory=True)
    monkeypatch.chdir(tmp_path)
    names = {"__name__": "__readme__"}
    exec(compile(source, f"README.md: {SECTION}, block {index + 1}", "exec"), names)
    check(names, tmp_path)
