"""python/README.md's Dask recipe, run as written: a LocalCluster of two worker processes
converts a folder of fixture pages (JBIG files and JBIG TIFFs) to PNG and back, and every
page is checked."""
import re

import numpy
import pytest
from PIL import Image

import jbigcodec
from support import REPOSITORY, fixture_expected, fixture_stream

pytest.importorskip("dask")
pytest.importorskip("distributed")

ONE_BIT = ["text-default", "halftone-layers2", "schematic-layers3", "checker-default", "text200-default"]
GRAY = ["gray8-palette", "gray4-order3"]  # 8-bit PNG pages, and gray of 4 bits in them


def recipe():
    text = (REPOSITORY / "python" / "README.md").read_text(encoding="utf-8")
    section = text[text.index("## At scale: Dask"):]
    section = section[: section.find("\n## ", 1)]
    (block,) = re.findall(r"^```python\n(.*?)^```$", section, re.MULTILINE | re.DOTALL)
    return block


def test_the_dask_recipe_converts_every_page_there_and_back(tmp_path):
    archive = tmp_path / "archive"
    archive.mkdir()
    expected = {}
    for name in ONE_BIT + GRAY:
        (archive / f"{name}.jbg").write_bytes(fixture_stream(name))
        expected[name] = fixture_expected(name)
    pages = [fixture_expected(name) for name in ("text-default", "text-lrltwo", "text-atmove")]
    jbigcodec.write_tiff(archive / "letters.tif", numpy.stack(pages), compression=34661, rowsperstrip=16)
    jbigcodec.write_tiff(archive / "fax.tif", fixture_expected("text200-default"), compression=9)
    for number, page in enumerate(pages):
        expected[f"letters.{number}"] = page
    expected["fax.0"] = fixture_expected("text200-default")

    names = {"__name__": "__recipe__"}
    exec(compile(recipe(), "python/README.md: At scale: Dask", "exec"), names)
    written, back = names["convert"](archive, tmp_path / "png", tmp_path / "jbig")

    assert sorted(written) == sorted(str(tmp_path / "png" / f"{name}.png") for name in expected)
    assert len(back) == len(written)
    for name, image in expected.items():
        with Image.open(tmp_path / "png" / f"{name}.png") as png:
            pixels = numpy.asarray(png)
            numpy.testing.assert_array_equal(~pixels if png.mode == "1" else pixels, image, err_msg=name)
        stream = (tmp_path / "jbig" / f"{name}.jbg").read_bytes()
        assert jbigcodec.info(stream)["layers"] == 2
        numpy.testing.assert_array_equal(jbigcodec.decode(stream), image, err_msg=name)
